// `ruvo` in shell pipelines: real processes joined by real pipes, each result
// held against what the same command gives on files. The input is the tagged
// reference file, so that the tag travels through the pipes too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/wav_chunks.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t U32At(const Bytes& bytes, size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// A WAV file written to a pipe, with the RIFF and data sizes "unknown", must
// hold exactly the bytes of the file written to a file apart from them.
void ExpectPipeWav(const Bytes& piped, const Bytes& file) {
  ASSERT_EQ(piped.size(), file.size());
  const size_t data_size = DataSizeAt(file);
  ASSERT_LT(data_size + 4, file.size());
  EXPECT_EQ(U32At(piped, 4), 0xFFFFFFFFu);
  EXPECT_EQ(U32At(piped, data_size), 0xFFFFFFFFu);
  Bytes sized = piped;
  std::copy(file.begin() + 4, file.begin() + 8, sized.begin() + 4);
  std::copy(file.begin() + data_size, file.begin() + data_size + 4, sized.begin() + data_size);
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

  // How what a pipeline made is held against the file made on files.
  enum class Same {
    kBytes,
    kBytesButSizes,  // a WAV file that went through a pipe: its sizes are unknown
    kSamples,        // a WAV file whose header may say more (a stream's room for RF64)
  };
  const struct {
    const char* name;
    const char* pipeline;  // $RUVO is the command under test
    const char* made;      // what the pipeline leaves, compared with...
    const char* reference;
    Same same;
  } cases[] = {
      {"encode from standard input", "cat song.wav | \"$RUVO\" encode - -o piped.ruvo",
       "piped.ruvo", "file.ruvo", Same::kBytes},
      {"encode to standard output", "\"$RUVO\" encode song.wav -c | cat > piped.ruvo", "piped.ruvo",
       "file.ruvo", Same::kBytes},
      {"decode from standard input", "cat file.ruvo | \"$RUVO\" decode - -o piped.wav", "piped.wav",
       "file.wav", Same::kBytes},
      // From a file the length is counted first: the header states the real sizes.
      {"decode to standard output", "\"$RUVO\" decode -c file.ruvo | cat > piped.wav", "piped.wav",
       "file.wav", Same::kBytes},
      {"decode a range to standard output",
       "\"$RUVO\" decode --skip=1000 --until=-0.5 file.ruvo -o range.wav && "
       "\"$RUVO\" decode --skip=1000 --until=-0.5 -c file.ruvo | cat > piped.wav",
       "piped.wav", "range.wav", Same::kBytes},
      {"decode raw to standard output", "\"$RUVO\" decode --raw -c file.ruvo | cat > piped.raw && "
       "\"$RUVO\" encode --raw --rate=44100 --channels=2 piped.raw -o - | "
       "\"$RUVO\" decode - -o piped.wav --no-tags && \"$RUVO\" decode --no-tags file.ruvo -o plain.wav",
       "piped.wav", "plain.wav", Same::kSamples},
      {"round trip through pipes",
       "cat song.wav | \"$RUVO\" encode - | \"$RUVO\" decode - -o - | cat > piped.wav", "piped.wav",
       "file.wav", Same::kBytesButSizes},
      // A WAV file of unknown length from a pipe encodes to the same samples.
      {"streamed WAV encoded again",
       "\"$RUVO\" decode -c file.ruvo | \"$RUVO\" encode - -o - | \"$RUVO\" decode - -o piped.wav",
       "piped.wav", "file.wav", Same::kSamples},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result =
        RunProgram("/bin/sh", {"-c", std::string("set -e; rm -f piped.*; ") + c.pipeline},
                   dir.path(), {"RUVO=" + CliPath()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Bytes made = ReadFileBytes(dir.File(c.made));
    const Bytes reference = ReadFileBytes(dir.File(c.reference));
    switch (c.same) {
      case Same::kBytes:
        EXPECT_EQ(made, reference);
        break;
      case Same::kBytesButSizes:
        ExpectPipeWav(made, reference);
        break;
      case Same::kSamples:
        EXPECT_EQ(DataSamples(made), DataSamples(reference));
        break;
    }
  }

  // info and test read a pipe as they read the file.
  const ToolResult piped_info = RunProgram("/bin/sh", {"-c", "cat file.ruvo | \"$RUVO\" info -"},
                                           dir.path(), {"RUVO=" + CliPath()});
  EXPECT_EQ(piped_info.exit_code, 0) << piped_info.err;
  EXPECT_EQ("File: file.ruvo" + piped_info.out.substr(piped_info.out.find('\n')), info.out);
}

}  // namespace
}  // namespace ruvo_test
