// `ruvo` in shell pipelines: real processes joined by real pipes, each result
// held against what the same command gives on files. The input is the tagged
// reference file, so that the tag travels through the pipes too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t U32At(const Bytes& bytes, size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// A WAV file written to a pipe, with the header's two sizes "unknown", must
// hold exactly the bytes of the file written to a file apart from them.
void ExpectPipeWav(const Bytes& piped, const Bytes& file) {
  ASSERT_EQ(piped.size(), file.size());
  EXPECT_EQ(U32At(piped, 4), 0xFFFFFFFFu);
  EXPECT_EQ(U32At(piped, 40), 0xFFFFFFFFu);
  Bytes sized = piped;
  std::copy(file.begin() + 4, file.begin() + 8, sized.begin() + 4);
  std::copy(file.begin() + 40, file.begin() + 44, sized.begin() + 40);
  EXPECT_EQ(sized, file);
}

TEST(CliEndToEndPipeTest, PipesGiveWhatFilesGive) {
  TempDir dir;
  WriteFileBytes(dir.File("song.wav"), ReadFileBytes(GoldenDir() + "/stereo_metadata.wav"));
  // The same work on files, for reference.
  ASSERT_EQ(RunCli({"encode", "song.wav", "-o", "file.ruvo"}, dir.path()).exit_code, 0);
  ASSERT_EQ(RunCli({"decode", "file.ruvo", "-o", "file.wav"}, dir.path()).exit_code, 0);
  const ToolResult info = RunCli({"info", "file.ruvo"}, dir.path());
  ASSERT_EQ(info.exit_code, 0) << info.err;
  ASSERT_NE(info.out.find("Metadata Title: Golden Hour\n"), std::string::npos) << info.out;

  const struct {
    const char* name;
    const char* pipeline;  // $RUVO is the command under test
    const char* made;      // what the pipeline leaves, compared with...
    const char* reference;
    bool wav_through_pipe;  // ...apart from a streamed WAV header's sizes
  } cases[] = {
      {"encode from standard input", "cat song.wav | \"$RUVO\" encode - -o piped.ruvo",
       "piped.ruvo", "file.ruvo", false},
      {"encode to standard output", "\"$RUVO\" encode song.wav -c | cat > piped.ruvo",
       "piped.ruvo", "file.ruvo", false},
      {"decode from standard input", "cat file.ruvo | \"$RUVO\" decode - -o piped.wav",
       "piped.wav", "file.wav", false},
      {"decode to standard output", "\"$RUVO\" decode -c file.ruvo | cat > piped.wav",
       "piped.wav", "file.wav", true},
      {"round trip through pipes",
       "cat song.wav | \"$RUVO\" encode - | \"$RUVO\" decode - -o - | cat > piped.wav",
       "piped.wav", "file.wav", true},
      // A WAV file of unknown length from a pipe encodes to the same samples.
      {"streamed WAV encoded again",
       "\"$RUVO\" decode -c file.ruvo | \"$RUVO\" encode - -o - | \"$RUVO\" decode - -o piped.wav",
       "piped.wav", "file.wav", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = RunProgram("/bin/sh", {"-c", std::string("set -e; rm -f piped.*; ") + c.pipeline},
                                         dir.path(), {"RUVO=" + CliPath()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Bytes made = ReadFileBytes(dir.File(c.made));
    const Bytes reference = ReadFileBytes(dir.File(c.reference));
    if (c.wav_through_pipe) {
      ExpectPipeWav(made, reference);
    } else {
      EXPECT_EQ(made, reference);
    }
  }

  // info and test read a pipe as they read the file.
  const ToolResult piped_info =
      RunProgram("/bin/sh", {"-c", "cat file.ruvo | \"$RUVO\" info -"}, dir.path(),
                 {"RUVO=" + CliPath()});
  EXPECT_EQ(piped_info.exit_code, 0) << piped_info.err;
  EXPECT_EQ("File: file.ruvo" + piped_info.out.substr(piped_info.out.find('\n')), info.out);
}

}  // namespace
}  // namespace ruvo_test
