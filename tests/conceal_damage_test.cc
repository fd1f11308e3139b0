// The decoder object read through damage (ruvo_decoder_conceal_damage): a
// damaged frame comes out as silence of its length, every other sample in
// its place, on a source that can seek and on one that reads forward only;
// the caller hears of each damaged frame and the reads end as damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cli/stream_damage.h"
#include "ruvo/ruvo.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Heard {
  std::vector<ruvo_damage> damages;
  static void On(void* user, const ruvo_damage* damage) {
    static_cast<Heard*>(user)->damages.push_back(*damage);
  }
};

using MemoryReader = ForwardReader;

Bytes Encode(const std::vector<int16_t>& samples, unsigned channels) {
  ruvo_sink* sink = ruvo_sink_memory();
  ruvo_encoder* encoder = nullptr;
  EXPECT_EQ(ruvo_encoder_create(sink, 44100, channels, 0, &encoder), RUVO_RESULT_OK);
  ruvo_encoder_set_trailer(encoder, 1);
  ruvo_encoder_write(encoder, samples.data(), samples.size() / channels);
  EXPECT_EQ(ruvo_encoder_finish(encoder), RUVO_RESULT_OK);
  size_t size = 0;
  const uint8_t* data = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
  Bytes stream(data, data + size);
  ruvo_encoder_destroy(encoder);
  ruvo_sink_destroy(sink);
  return stream;
}

TEST(ConcealDamageTest, ReadsGoOnThroughADamagedFrameInSilence) {
  constexpr unsigned kChannels = 2;
  const std::vector<int16_t> samples =
      MakeSignal(Signal::kMixedSines, kChannels, 4 * 2048 + 300, 44100, 4);
  const Bytes stream = Encode(samples, kChannels);
  const Bytes damaged = BreakFrame(stream, 2);
  ASSERT_NE(damaged, stream);
  std::vector<int16_t> expected = samples;
  std::fill(expected.begin() + 2 * 2048 * kChannels, expected.begin() + 3 * 2048 * kChannels, 0);

  for (const bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "memory" : "forward only");
    MemoryReader reader{&damaged};
    ruvo_source* source = seekable ? ruvo_source_memory(damaged.data(), damaged.size())
                                   : ruvo_source_callback(&MemoryReader::Read, &reader);
    ruvo_decoder* decoder = nullptr;
    ASSERT_EQ(ruvo_decoder_create(source, &decoder), RUVO_RESULT_OK);
    Heard heard;
    ASSERT_EQ(ruvo_decoder_conceal_damage(decoder, &Heard::On, &heard), RUVO_RESULT_OK);
    std::vector<int16_t> decoded;
    std::vector<int16_t> piece(1000 * kChannels);
    size_t got = 0;
    ruvo_result result;
    while ((result = ruvo_decoder_read(decoder, piece.data(), 1000, &got)) == RUVO_RESULT_OK) {
      decoded.insert(decoded.end(), piece.begin(), piece.begin() + got * kChannels);
    }
    EXPECT_EQ(result, RUVO_ERROR_CORRUPT_STREAM);
    EXPECT_EQ(decoded, expected);
    ASSERT_EQ(heard.damages.size(), 1u);
    EXPECT_EQ(heard.damages[0].frame_index, 2u);
    EXPECT_EQ(heard.damages[0].pcm_frames_delivered, 2u * 2048);
    EXPECT_EQ(heard.damages[0].offset, StreamFrameOffsets(stream)[2]);
    ruvo_damage first = {sizeof first};
    ASSERT_EQ(ruvo_decoder_damage(decoder, &first), RUVO_RESULT_OK);
    EXPECT_EQ(first.frame_index, 2u);
    // Only before the first read.
    EXPECT_EQ(ruvo_decoder_conceal_damage(decoder, nullptr, nullptr), RUVO_ERROR_INVALID_ARGUMENT);
    ruvo_decoder_destroy(decoder);
    ruvo_source_destroy(source);
  }
}

// Damaged frames of a few bytes each, every one followed by a whole frame of
// no samples: silence of 2048 samples for each would make the output
// hundreds of times the input. The silence stays within what the smallest
// whole frames of the damaged bytes hold (and one frame more), the output
// ends there, and the summary says so.
TEST(ConcealDamageTest, SilenceIsBoundedByTheDamagedBytes) {
  constexpr unsigned kChannels = 2;
  Bytes stream = {'R', 'u', 'V', 'o'};
  PutU32(&stream, 44100);
  PutU16(&stream, 16);
  stream.push_back(kChannels);
  PutU32(&stream, 0);
  const Bytes sync = {0x00, 0xFF, 0x55, 0xAA};
  for (int i = 0; i < 500; ++i) {
    // A block whose coefficient parameter breaks the format's limit.
    stream.insert(stream.end(), sync.begin(), sync.end());
    stream.insert(stream.end(), {0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
    stream.insert(stream.end(), sync.begin(), sync.end());
    for (uint8_t channel = 0; channel < kChannels; ++channel) {
      stream.push_back(channel);
      stream.insert(stream.end(), 9, 0);
    }
  }
  ruvo_source* source = ruvo_source_memory(stream.data(), stream.size());
  ruvo_sink* sink = ruvo_sink_memory();
  ruvo_decode_options options = Sized<ruvo_decode_options>();
  options.conceal_damage = 1;
  ruvo_decode_summary summary = Sized<ruvo_decode_summary>();
  EXPECT_EQ(ruvo_decode_wav(source, sink, &options, &summary), RUVO_ERROR_CORRUPT_STREAM);
  size_t written = 0;
  ruvo_sink_memory_data(sink, &written);
  ruvo_sink_destroy(sink);
  ruvo_source_destroy(source);
  // The smallest whole frame of 2048 samples per channel: the sync word, and
  // per block 10 bytes and 64 words of one bit per sample.
  const size_t smallest_frame = 4 + kChannels * (10 + 4 * 64);
  const size_t frame_bytes = 2048 * kChannels * 2;
  EXPECT_LE(written, 44 + (stream.size() / smallest_frame + 1) * frame_bytes);
  EXPECT_GE(written, 44 + frame_bytes) << "the first damaged frame is silence";
  EXPECT_EQ(summary.conceal_stopped, 1);
  EXPECT_GT(summary.conceal_stop_offset, summary.damage_offset);
  EXPECT_EQ(summary.damage_offset, 15u);
}

}  // namespace
}  // namespace ruvo_test
