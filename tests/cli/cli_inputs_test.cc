// What the command makes of its inputs: a WAV file whose data chunk is cut
// short, WAV files of unknown length, the text fields on a round trip, and
// --best.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/wav_chunks.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites the 32-bit little-endian field at byte 40, which is the data chunk's size when a
// 16-byte fmt chunk directly follows the 12-byte RIFF header; the WAV given must have that layout.
// Size 0xFFFFFFFF makes all four bytes 0xFF, and 0x12345678 gives 78 56 34 12.
Bytes WithDataSize(Bytes wav, uint32_t size) {
  for (int i = 0; i < 4; ++i) wav[40 + i] = static_cast<uint8_t>(size >> (8 * i));
  return wav;
}

TEST(CliEndToEndInputsTest, CutDataChunksFailUnlessAllowed) {
  // Two channels of 8000 samples each at 44100 Hz, which is 32000 bytes of 16-bit data.
  const std::vector<int16_t> samples = MakeSignal(Signal::kMixedSines, 2, 8000, 44100, 4);
  const Bytes whole = MakeWav(samples, 2, 44100);
  Bytes cut = whole;
  // 4000 bytes are 1000 samples per channel at 4 bytes per stereo sample, so 7000 per channel
  // remain for --allow-truncated to keep.
  cut.resize(cut.size() - 4000);  // the header still declares every sample
  // 1002 bytes of stereo: 250 samples per channel and half of one more.
  const Bytes sample_bytes = SampleBytes(samples);
  const Bytes odd = RiffWave(Cat({FormatChunk(2, 16, false),
                                  Chunk("data", Bytes(sample_bytes.begin(),
                                                      sample_bytes.begin() + 1002))}));
  // The message is searched as a substring of standard error, so the success cases only look for
  // "ratio" from the summary line. A declared size of 0xFFFFFFFF or of 0 does not limit what is
  // read: both keep all 8000 samples per channel.
  const struct {
    const char* name;
    Bytes wav;
    std::vector<std::string> options;
    int exit_code;
    const char* message;
    size_t samples_kept;  // per channel, when a stream is written
  } cases[] = {
      {"cut short",
       cut,
       {},
       1,
       "ruvo: a.wav: the WAV file is cut short: its data chunk holds less than its header "
       "declares; nothing written (--allow-truncated encodes what it holds)\n",
       0},
      {"cut short, allowed", cut, {"--allow-truncated"}, 0, "; the WAV file was cut short\n", 7000},
      {"data size 0xFFFFFFFF, as a stream writes it",
       WithDataSize(whole, 0xFFFFFFFFu),
       {},
       0,
       "ratio",
       8000},
      {"data size 0", WithDataSize(whole, 0), {}, 0, "ratio", 8000},
      {"a data chunk that ends inside a sample", odd, {}, 1,
       "ruvo: a.wav: the WAV file's data ends inside a sample: 2 bytes after the last whole "
       "sample per channel; nothing written (--allow-truncated encodes the whole samples)\n",
       0},
      {"a data chunk that ends inside a sample, allowed", odd, {"--allow-truncated"}, 0,
       "2 bytes at the end make no whole sample per channel and were left out", 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir.File("a.wav"), c.wav);
    // Every case encodes with --verify, and a case's options go after the input name.
    std::vector<std::string> args = {"encode", "--verify", "a.wav"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult result = RunCli(args, dir.path());
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // A refused input must leave no output and no leftover file, so the folder lists a.wav alone.
    if (c.exit_code != 0) {
      EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"a.wav"});
      continue;
    }
    // Decoding back and comparing the first 2 × samples_kept interleaved values shows exactly
    // which whole samples were kept, e.g. 14000 values in the cut case and 500 in the odd one.
    ASSERT_EQ(RunCli({"decode", "a.ruvo", "-o", "back.wav"}, dir.path()).exit_code, 0);
    EXPECT_EQ(DataSamples(ReadFileBytes(dir.File("back.wav"))),
              std::vector<int16_t>(samples.begin(), samples.begin() + 2 * c.samples_kept));
  }
}

// The text fields travel from the stream into the WAV file and back to the
// very same stream; --no-tags leaves them out of the WAV file.
TEST(CliEndToEndInputsTest, TextFieldsSurviveARoundTrip) {
  TempDir dir;
  const std::string golden = GoldenDir() + "/stereo_metadata";
  WriteFileBytes(dir.File("song.ruvo"), ReadFileBytes(golden + ".ruvo"));
  ASSERT_EQ(RunCli({"decode", "song.ruvo", "-o", "tagged.wav"}, dir.path()).exit_code, 0);
  // The golden stream has no trailer, as the info test reports, so re-encoding with --no-trailer
  // must rebuild it byte for byte from the decoded WAV, tags included.
  ASSERT_EQ(
      RunCli({"encode", "--no-trailer", "tagged.wav", "-o", "again.ruvo"}, dir.path()).exit_code,
      0);
  EXPECT_EQ(ReadFileBytes(dir.File("again.ruvo")), ReadFileBytes(golden + ".ruvo"));
  // With --no-tags the WAV file carries no text fields and must equal the golden plain decoding.
  ASSERT_EQ(RunCli({"decode", "--no-tags", "song.ruvo", "-o", "plain.wav"}, dir.path()).exit_code,
            0);
  EXPECT_EQ(ReadFileBytes(dir.File("plain.wav")), ReadFileBytes(golden + ".decoded.wav"));
}

TEST(CliEndToEndInputsTest, BestEffortStreamsDecodeToTheSameSamples) {
  TempDir dir;
  const std::vector<int16_t> samples = MakeSignal(Signal::kSpeechBursts, 1, 30000, 16000, 8);
  WriteFileBytes(dir.File("a.wav"), MakeWav(samples, 1, 16000));
  // The --best stream goes to the derived name a.ruvo, and the default encoding goes to
  // default.ruvo for comparison.
  const ToolResult best = RunCli({"encode", "--best", "--verify", "a.wav"}, dir.path());
  ASSERT_EQ(best.exit_code, 0) << best.err;
  ASSERT_EQ(RunCli({"encode", "a.wav", "-o", "default.ruvo"}, dir.path()).exit_code, 0);
  // An equal size passes, since --best need only be no larger than the default.
  EXPECT_LE(ReadFileBytes(dir.File("a.ruvo")).size(),
            ReadFileBytes(dir.File("default.ruvo")).size());
  ASSERT_EQ(RunCli({"decode", "a.ruvo", "-o", "back.wav"}, dir.path()).exit_code, 0);
  // Smaller or not, the --best stream must decode to exactly the samples that went in.
  EXPECT_EQ(WavSamples(ReadFileBytes(dir.File("back.wav"))), samples);
}

}  // namespace
}  // namespace ruvo_test
