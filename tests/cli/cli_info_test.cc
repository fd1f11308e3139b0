// `ruvo info` run end to end on the reference streams and on a batch with
// damage and failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/wav_chunks.h"
#include "cli/stream_damage.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Three reference streams in one call print one block each, in argument order, separated by a
// blank line, with nothing on standard error.
TEST(CliEndToEndInfoTest, DescribesTheReferenceStreams) {
  TempDir dir;
  const std::string golden = GoldenDir() + "/";
  // The paths are absolute, so each File: line repeats the full golden path as given, while the
  // run itself happens in an empty temporary folder.
  const ToolResult result = RunCli({"info", golden + "stereo_metadata.ruvo",
                                    golden + "three_channels_22k.ruvo",
                                    golden + "exactly_2048_mono.ruvo"},
                                   dir.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Durations are samples per channel over the rate: 132300 / 44100 = 3.000 s and 6145 / 22050 =
  // 0.279 s. The ratios match stream size over the sample bytes plus 44, e.g. 2143 / (2048 × 2 +
  // 44) = 51.76% and 25651 / (6145 × 3 × 2 + 44) = 69.49%.
  const std::string expected =
      "File: " + golden + "stereo_metadata.ruvo\n"
      "Sample rate: 44100 Hz\n"
      "Bits per sample: 16\n"
      "Channels: 2\n"
      "Metadata: 6 items\n"
      "Metadata Title: Golden Hour\n"
      "Metadata Artist: The Reference Players\n"
      "Metadata Album: Vectors\n"
      "Metadata Genre: Ambient\n"
      "Metadata Year: 2026\n"
      "Metadata Comment: made for round trips\n"
      "Frames: 65\n"
      "Samples per channel: 132300\n"
      "Duration: 3.000 s\n"
      "Stream size: 404297 bytes\n"
      "Compression ratio: 76.39%\n"
      "Integrity: no trailer (not verifiable beyond structure)\n"
      "Damage: none\n"
      "\n"
      "File: " + golden + "three_channels_22k.ruvo\n"
      "Sample rate: 22050 Hz\n"
      "Bits per sample: 16\n"
      "Channels: 3\n"
      "Metadata: none\n"
      "Frames: 4\n"
      "Samples per channel: 6145\n"
      "Duration: 0.279 s\n"
      "Stream size: 25651 bytes\n"
      "Compression ratio: 69.49%\n"
      "Integrity: no trailer (not verifiable beyond structure)\n"
      "Damage: none\n"
      "\n"
      "File: " + golden + "exactly_2048_mono.ruvo\n"
      "Sample rate: 16000 Hz\n"
      "Bits per sample: 16\n"
      "Channels: 1\n"
      "Metadata: none\n"
      "Frames: 2\n"
      "Samples per channel: 2048\n"
      "Duration: 0.128 s\n"
      "Stream size: 2143 bytes\n"
      "Compression ratio: 51.76%\n"
      "Integrity: no trailer (not verifiable beyond structure)\n"
      "Damage: none\n";
  // Comparing the whole output pins the order and spelling of every line, not just the values.
  EXPECT_EQ(result.out, expected);
}

// A batch of a good stream under a non-ASCII name, a stream cut inside a frame,
// a missing file and a file that is no stream.
TEST(CliEndToEndInfoTest, ReportsDamageAndFailuresInABatch) {
  TempDir dir;
  const std::string unicode_name = "ßtrëam – 音 🎵.ruvo";
  WriteFileBytes(dir.File(unicode_name), ReadFileBytes(GoldenDir() + "/exactly_2048_mono.ruvo"));
  // Dropping 7 bytes leaves the last frame incomplete, so the report still describes the whole
  // frames before the cut.
  Bytes speech = ReadFileBytes(GoldenDir() + "/speech_8k_mono.ruvo");
  speech.resize(speech.size() - 7);  // inside the last frame
  WriteFileBytes(dir.File("cut.ruvo"), speech);
  // Five bytes that cannot begin a stream draw the not-a-stream message.
  WriteFileBytes(dir.File("notes.txt"), Bytes{'h', 'e', 'l', 'l', 'o'});

  const ToolResult result =
      RunCli({"info", unicode_name, "cut.ruvo", "missing.ruvo", "notes.txt"}, dir.path());
  // One failed file or more makes the exit status 1, yet the good file's report is still printed.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("File: " + unicode_name + "\nSample rate: 16000 Hz\n"),
            std::string::npos)
      << result.out;
  // Reports are separated by a blank line; searching only from here on keeps the checks below from
  // matching the first file's block.
  const size_t cut_at = result.out.find("\n\nFile: cut.ruvo\n");
  ASSERT_NE(cut_at, std::string::npos) << result.out;
  const std::string cut_text = result.out.substr(cut_at);
  // Only whole frames count: 28672 is 14 × 2048 samples, and the cut frame is left out.
  EXPECT_NE(cut_text.find("Frames: 14\nSamples per channel: 28672\n"), std::string::npos)
      << cut_text;
  // The expected damage text comes from FindDamage run on the same cut bytes, so the check follows
  // the helpers' wording. The ASSERTs stop the test before DamagePlace sees an unfilled result,
  // and they fix the damaged frame as index 14, the one after the 14 whole frames.
  StreamDamage where;
  ASSERT_TRUE(FindDamage(speech, &where));
  ASSERT_EQ(where.frame_index, 14u);
  EXPECT_NE(cut_text.find("Damage: " + DamagePlace(where) + "\n"), std::string::npos) << cut_text;
  // Standard error holds one line per failed file, in argument order, then a closing count; the
  // good stream adds nothing there.
  EXPECT_EQ(result.err,
            "ruvo: cut.ruvo: " + DamageLine(where) + "\n"
            "ruvo: missing.ruvo: cannot open: No such file or directory\n"
            "ruvo: notes.txt: not a Ruvo stream\n"
            "ruvo: 3 of 4 files failed\n");
}

// Text fields as WAV writers left them go into a pipe as stored, up to their
// first zero byte (the terminal's forms are in the escaping test).
TEST(CliEndToEndInfoTest, ShowsTextFieldsAsUtf8) {
  TempDir dir;
  WriteFileBytes(dir.File("a.wav"), WavWithInfo({{"INAM", "Caf\xE9 au lait"},
                                                 {"IART", "Gr\xC3\xBC\xC3\x9F\x65"},
                                                 {"ICMT", "one\ttwo\x1B[2J"}}));
  // With no -o, encode writes a.ruvo next to a.wav, which info then reads.
  ASSERT_EQ(RunCli({"encode", "a.wav"}, dir.path()).exit_code, 0);
  const ToolResult result = RunCli({"info", "a.ruvo"}, dir.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // INAM, IART and ICMT come out as Title, Artist and Comment, and their bytes, the tab and the
  // escape sequence are unchanged because standard output here is a pipe. The literal is split
  // after \x9F because a hex escape would otherwise take the following e as one more digit.
  EXPECT_NE(result.out.find("Metadata: 3 items\n"
                            "Metadata Title: Caf\xE9 au lait\n"
                            "Metadata Artist: Gr\xC3\xBC\xC3\x9F" "e\n"
                            "Metadata Comment: one\ttwo\x1B[2J\n"),
            std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace ruvo_test
