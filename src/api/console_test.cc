// Tests of the console texts, byte for byte as they reach standard error.
#include "api/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace ruvo {
namespace {

// Redirects standard error only while print runs and returns every byte it wrote, so each
// expectation sees exactly one call's output, carriage returns and line breaks included.
std::string Captured(const std::function<void()>& print) {
  testing::internal::CaptureStderr();
  print();
  return testing::internal::GetCapturedStderr();
}

// The expected drawing is a carriage return back to the line's start, then filled '=' and blanks
// spaces inside brackets. For a count within 0 to 100 percent the two add up to 25, as 1 of 4
// gives 6 and 19.
std::string Bar(int filled, int blanks) {
  return "\r[" + std::string(filled, '=') + std::string(blanks, ' ') + "]";
}

TEST(ConsoleTest, Banner) {
  EXPECT_EQ(Captured([] { PrintBanner(Side::kEncoder); }), "Ruvo Encoder\n");
  EXPECT_EQ(Captured([] { PrintBanner(Side::kDecoder); }), "Ruvo Decoder\n");
}

TEST(ConsoleTest, ProgressBar) {
  const struct {
    int32_t done;
    uint32_t estimate;
    int filled;
    int blanks;
  } cases[] = {
      {1, 4, 6, 19},
      {1, 3, 8, 17},
      {99, 100, 24, 1},
      {4, 4, 25, 0},
      {5, 4, 31, 0},    // 125 percent
      {13, 10, 0, 57},  // 130 percent is -126 in 8 bits
      {33, 10, 18, 7},  // 330 percent keeps its low 8 bits, 74
      {0, 7, 0, 25},
      {2, 1, 0, 39},    // 200 percent is -56 in 8 bits
      {1, 0, 0, 25},    // no estimate: an empty bar
      {std::numeric_limits<int32_t>::max(), 1, 0, 26},  // saturates to 0x7FFFFFFF: -1 in 8 bits
      {std::numeric_limits<int32_t>::min(), 1, 0, 25},  // saturates to 0x80000000: 0 in 8 bits
  };
  // Past 100 percent the percent is kept in 8 bits, so 128 to 255 turn negative and draw no '='
  // and more than 25 blanks. 125, and 330 (low byte 74), still draw 31 or 18 '='. A zero estimate
  // and extreme counts must also draw without trapping.
  for (const auto& c : cases) {
    // Names the failing pair in the report, since every case shares one expectation line.
    SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.estimate));
    EXPECT_EQ(Captured([&] { DrawProgressBar(c.done, c.estimate); }), Bar(c.filled, c.blanks));
  }
}

TEST(ConsoleTest, ProgressEndIsOneLineBreak) {
  EXPECT_EQ(Captured([] { PrintProgressEnd(); }), "\n");
}

// The two sides spell the channel line differently. The encoder puts a space before the
// parenthesis and keeps it as a trailing space when the count has no name. The decoder has no
// space, and only 1 and 2 get a name.
TEST(ConsoleTest, ChannelsLine) {
  const struct {
    Side side;
    int channels;
    const char* line;
  } cases[] = {
      {Side::kEncoder, 1, "Channels : 1 (Monoaural)\n"},
      {Side::kEncoder, 2, "Channels : 2 (Stereo)\n"},
      {Side::kEncoder, 3, "Channels : 3 \n"},
      {Side::kDecoder, 1, "Channels : 1(Monoaural)\n"},
      {Side::kDecoder, 2, "Channels : 2(Stereo)\n"},
      {Side::kDecoder, 3, "Channels : 3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text =
        Captured([&] { PrintStreamInformation(c.side, 44100, 16, c.channels); });
    // Finding the line between the bits line and the blank line before the Metadata heading proves
    // its place in the block without repeating the whole block for each case.
    EXPECT_NE(text.find(std::string("\nBits per sample : 16\n") + c.line + "\nMetadata\n"),
              std::string::npos)
        << text;
  }
}

// The two sides' blocks also differ in the rate label, "Sampling Rate" against "Sample rate". Both
// end with the Metadata heading and its underline.
TEST(ConsoleTest, StreamInformationBlock) {
  EXPECT_EQ(Captured([] { PrintStreamInformation(Side::kEncoder, 44100, 16, 2); }),
            "\nStream Information\n------------------\nSampling Rate : 44100 Hz\n"
            "Bits per sample : 16\nChannels : 2 (Stereo)\n\nMetadata\n--------\n");
  EXPECT_EQ(Captured([] { PrintStreamInformation(Side::kDecoder, 8000, 16, 1); }),
            "\nStream Information\n------------------\nSample rate : 8000 Hz\n"
            "Bits per sample : 16\nChannels : 1(Monoaural)\n\nMetadata\n--------\n");
}

// Ratio and bitrate are inputs here, not computed: the encoder prints the ratio with two decimals
// (45.678 as 45.68%) and the bitrate as given, and the decoder prints neither. The duration is
// frames times 2048 over the rate, truncated: 1000 frames at 8000 Hz is 2048000 / 8000 = 256 s,
// printed 4min 16sec, while 10 at 44100 is 20480 / 44100, so 0sec.
TEST(ConsoleTest, Statistics) {
  const struct {
    Side side;
    int32_t frames;
    int32_t rate;
    double ratio;
    uint32_t bitrate;
    const char* text;
  } cases[] = {
      {Side::kEncoder, 100, 44100, 45.678, 400,
       "\nStatistics\n----------\n100 frames written (0min 4sec)\n"
       "Compression Ratio : 45.68%\nBitrate : 400 kbps\n"},
      {Side::kDecoder, 100, 44100, 0, 0,
       "\nStatistics\n----------\n100 frames decoded. 0min 4sec of audio\n"},
      {Side::kDecoder, 1000, 8000, 0, 0,
       "\nStatistics\n----------\n1000 frames decoded. 4min 16sec of audio\n"},
      {Side::kEncoder, 1000, 8000, 50.0, 0,
       "\nStatistics\n----------\n1000 frames written (4min 16sec)\n"
       "Compression Ratio : 50.00%\nBitrate : 0 kbps\n"},
      {Side::kDecoder, 10, 44100, 0, 0,
       "\nStatistics\n----------\n10 frames decoded. 0min 0sec of audio\n"},
      {Side::kDecoder, 0, 44100, 0, 0,
       "\nStatistics\n----------\n0 frames decoded. 0min 0sec of audio\n"},
      {Side::kDecoder, 5, 0, 0, 0,  // a rate of 0 gives a duration of 0
       "\nStatistics\n----------\n5 frames decoded. 0min 0sec of audio\n"},
      {Side::kEncoder, 5, 0, 76.37, 1078,
       "\nStatistics\n----------\n5 frames written (0min 0sec)\n"
       "Compression Ratio : 76.37%\nBitrate : 1078 kbps\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Captured([&] { PrintStatistics(c.side, c.frames, c.rate, c.ratio, c.bitrate); }),
              c.text);
  }
}

TEST(ConsoleTest, StatisticsWithoutUndefinedArithmetic) {
  // frames * 2048 wraps in 32 bits; INT_MIN / -1 must not trap.
  const std::string wrapped = Captured(
      [] { PrintStatistics(Side::kDecoder, 1048576, -1, 0, 0); });  // 2^31 wraps to INT_MIN
  // Only the frame count is checked: the call must finish and print, whatever duration the wrapped
  // product gives.
  EXPECT_NE(wrapped.find("1048576 frames decoded."), std::string::npos);
  // INT32_MAX frames at a rate of 1 overflow the product as well, and the count must still print
  // in full.
  const std::string huge =
      Captured([] { PrintStatistics(Side::kDecoder, std::numeric_limits<int32_t>::max(), 1, 0, 0); });
  EXPECT_NE(huge.find("2147483647 frames decoded."), std::string::npos);
}

// An owned field: a buffer of exactly the given bytes, no terminator added.
struct OwnedField {
  // Keeps the bytes alive for as long as the field points at them; Set stores only the pointer in
  // the field.
  std::unique_ptr<uint8_t[]> buffer;
  void Set(InfoField* field, const std::string& bytes) {
    buffer.reset(new uint8_t[bytes.size()]);
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    // Only value, present and length are set, so a field counts as present even when its bytes are
    // empty or hold a NUL.
    field->value = buffer.get();
    field->present = 1;
    field->length = static_cast<uint32_t>(bytes.size());
  }
};

// Each field prints up to its first NUL or its length, whichever comes first: trailing NULs
// vanish, "A\0B" prints A, and a lone NUL prints an empty album. The year is read as a number, so
// " -0042x" prints -42, and the comment never prints.
TEST(ConsoleTest, EncoderMetadataLines) {
  InfoMetadata metadata;
  ClearInfoMetadata(&metadata);
  OwnedField title, artist, album, genre, year, comment;
  // Set out of print order; the lines come in title, artist, album, genre, year order.
  year.Set(&metadata.year, std::string(" -0042x\0", 8));
  comment.Set(&metadata.comment, std::string("never listed\0", 13));
  genre.Set(&metadata.genre, "Rock");  // no terminator: never read past its 4 bytes
  title.Set(&metadata.title, std::string("Golden Hour\0\0", 13));
  artist.Set(&metadata.artist, std::string("A\0B", 3));
  album.Set(&metadata.album, std::string("\0", 1));
  EXPECT_EQ(Captured([&] { PrintMetadata(metadata, true); }),
            "Title : Golden Hour\nArtist : A\nAlbum : \nGenre : Rock\nYear : -42\n");
}

// Without a LIST/INFO chunk the encoder prints the no-metadata line with a full stop. With one,
// only title, artist, album, genre and year produce lines, so a comment alone prints nothing.
TEST(ConsoleTest, EncoderMetadataWithoutFields) {
  InfoMetadata metadata;
  ClearInfoMetadata(&metadata);
  EXPECT_EQ(Captured([&] { PrintMetadata(metadata, false); }), "No metadata found.\n");
  // A LIST/INFO chunk that yielded no field prints nothing under the heading.
  EXPECT_EQ(Captured([&] { PrintMetadata(metadata, true); }), "");
  OwnedField comment;
  comment.Set(&metadata.comment, std::string("only a comment\0", 15));
  EXPECT_EQ(Captured([&] { PrintMetadata(metadata, true); }), "");
}

// The year is converted, not copied: text that does not start with a number, such as "c. 1700" or
// a lone NUL, prints 0.
TEST(ConsoleTest, EncoderYearLine) {
  const struct {
    std::string text;
    const char* line;
  } cases[] = {
      {std::string("2026\0", 5), "Year : 2026\n"},
      {"1999", "Year : 1999\n"},
      {std::string("c. 1700\0", 8), "Year : 0\n"},
      {std::string("\0", 1), "Year : 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    InfoMetadata metadata;
    ClearInfoMetadata(&metadata);
    OwnedField year;
    year.Set(&metadata.year, c.text);
    EXPECT_EQ(Captured([&] { PrintMetadata(metadata, true); }), c.line);
  }
}

TEST(ConsoleTest, DecoderNoMetadataLineHasNoFullStop) {
  EXPECT_EQ(Captured([] { PrintNoMetadata(); }), "No metadata found\n");
}

// Each message is compared byte for byte, since the number of dots after Exiting changes from one
// message to the next, and kWavDetected and kNotRuvo have none.
TEST(ConsoleTest, MessagesThatEndAnOperation) {
  const struct {
    Message message;
    const char* text;
  } cases[] = {
      {Message::kOpenFailed, "Error open input or output file. Exiting.......\n"},
      {Message::kNoRiff, "RIFF header not found. Exiting......\n"},
      {Message::kNoWave, "WAVE header not found. Exiting......\n"},
      {Message::kNoFormat, "No Format chunk found. Exiting......\n"},
      {Message::kNotPcm, "Not a PCM file. Exiting.....\n"},
      {Message::kWavDetected, "WAV file detected\n"},
      {Message::kOnly16Bits, "Supports only 16 bits/sample WAVEform audio files. Exiting.......\n"},
      {Message::kNoDataChunk, "No data chunk found. Exiting......\n"},
      {Message::kNotRuvo, "Not a ruvo file.\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Captured([&] { PrintMessage(c.message); }), c.text);
  }
}

// Leading whitespace and one sign are skipped. Digits are read up to the first non-digit, the
// length or a NUL. Out-of-range values saturate to the int32 limits. A sign followed by nothing
// numeric, as in "- 5" or "+-5", gives 0.
TEST(ConsoleTest, TextToIntegerReadsLikeAtoi) {
  const struct {
    std::string text;
    int32_t value;
  } cases[] = {
      {"2026", 2026},
      {std::string("2026\0", 5), 2026},
      {" \t\n\v\f\r12", 12},
      {"+7", 7},
      {"-7", -7},
      {"  -0042x", -42},
      {"12ab34", 12},
      {"", 0},
      {"abc", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"99999999999999999999", std::numeric_limits<int32_t>::max()},
      {"-99999999999999999999", std::numeric_limits<int32_t>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // An exact-size copy: ASan reports any read past the text.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[c.text.size()]);
    std::memcpy(copy.get(), c.text.data(), c.text.size());
    EXPECT_EQ(TextToInteger(copy.get(), static_cast<uint32_t>(c.text.size())), c.value);
  }
  // The length bounds the digits read; a null text is 0.
  const uint8_t digits[] = {'1', '2', '3'};
  // Only two of the three digits are read, so the result is 12, not 123.
  EXPECT_EQ(TextToInteger(digits, 2), 12);
  EXPECT_EQ(TextToInteger(digits, 0), 0);
  EXPECT_EQ(TextToInteger(nullptr, 5), 0);
}

}  // namespace
}  // namespace ruvo
