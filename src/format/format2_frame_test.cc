// Format 2 frames: a round-trip table over sample kinds, channel counts,
// signals and lengths around the block size at every level; every single-byte
// change of a frame caught by its checks; resync after a broken frame.
#include "format/format2_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace ruvo {
namespace {

// Lengths in the round-trip test straddle this block: 4097 samples per channel become one frame of
// 4096 and one of 1, and 0 produces no frame at all.
constexpr int kBlock = 4096;

struct SampleKind {
  const char* name;
  int bits;          // the frame's sample bits
  // With 4 here a 24-bit sample keeps only its top 20 bits, so the coder sees samples whose low
  // bits are all zero.
  int zero_low_bits;  // low bits the source leaves zero (20 bits in 24)
  bool is_float;
};

const SampleKind kKinds[] = {
    {"8", 8, 0, false},  {"16", 16, 0, false}, {"20in24", 24, 4, false},
    {"24", 24, 0, false}, {"32", 32, 0, false}, {"float", 32, 0, true},
};

enum Signal { kSilence, kDc, kSquare, kNoise, kMusic };
const char* const kSignalNames[] = {"silence", "dc", "square", "noise", "music"};

// A music-like sample in [-1, 1): two resonant partials and some noise, from
// integer arithmetic so the fixture is the same on every target.
double MusicLike(int64_t i, int c, std::mt19937* random) {
  // Each phase runs through a period (4000 and 3000 steps) and folds into a triangle in [-0.5,
  // 0.5]; for i = 10, c = 0, p1 = 2110 gives tri1 = 1890 / 2000 - 0.5 = 0.445.
  const int64_t p1 = (i * (211 + c * 13)) % 4000;
  const int64_t p2 = (i * (1543 + c * 7)) % 3000;
  const double tri1 = (p1 < 2000 ? p1 : 4000 - p1) / 2000.0 - 0.5;
  const double tri2 = (p2 < 1500 ? p2 : 3000 - p2) / 1500.0 - 0.5;
  return 0.6 * tri1 + 0.2 * tri2 + ((*random)() % 1000) / 100000.0;
}

// Interleaved samples of `length` frames of `channels` channels.
std::vector<int32_t> MakeSamples(const SampleKind& kind, Signal signal, int channels, int length) {
  // The seed depends only on the signal and the channel count, so every sample kind draws the same
  // random sequence for a given pair.
  std::mt19937 random(static_cast<uint32_t>(signal * 31 + channels));
  std::vector<int32_t> out(static_cast<size_t>(length) * channels);
  // The largest positive sample of the kind, e.g. 32767 for 16 bits; v times this is truncated
  // toward zero.
  const int64_t full = (int64_t{1} << (kind.bits - 1)) - 1;
  for (int i = 0; i < length; ++i) {
    for (int c = 0; c < channels; ++c) {
      double v = 0.0;
      switch (signal) {
        case kSilence: v = 0.0; break;
        case kDc: v = 0.25; break;
        // The sign flips every 50 samples: samples 0..49 are -0.9, 50..99 are 0.9.
        case kSquare: v = (i / 50) % 2 ? 0.9 : -0.9; break;
        case kNoise: v = -1.0 + ((random() % 2000001) / 1000000.0); break;
        case kMusic: v = MusicLike(i, c, &random); break;
      }
      int32_t s;
      if (kind.is_float) {
        float f = static_cast<float>(v);
        // Noise in float is raw bit patterns: NaNs, infinities, denormals, -0.
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        if (signal == kNoise) bits = static_cast<uint32_t>(random());
        s = static_cast<int32_t>(bits);
      } else {
        int64_t q = static_cast<int64_t>(v * static_cast<double>(full));
        if (signal == kNoise) {
          // Two 32-bit draws form a 64-bit value; shifting its low `bits` bits to the top and
          // arithmetically back sign-extends them, so for 8 bits a low byte of 0xFF becomes -1.
          q = static_cast<int64_t>(static_cast<uint64_t>(random()) | (static_cast<uint64_t>(random()) << 32));
          q = static_cast<int64_t>(static_cast<uint64_t>(q) << (64 - kind.bits)) >> (64 - kind.bits);
        }
        // Shifting right then left as unsigned clears the low bits while keeping the sign: with 4
        // zero bits, -1 becomes -16.
        q = static_cast<int64_t>(static_cast<uint64_t>(q) >> kind.zero_low_bits << kind.zero_low_bits);
        s = static_cast<int32_t>(q);
      }
      out[static_cast<size_t>(i) * channels + c] = s;
    }
  }
  return out;
}

// Codes the samples in frames of kBlock, the last one shorter.
std::vector<uint8_t> EncodeFrames(const SampleKind& kind, int channels, const std::vector<int32_t>& samples,
                                  Format2Level level) {
  Format2FrameEncoder encoder;
  const Format2CodingSettings settings = Format2SettingsForLevel(level);
  std::vector<uint8_t> out;
  // Samples per channel; the interleaved vector holds channels values for each of them.
  const int length = static_cast<int>(samples.size() / channels);
  for (int first = 0; first < length; first += kBlock) {
    Format2FrameHeader header;
    header.first_sample = static_cast<uint64_t>(first);
    header.block_size = static_cast<uint16_t>(std::min(kBlock, length - first));
    header.channels = static_cast<uint8_t>(channels);
    header.sample_bits = static_cast<uint8_t>(kind.bits);
    header.is_float = kind.is_float;
    // The offset is first × channels because samples are interleaved; Encode appends each frame
    // after the previous ones in out.
    encoder.Encode(header, samples.data() + static_cast<size_t>(first) * channels, settings, &out);
  }
  return out;
}

// Decodes consecutive frames; fails the test on anything but whole frames.
std::vector<int32_t> DecodeFrames(const std::vector<uint8_t>& stream) {
  Format2FrameDecoder decoder;
  std::vector<int32_t> all, frame;
  size_t at = 0;
  uint64_t expected_first = 0;
  while (at < stream.size()) {
    Format2FrameHeader header;
    size_t length = 0;
    // The decoder is handed everything left in the stream and reports through length how many
    // bytes this frame took.
    const Format2FrameStatus status = decoder.Decode(stream.data() + at, stream.size() - at, &header, &length, &frame);
    EXPECT_EQ(status, Format2FrameStatus::kOk) << "at byte " << at;
    // Stopping on failure matters because length may not advance and the loop would never end.
    if (status != Format2FrameStatus::kOk) break;
    // Each frame must start where the previous one ended, counted in samples per channel.
    EXPECT_EQ(header.first_sample, expected_first);
    expected_first += header.block_size;
    all.insert(all.end(), frame.begin(), frame.end());
    at += length;
  }
  return all;
}

TEST(Format2FrameTest, RoundTripsEveryKindChannelCountSignalAndLength) {
  for (const SampleKind& kind : kKinds) {
    for (int channels : {1, 2, 3, 6}) {
      for (int signal = kSilence; signal <= kMusic; ++signal) {
        for (int length : {0, 1, kBlock - 1, kBlock, kBlock + 1}) {
          const std::vector<int32_t> samples = MakeSamples(kind, static_cast<Signal>(signal), channels, length);
          const std::vector<uint8_t> stream = EncodeFrames(kind, channels, samples, Format2Level::kDefault);
          // Comparing int32 vectors checks float samples bit for bit, so NaN patterns and -0 must
          // also come back unchanged.
          EXPECT_EQ(DecodeFrames(stream), samples)
              << kind.name << " bits, " << channels << " channels, " << kSignalNames[signal] << ", " << length;
        }
      }
    }
  }
}

TEST(Format2FrameTest, EveryLevelRoundTripsAndTheStrongerOnesAreSmaller) {
  // The 16-bit integer kind.
  const SampleKind& kind = kKinds[1];
  // Three full frames and a last frame of 17 samples per channel.
  const std::vector<int32_t> samples = MakeSamples(kind, kMusic, 2, 3 * kBlock + 17);
  size_t sizes[3];
  const Format2Level levels[] = {Format2Level::kFast, Format2Level::kDefault, Format2Level::kBest};
  for (int l = 0; l < 3; ++l) {
    const std::vector<uint8_t> stream = EncodeFrames(kind, 2, samples, levels[l]);
    EXPECT_EQ(DecodeFrames(stream), samples) << l;
    sizes[l] = stream.size();
  }
  // Each stronger level may tie the weaker one but must not produce a larger stream.
  EXPECT_LE(sizes[1], sizes[0]);
  EXPECT_LE(sizes[2], sizes[1]);
}

// One small stereo frame to damage.
std::vector<uint8_t> SmallFrame(uint64_t first_sample) {
  // Forty 16-bit integer samples per channel keep the exhaustive damage loop short; is_float is
  // left false.
  const SampleKind& kind = kKinds[1];
  const std::vector<int32_t> samples = MakeSamples(kind, kMusic, 2, 40);
  Format2FrameEncoder encoder;
  Format2FrameHeader header;
  header.first_sample = first_sample;
  header.block_size = 40;
  header.channels = 2;
  header.sample_bits = 16;
  std::vector<uint8_t> out;
  encoder.Encode(header, samples.data(), Format2SettingsForLevel(Format2Level::kDefault), &out);
  return out;
}

TEST(Format2FrameTest, EverySingleByteChangeIsCaught) {
  // A first sample of several bytes makes changes to more than one byte of that header field
  // observable.
  const std::vector<uint8_t> frame = SmallFrame(123456789);
  Format2FrameDecoder decoder;
  std::vector<int32_t> samples;
  Format2FrameHeader header;
  size_t length = 0;
  ASSERT_EQ(decoder.Decode(frame.data(), frame.size(), &header, &length, &samples), Format2FrameStatus::kOk);
  EXPECT_EQ(header.first_sample, 123456789u);
  EXPECT_EQ(length, frame.size());
  for (size_t at = 0; at < frame.size(); ++at) {
    // All 255 nonzero XOR masks per byte; any status other than kOk passes, whether the header
    // check, the length or the CRC-32 catches it.
    for (int change = 1; change < 256; ++change) {
      std::vector<uint8_t> damaged = frame;
      damaged[at] = static_cast<uint8_t>(damaged[at] ^ change);
      const Format2FrameStatus status =
          decoder.Decode(damaged.data(), damaged.size(), &header, &length, &samples);
      // ASSERT stops at the first miss instead of reporting thousands of failures.
      ASSERT_NE(status, Format2FrameStatus::kOk) << "byte " << at << " xor " << change;
    }
  }
}

TEST(Format2FrameTest, AReaderResyncsAtTheNextSoundFrame) {
  std::vector<uint8_t> stream;
  const std::vector<uint8_t> a = SmallFrame(0), b = SmallFrame(40), c = SmallFrame(80);
  stream.insert(stream.end(), a.begin(), a.end());
  stream.insert(stream.end(), b.begin(), b.end());
  stream.insert(stream.end(), c.begin(), c.end());
  const size_t b_at = a.size(), c_at = a.size() + b.size();
  EXPECT_EQ(FindFormat2Frame(stream.data(), stream.size(), 0), 0u);
  // Starting one byte into the first frame, the search is expected to skip all of its bytes and
  // land on the second frame.
  EXPECT_EQ(FindFormat2Frame(stream.data(), stream.size(), 1), b_at);
  // Offset 25 lies past the 17-byte header, so the header still checks and the failure surfaces as
  // kDamaged rather than kNotAFrame.
  stream[b_at + 25] ^= 0x10;  // damage inside the second frame's payload
  Format2FrameDecoder decoder;
  std::vector<int32_t> samples;
  Format2FrameHeader header;
  size_t length = 0;
  EXPECT_EQ(decoder.Decode(stream.data() + b_at, stream.size() - b_at, &header, &length, &samples),
            Format2FrameStatus::kDamaged);
  // The header is expected to be filled in even though the frame's contents failed.
  EXPECT_EQ(header.first_sample, 40u) << "the damage is placed by the frame's header";
  // The search starts one byte past the damaged frame because that frame's header still passes the
  // checks and would be found again.
  const size_t next = FindFormat2Frame(stream.data(), stream.size(), b_at + 1);
  EXPECT_EQ(next, c_at);
  ASSERT_EQ(decoder.Decode(stream.data() + next, stream.size() - next, &header, &length, &samples),
            Format2FrameStatus::kOk);
  EXPECT_EQ(header.first_sample, 80u);
  // A frame cut short asks for its missing bytes.
  EXPECT_EQ(decoder.Decode(stream.data() + next, 30, &header, &length, &samples), Format2FrameStatus::kTruncated);
  EXPECT_EQ(length, c.size());
}

}  // namespace
}  // namespace ruvo
