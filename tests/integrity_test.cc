// Integrity: streams with a trailer verify and decode everywhere as streams
// without one; damage that the format alone cannot show is found and named,
// by the trailer where there is one and by the header's estimate where not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/byte_io.h"
#include "format/integrity_trailer.h"
#include "format/xxhash.h"
#include "ruvo/ruvo.h"
#include "signals.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ruvo_test::MakeSignal;
using ruvo_test::Signal;

Bytes Encode(const Bytes& wav, bool trailer, int streamed_sizes = 0) {
  ruvo_source* source = ruvo_source_memory(wav.data(), wav.size());
  ruvo_sink* sink = ruvo_sink_memory();
  ruvo_encode_options options = ruvo_test::Sized<ruvo_encode_options>();
  options.trailer = trailer ? 1 : 0;
  options.streamed_sizes = streamed_sizes;
  EXPECT_EQ(ruvo_encode_wav(source, sink, &options, nullptr), RUVO_RESULT_OK);
  size_t size = 0;
  const uint8_t* data = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
  Bytes stream(data, data + size);
  ruvo_sink_destroy(sink);
  ruvo_source_destroy(source);
  return stream;
}

// What the decoder object says about a stream read to its end in pieces.
struct Outcome {
  ruvo_result result = RUVO_RESULT_OK;
  uint32_t damage_frame = 0;
  ruvo_integrity integrity = ruvo_test::Sized<ruvo_integrity>();
  std::vector<int16_t> samples;
};

Outcome DecodeObject(const Bytes& stream) {
  Outcome outcome;
  ruvo_source* source = ruvo_source_memory(stream.data(), stream.size());
  ruvo_decoder* decoder = nullptr;
  EXPECT_EQ(ruvo_decoder_create(source, &decoder), RUVO_RESULT_OK);
  if (decoder == nullptr) {
    ruvo_source_destroy(source);
    return outcome;
  }
  ruvo_stream_info info = ruvo_test::Sized<ruvo_stream_info>();
  ruvo_decoder_info(decoder, &info);
  std::vector<int16_t> piece(1500 * info.channels);
  size_t got = 0;
  while ((outcome.result = ruvo_decoder_read(decoder, piece.data(), 1500, &got)) ==
         RUVO_RESULT_OK) {
    outcome.samples.insert(outcome.samples.end(), piece.begin(),
                           piece.begin() + got * info.channels);
  }
  ruvo_damage damage = ruvo_test::Sized<ruvo_damage>();
  if (ruvo_decoder_damage(decoder, &damage) == RUVO_RESULT_OK) {
    outcome.damage_frame = damage.frame_index;
  }
  ruvo_decoder_integrity(decoder, &outcome.integrity);
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  return outcome;
}

// The trailer's frames per check value, from the trailer at the stream's end.
uint32_t FramesPerCheck(const Bytes& stream) {
  const uint32_t length = ruvo::LoadU32Le(stream.data() + stream.size() - 8);
  return ruvo::LoadU32Le(stream.data() + stream.size() - length + 20);
}

Bytes TaggedWav(const std::vector<int16_t>& samples, int channels, int rate) {
  Bytes wav = ruvo_test::MakeWav(samples, channels, rate);
  Bytes info;
  ruvo_test::PutText(&info, "INFO");
  const Bytes title = ruvo_test::Chunk("INAM", {'T', 'a', 'p', 'e', ' ', '7', 0});
  info.insert(info.end(), title.begin(), title.end());
  const Bytes list = ruvo_test::Chunk("LIST", info);
  wav.insert(wav.begin() + 36, list.begin(), list.end());
  ruvo::StoreU32Le(wav.data() + 4, static_cast<uint32_t>(wav.size() - 8));
  return wav;
}

// Music-like stereo audio over 41 frames; frame 20 is the one damaged.
class IntegrityTest : public testing::Test {
 protected:
  static constexpr uint32_t kDamaged = 20;
  void SetUp() override {
    samples_ = MakeSignal(Signal::kMixedSines, 2, 40 * 2048 + 300, 44100, 11);
    wav_ = ruvo_test::MakeWav(samples_, 2, 44100);
    plain_ = Encode(wav_, false);
    trailed_ = Encode(wav_, true);
  }
  std::vector<int16_t> samples_;
  Bytes wav_, plain_, trailed_;
};

TEST_F(IntegrityTest, TrailerVerifiesAndCostsAThousandthAtMost) {
  const Outcome verified = DecodeObject(trailed_);
  EXPECT_EQ(verified.result, RUVO_RESULT_END);
  EXPECT_EQ(verified.integrity.status, RUVO_INTEGRITY_VERIFIED);
  EXPECT_EQ(verified.integrity.trailer_expected, 1);
  EXPECT_EQ(verified.integrity.stated_frames, 41u);
  EXPECT_EQ(verified.samples, samples_);
  // The hash any xxHash64 tool gives for the WAV file's data chunk.
  EXPECT_EQ(verified.integrity.pcm_hash, ruvo::HashXxh64(wav_.data() + 44, wav_.size() - 44));

  const Outcome plain = DecodeObject(plain_);
  EXPECT_EQ(plain.result, RUVO_RESULT_END);
  EXPECT_EQ(plain.integrity.status, RUVO_INTEGRITY_NO_TRAILER);
  EXPECT_EQ(plain.integrity.trailer_expected, 0);
  EXPECT_EQ(plain.samples, samples_);

  // The trailer and the tag's mark together.
  EXPECT_LE(trailed_.size() - plain_.size(), plain_.size() / 1000);
  const uint32_t trailer_length = ruvo::LoadU32Le(trailed_.data() + trailed_.size() - 8);
  EXPECT_EQ(std::memcmp(trailed_.data() + trailed_.size() - trailer_length, "RuvoTrlr", 8), 0);
}

// The file functions' decoder stops in front of the trailer: the same WAV
// file, and for a tagged stream the same text, as without a trailer.
TEST_F(IntegrityTest, FileDecoderGivesTheSameFileAndText) {
  for (const Bytes& wav : {wav_, TaggedWav(samples_, 2, 44100)}) {
    ruvo_test::TempDir dir;
    ruvo_test::WriteFileBytes(dir.File("plain.ruvo"), Encode(wav, false));
    ruvo_test::WriteFileBytes(dir.File("trailed.ruvo"), Encode(wav, true));
    const auto plain = ruvo_test::Decode(dir.File("plain.ruvo"), dir.File("plain.wav"));
    const auto trailed = ruvo_test::Decode(dir.File("trailed.ruvo"), dir.File("trailed.wav"));
    EXPECT_EQ(trailed.code, RUVO_OK);
    EXPECT_EQ(ruvo_test::ReadFileBytes(dir.File("trailed.wav")),
              ruvo_test::ReadFileBytes(dir.File("plain.wav")));
    if (wav.size() != wav_.size()) EXPECT_EQ(trailed.text, plain.text);
  }
}

// Damage at frame 20 of 41. With a trailer each kind is found and named;
// without one only what shortens the stream is, through the header's estimate.
TEST_F(IntegrityTest, DamageIsFoundAndNamed) {
  const auto cut = [](Bytes* s, size_t at) { s->resize(at); };
  const auto bad_sync = [](Bytes* s, size_t at) { (*s)[at + 2] ^= 0x40; };
  const auto zeroed = [](Bytes* s, size_t at) { std::memset(s->data() + at, 0, 4096); };
  const struct {
    const char* name;
    void (*damage)(Bytes*, size_t);
  } cases[] = {{"cut at the frame", cut}, {"sync word changed", bad_sync}, {"4 KB zeroed", zeroed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes with = trailed_;
    c.damage(&with, ruvo_test::StreamFrameOffsets(trailed_)[kDamaged]);
    const Outcome found = DecodeObject(with);
    EXPECT_EQ(found.result, RUVO_ERROR_INTEGRITY);
    EXPECT_EQ(found.damage_frame, kDamaged);
    EXPECT_EQ(found.integrity.status, RUVO_INTEGRITY_DAMAGED);

    Bytes without = plain_;
    c.damage(&without, ruvo_test::StreamFrameOffsets(plain_)[kDamaged]);
    const Outcome short_of_estimate = DecodeObject(without);
    EXPECT_EQ(short_of_estimate.result, RUVO_ERROR_CUT_SHORT);
    EXPECT_EQ(short_of_estimate.damage_frame, kDamaged);
    EXPECT_EQ(short_of_estimate.integrity.stated_frames, 41u);
  }

  // A bit flipped inside frame 20 where the frame still decodes, to other
  // samples: only the trailer sees it, at the run of frames that holds it.
  const std::vector<size_t> offsets = ruvo_test::StreamFrameOffsets(trailed_);
  const std::vector<size_t> plain_offsets = ruvo_test::StreamFrameOffsets(plain_);
  const uint32_t per_check = FramesPerCheck(trailed_);
  bool flipped_one = false;
  for (size_t bit = 8 * (offsets[kDamaged] + 200); bit < 8 * offsets[kDamaged + 1]; bit += 13) {
    Bytes with = trailed_;
    with[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    const Outcome found = DecodeObject(with);
    if (found.result == RUVO_ERROR_CORRUPT_STREAM) continue;  // the format shows that one
    ASSERT_NE(found.samples, samples_);
    EXPECT_EQ(found.result, RUVO_ERROR_INTEGRITY);
    EXPECT_LE(found.damage_frame, kDamaged);
    EXPECT_LT(kDamaged - found.damage_frame, per_check);

    Bytes without = plain_;
    without[bit / 8 - offsets[kDamaged] + plain_offsets[kDamaged]] ^=
        static_cast<uint8_t>(1u << (bit % 8));
    EXPECT_EQ(DecodeObject(without).result, RUVO_RESULT_END);
    flipped_one = true;
    break;
  }
  EXPECT_TRUE(flipped_one);
}

// Every complete stream our encoder writes passes the estimate check: exact
// sizes, the sizes a WAV writer of unknown length leaves, whole frames and
// empty data. A WAV file cut short gives a stream short of its estimate.
TEST(IntegrityEstimateTest, CompleteStreamsPassAndStreamsOfCutWavsDoNot) {
  const struct {
    int channels;
    int frames;
    uint32_t declared;  // the data chunk's size field; 0 for the true size
    int streamed_sizes;
    ruvo_result expected;
  } cases[] = {
      {1, 0, 0, 0, RUVO_RESULT_END},
      {1, 1, 0, 0, RUVO_RESULT_END},
      {2, 2047, 0, 0, RUVO_RESULT_END},
      {2, 2048, 0, 0, RUVO_RESULT_END},
      {1, 2049, 0, 0, RUVO_RESULT_END},
      {3, 5 * 2048, 0, 0, RUVO_RESULT_END},
      {2, 5 * 2048 + 7, 0xFFFFFFFFu, 1, RUVO_RESULT_END},
      {1, 3 * 2048 + 1, 0xFFFFFFFFu, 1, RUVO_RESULT_END},
      {2, 3 * 2048, 0xFFFFFFFFu, 0, RUVO_RESULT_END},  // read to its end all the same
      {1, 5 * 2048, 0x7FFFFFFFu, 0, RUVO_ERROR_CUT_SHORT},  // far short of its claim
      // Declares one frame more than it holds: within the estimate's slack.
      {2, 4 * 2048, 5 * 2048 * 4, 0, RUVO_RESULT_END},
      // Declares three frames more than it holds: cut.
      {2, 4 * 2048, 7 * 2048 * 4, 0, RUVO_ERROR_CUT_SHORT},
      {1, 4 * 2048 + 10, 9 * 2048 * 2, 0, RUVO_ERROR_CUT_SHORT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.frames << " frames, declared "
                                    << c.declared);
    const std::vector<int16_t> samples = MakeSignal(Signal::kSpeechBursts, c.channels, c.frames,
                                                    16000, 3);
    Bytes wav = ruvo_test::MakeWav(samples, c.channels, 16000);
    if (c.declared != 0) ruvo::StoreU32Le(wav.data() + 40, c.declared);
    const Outcome outcome = DecodeObject(Encode(wav, false, c.streamed_sizes));
    EXPECT_EQ(outcome.result, c.expected);
    EXPECT_EQ(outcome.samples, samples);
    EXPECT_EQ(outcome.integrity.status, c.expected == RUVO_RESULT_END ? RUVO_INTEGRITY_NO_TRAILER
                                                                      : RUVO_INTEGRITY_DAMAGED);
  }
}

}  // namespace
