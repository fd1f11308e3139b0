// What the exported functions do to the file they write. A failed call prints
// what it always has and leaves an existing output with its bytes (a missing
// one is created empty); a successful call replaces an existing output whole;
// FIFOs and devices, which cannot be cut, are written as they are.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>

#include <thread>
#endif

#include <string>
#include <vector>

#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Bytes = std::vector<uint8_t>;

// A WAV file whose fmt chunk says what the case wants, with 8 bytes of data.
Bytes WavWithFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  // Starts from a valid 1-channel 8000 Hz WAV with four samples, so only the fields set below
  // differ; every other header field keeps the values MakeWav gave it.
  Bytes wav = MakeWav({1, 2, 3, 4}, 1, 8000);
  wav[22] = static_cast<uint8_t>(channels);
  wav[23] = static_cast<uint8_t>(channels >> 8);
  // The rate is stored little-endian, low byte first: 44100 (0x0000AC44) becomes 44 AC 00 00 at
  // bytes 24 to 27.
  for (int i = 0; i < 4; ++i) wav[24 + i] = static_cast<uint8_t>(rate >> (8 * i));
  // Only the low byte of bits is written. The cases use 8, 16 and 24, so the high byte left at 0
  // by MakeWav stays right.
  wav[34] = static_cast<uint8_t>(bits);
  return wav;
}

// A stream that ends after its 15-byte header.
Bytes StreamHeader(uint32_t rate, uint16_t bits, uint8_t channels) {
  // The header is 4 + 4 + 2 + 1 + 4 = 15 bytes, with no sample data after it.
  Bytes stream;
  PutText(&stream, "RuVo");
  PutU32(&stream, rate);
  PutU16(&stream, bits);
  stream.push_back(channels);
  PutU32(&stream, 1);
  return stream;
}

// One call that must fail, with the exact text it must print and the input file to put on disk
// first.
struct FailureCase {
  const char* name;
  bool encode;        // RUVOEncode, else RuvoDecode
  bool input_exists;
  Bytes input;
  const char* text;   // everything printed after the banner
};

// Each corrupt input is a good MakeWav file with one field overwritten, so each case trips exactly
// one check.
std::vector<FailureCase> FailureCases() {
  Bytes rifx = MakeWav({1}, 1, 8000);
  // Turns the "RIFF" tag into "RIFX".
  rifx[3] = 'X';
  Bytes avi = MakeWav({1}, 1, 8000);
  avi[8] = 'A', avi[9] = 'V', avi[10] = 'I', avi[11] = ' ';
  Bytes fmt_renamed = MakeWav({1}, 1, 8000);  // a JUNK chunk and data, no fmt
  fmt_renamed[12] = 'J', fmt_renamed[13] = 'U', fmt_renamed[14] = 'N', fmt_renamed[15] = 'K';
  Bytes float_format = MakeWav({1}, 1, 8000);
  // Format code 3 in the WAV fmt chunk is IEEE float rather than PCM.
  float_format[20] = 3;
  Bytes no_data = MakeWav({}, 1, 8000);
  // The empty data chunk keeps its place but its id becomes "fact", so no chunk is named data.
  no_data[36] = 'f', no_data[37] = 'a', no_data[38] = 'c', no_data[39] = 't';
  const char* const kOpenFailed = "Error open input or output file. Exiting.......\n";
  const char* const kOnly16 =
      "WAV file detected\nSupports only 16 bits/sample WAVEform audio files. Exiting.......\n";
  const char* const kChannels = "WAV file detected\nUnsupported number of channels. Exiting......\n";
  const char* const kRate = "WAV file detected\nUnsupported sample rate. Exiting......\n";
  const char* const kNotRuvo = "Not a ruvo file.\n";
  const char* const kCorrupt = "Corrupt stream. Exiting.......\n";
  return {
      {"encode: input missing", true, false, {}, kOpenFailed},
      {"encode: rifx", true, true, rifx, "RIFF header not found. Exiting......\n"},
      {"encode: avi", true, true, avi, "WAVE header not found. Exiting......\n"},
      {"encode: no fmt chunk", true, true, fmt_renamed, "No Format chunk found. Exiting......\n"},
      {"encode: float", true, true, float_format, "Not a PCM file. Exiting.....\n"},
      {"encode: 8 bits", true, true, WavWithFormat(1, 8000, 8), kOnly16},
      {"encode: 24 bits", true, true, WavWithFormat(2, 44100, 24), kOnly16},
      {"encode: 0 channels", true, true, WavWithFormat(0, 8000, 16), kChannels},
      {"encode: 256 channels", true, true, WavWithFormat(256, 8000, 16), kChannels},
      {"encode: rate 0", true, true, WavWithFormat(1, 0, 16), kRate},
      {"encode: negative rate", true, true, WavWithFormat(1, 0x80000000u, 16), kRate},
      {"encode: no data chunk", true, true, no_data,
       "WAV file detected\nNo data chunk found. Exiting......\n"},
      {"decode: input missing", false, false, {}, kOpenFailed},
      {"decode: empty file", false, true, {}, kNotRuvo},
      {"decode: magic cut short", false, true, {'R', 'u', 'V'}, kNotRuvo},
      {"decode: a WAV file", false, true, MakeWav({1, 2}, 1, 8000), kNotRuvo},
      {"decode: header cut short", false, true, {'R', 'u', 'V', 'o', 0x40, 0x1F}, kCorrupt},
      {"decode: 0 channels", false, true, StreamHeader(16000, 16, 0), kCorrupt},
      {"decode: 8 bits", false, true, StreamHeader(16000, 8, 1), kCorrupt},
      {"decode: negative rate", false, true, StreamHeader(0x80003E80u, 16, 1), kCorrupt},
  };
}

// Every case is run both with and without an existing output file. A failed call must leave the
// old bytes as they were, or leave an empty file where none existed.
TEST(ExportOutputsTest, FailedCallKeepsAnExistingOutputAndPrintsAsBefore) {
  const Bytes kOld = {'k', 'e', 'e', 'p', 0, 1, 2, 3, 0xFF};
  for (const FailureCase& c : FailureCases()) {
    for (bool output_existed : {false, true}) {
      // The trace names the case and the output state, so a failure in the loop can be told apart.
      SCOPED_TRACE(std::string(c.name) + (output_existed ? ", output existed" : ", no output"));
      TempDir dir;
      if (c.input_exists) WriteFileBytes(dir.File("in"), c.input);
      if (output_existed) WriteFileBytes(dir.File("out"), kOld);
      const CallResult result =
          c.encode ? Encode(dir.File("in"), dir.File("out")) : Decode(dir.File("in"), dir.File("out"));
      // -1 is the result every failing case must return.
      EXPECT_EQ(result.code, -1);
      EXPECT_EQ(result.text, std::string(c.encode ? "Ruvo Encoder\n" : "Ruvo Decoder\n") + c.text);
      // This is an ASSERT so that a missing output stops this pass before ReadFileBytes reads a
      // file that is not there.
      ASSERT_TRUE(FileExists(dir.File("out")));
      EXPECT_EQ(ReadFileBytes(dir.File("out")), output_existed ? kOld : Bytes());
    }
  }
}

// Writing the same results over 100000-byte files must give the same bytes as writing to fresh
// files. This shows the old content is cut away, not just overwritten at the front.
TEST(ExportOutputsTest, SuccessReplacesAnExistingOutputWhole) {
  TempDir dir;
  WriteFileBytes(dir.File("in.wav"),
                 MakeWav(MakeSignal(Signal::kMixedSines, 2, 5000, 44100, 41), 2, 44100));
  // Each result written to a fresh file, then over a longer file.
  const CallResult encoded = Encode(dir.File("in.wav"), dir.File("fresh.ruvo"));
  // 999 is the code a successful call returns.
  ASSERT_EQ(encoded.code, 999);
  const CallResult decoded = Decode(dir.File("fresh.ruvo"), dir.File("fresh.wav"));
  ASSERT_EQ(decoded.code, 999);
  const Bytes longer(100000, 0xEE);
  WriteFileBytes(dir.File("over.ruvo"), longer);
  WriteFileBytes(dir.File("over.wav"), longer);
  const CallResult encoded_over = Encode(dir.File("in.wav"), dir.File("over.ruvo"));
  // Decodes from fresh.ruvo rather than over.ruvo, so both decodes read the same input.
  const CallResult decoded_over = Decode(dir.File("fresh.ruvo"), dir.File("over.wav"));
  EXPECT_EQ(encoded_over.code, 999);
  EXPECT_EQ(decoded_over.code, 999);
  // The printed text must not depend on whether the output existed before.
  EXPECT_EQ(encoded_over.text, encoded.text);
  EXPECT_EQ(decoded_over.text, decoded.text);
  EXPECT_TRUE(ReadFileBytes(dir.File("over.ruvo")) == ReadFileBytes(dir.File("fresh.ruvo")));
  EXPECT_TRUE(ReadFileBytes(dir.File("over.wav")) == ReadFileBytes(dir.File("fresh.wav")));
}

#if !defined(_WIN32)
// A device and a FIFO cannot be cut, yet calls writing to them must still succeed.
TEST(ExportOutputsTest, FifoAndDeviceOutputsAreWrittenAsTheyAre) {
  TempDir dir;
  WriteFileBytes(dir.File("in.wav"),
                 MakeWav(MakeSignal(Signal::kSpeechBursts, 1, 9000, 16000, 42), 1, 16000));
  ASSERT_EQ(Encode(dir.File("in.wav"), dir.File("fresh.ruvo")).code, 999);
  EXPECT_EQ(Encode(dir.File("in.wav"), "/dev/null").code, 999);
  EXPECT_EQ(Decode(dir.File("fresh.ruvo"), "/dev/null").code, 999);

  const std::string fifo = dir.File("pipe");
  // Mode 0600 makes the FIFO readable and writable by the owner only.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Bytes received;
  // The reader thread is started before Encode because opening a FIFO for writing blocks until a
  // reader opens it. Without the thread, the call would hang.
  std::thread reader([&] { received = ReadFileBytes(fifo); });
  const CallResult result = Encode(dir.File("in.wav"), fifo);
  // Joins before comparing, so received holds everything the reader took from the pipe.
  reader.join();
  EXPECT_EQ(result.code, 999);
  EXPECT_TRUE(received == ReadFileBytes(dir.File("fresh.ruvo")));
}
#endif

}  // namespace
}  // namespace ruvo_test
