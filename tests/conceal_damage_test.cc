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

struct MemoryReader {
  const Bytes* bytes;
  size_t at = 0;
  static size_t Read(void* user, void* buffer, size_t size) {
    MemoryReader* self = static_cast<MemoryReader*>(user);
    const size_t take = std::min(size, self->bytes->size() - self->at);
    std::memcpy(buffer, self->bytes->data() + self->at, take);
    self->at += take;
    return take;
  }
};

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

}  // namespace
}  // namespace ruvo_test
