// A decoder on several threads gives what one thread gives: the same samples,
// and at the end the same result, damage, integrity and summary, whatever the
// read sizes, wherever the damage lies, and after seeks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ruvo/ruvo.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

constexpr int kChannels = 2;
constexpr int kRate = 44100;

// The stream of `pcm_frames` stereo instants, with or without the trailer.
std::vector<uint8_t> EncodeStream(int pcm_frames, bool trailer) {
  // Seed 5 fixes the signal, so two calls with the same length give the same samples and differ
  // only in the trailer option.
  const std::vector<uint8_t> wav =
      MakeWav(MakeSignal(Signal::kMixedSines, kChannels, pcm_frames, kRate, 5), kChannels, kRate);
  ruvo_source* in = ruvo_source_memory(wav.data(), wav.size());
  ruvo_sink* out = ruvo_sink_memory();
  ruvo_encode_options options = Sized<ruvo_encode_options>();
  options.trailer = trailer ? 1 : 0;
  std::vector<uint8_t> stream;
  // On any encode failure the stream stays empty; the tests assert it is not empty before using
  // it.
  if (ruvo_encode_wav(in, out, &options, nullptr) == RUVO_RESULT_OK) {
    size_t size = 0;
    const uint8_t* data = static_cast<const uint8_t*>(ruvo_sink_memory_data(out, &size));
    stream.assign(data, data + size);
  }
  ruvo_sink_destroy(out);
  ruvo_source_destroy(in);
  return stream;
}

// Small xorshift generator for read sizes and seek targets.
uint32_t NextRandom(uint32_t* state) {
  *state ^= *state << 13;
  *state ^= *state >> 17;
  *state ^= *state << 5;
  return *state;
}

// Everything a decoder gave out and said, as text, so that a difference shows
// where it lies.
struct Outcome {
  std::vector<int16_t> samples;
  std::string said;
};

// The damage text is added only when ruvo_decoder_damage reports OK, while integrity and summary
// are always printed with their call results ignored, so two decoders agree only if every field
// matches.
void Describe(ruvo_decoder* decoder, ruvo_result result, Outcome* outcome) {
  std::string& said = outcome->said;
  said += "result " + std::to_string(result);
  ruvo_damage damage = Sized<ruvo_damage>();
  if (ruvo_decoder_damage(decoder, &damage) == RUVO_RESULT_OK) {
    said += "; damage at " + std::to_string(damage.offset) + ", frame " +
            std::to_string(damage.frame_index) + ", after " +
            std::to_string(damage.pcm_frames_delivered) + ": " + damage.what;
  }
  ruvo_integrity integrity = Sized<ruvo_integrity>();
  ruvo_decoder_integrity(decoder, &integrity);
  said += "; integrity " + std::to_string(integrity.status) + ", stated " +
          std::to_string(integrity.stated_frames) + ", hash " + std::to_string(integrity.pcm_hash);
  ruvo_decode_summary summary = Sized<ruvo_decode_summary>();
  ruvo_decoder_summary(decoder, &summary);
  said += "; summary " + std::to_string(summary.pcm_frames) + " " +
          std::to_string(summary.samples_digest) + " " + std::to_string(summary.frames) + " " +
          std::to_string(summary.damage_frame) + " " + std::to_string(summary.integrity) + "\n";
}

// Reads in random pieces until the reads end, then asks again once.
void ReadToEnd(ruvo_decoder* decoder, uint32_t* random, Outcome* outcome) {
  // One buffer of 5000 instants serves every read, since each request asks for 1 to 5000 instants.
  std::vector<int16_t> piece(5000 * kChannels);
  ruvo_result result = RUVO_RESULT_OK;
  // The loop ends on the first result that is not OK, whether the end or an error; that last
  // call's instants are still kept.
  while (result == RUVO_RESULT_OK) {
    const size_t want = 1 + NextRandom(random) % 5000;
    size_t got = 0;
    result = ruvo_decoder_read(decoder, piece.data(), want, &got);
    outcome->samples.insert(outcome->samples.end(), piece.begin(), piece.begin() + got * kChannels);
  }
  size_t got = 0;
  // A read after the end must repeat the same result and give nothing; otherwise the text records
  // it, so the comparison fails.
  const ruvo_result again = ruvo_decoder_read(decoder, piece.data(), 10, &got);
  if (again != result || got != 0) outcome->said += "a later read differs; ";
  Describe(decoder, result, outcome);
}

// The whole stream on `threads` threads, then, on a stream that can be
// sought, `seeks` random seeks each followed by reading to the end.
Outcome Decode(const std::vector<uint8_t>& stream, unsigned threads, int seeks = 0) {
  Outcome outcome;
  ruvo_source* in = ruvo_source_memory(stream.data(), stream.size());
  ruvo_decoder* decoder = nullptr;
  if (ruvo_decoder_create(in, &decoder) != RUVO_RESULT_OK) {
    ruvo_source_destroy(in);
    outcome.said = "not opened";
    return outcome;
  }
  EXPECT_EQ(ruvo_decoder_set_threads(decoder, threads), RUVO_RESULT_OK);
  // Every decode starts from the same state, so runs on one thread and on many ask for the same
  // read sizes and seek to the same targets, and their text can be compared.
  uint32_t random = 0x2545F491u;
  ReadToEnd(decoder, &random, &outcome);
  // 3000 instants past what was read, so some seek targets land beyond the end.
  const uint64_t length = outcome.samples.size() / kChannels + 3000;
  for (int s = 0; s < seeks; ++s) {
    const uint64_t target = NextRandom(&random) % length;
    const ruvo_result sought = ruvo_decoder_seek(decoder, target);
    outcome.said += "seek to " + std::to_string(target) + ": " + std::to_string(sought) + "; ";
    // Any other seek result is only recorded, without reading after it.
    if (sought == RUVO_RESULT_OK || sought == RUVO_ERROR_CORRUPT_STREAM) {
      ReadToEnd(decoder, &random, &outcome);
    }
  }
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(in);
  return outcome;
}

uint16_t U16At(const std::vector<uint8_t>& b, size_t at) {
  // A little-endian 16-bit field.
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Where the fields of a channel block lie, given where the block begins.
struct Block {
  size_t order, sample_count, residual_words, end;
};
// The offsets follow from two 16-bit word counts. For example, with 3 at start+2 the parameter
// lies at start+17, the sample count at start+20 and the residual words at start+22, and the block
// ends at start+22 plus four times the count at start+18.
Block BlockAt(const std::vector<uint8_t>& s, size_t start) {
  const size_t residual_parameter = start + 5 + 4 * U16At(s, start + 2);
  return {start + 4, residual_parameter + 3, residual_parameter + 5,
          residual_parameter + 5 + 4 * U16At(s, residual_parameter + 1)};
}

// A copy of the stream with damage in frame `frame` of the kind named.
std::vector<uint8_t> Damaged(const std::vector<uint8_t>& stream, size_t frame,
                             const std::string& kind) {
  std::vector<uint8_t> s = stream;
  const std::vector<size_t> frames = StreamFrameOffsets(s);
  // Four bytes past the frame's offset skip its sync word; frames.at throws when the stream has
  // fewer frames than asked.
  const Block first = BlockAt(s, frames.at(frame) + 4);
  const Block second = BlockAt(s, first.end);
  // Each kind changes one byte or shortens the copy; a kind not named here leaves the copy
  // unchanged.
  if (kind == "order beyond the limit") s[first.order] = 101;
  if (kind == "second block's order beyond the limit") s[second.order] = 101;
  // Flipping the lowest bit makes the second block's sample count differ from the first's.
  if (kind == "blocks of different lengths") s[second.sample_count] ^= 1;
  if (kind == "residual bits flipped") {
    // The bit lies 37 bytes into the residual words past two more bytes, but never past the second
    // block's last byte when the block is short.
    s[std::min(second.residual_words + 2 + 37, second.end - 1)] ^= 0x10;
  }
  // The copy ends three bytes before the second block ends, so it stops inside the frame and every
  // later frame is gone.
  if (kind == "cut inside the frame") s.resize(second.end - 3);
  return s;
}

TEST(ThreadedDecodeTest, SamplesAndReportsAreThoseOfOneThread) {
  // Nine whole frames and a last one of a single instant.
  const int kFrames = 10;
  const std::vector<uint8_t> plain = EncodeStream((kFrames - 1) * 2048 + 1, false);
  const std::vector<uint8_t> trailed = EncodeStream((kFrames - 1) * 2048 + 1, true);
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(trailed.empty());
  ASSERT_EQ(StreamFrameOffsets(plain).size(), static_cast<size_t>(kFrames));

  struct Case {
    std::string name;
    std::vector<uint8_t> stream;
  };
  // Three frames times five kinds times two streams add 30 damaged cases to the two whole ones.
  std::vector<Case> cases = {{"sound", plain}, {"sound, with trailer", trailed}};
  const char* kinds[] = {"order beyond the limit", "second block's order beyond the limit",
                         "blocks of different lengths", "residual bits flipped",
                         "cut inside the frame"};
  for (const size_t frame : {size_t{0}, size_t{kFrames / 2}, size_t{kFrames - 1}}) {
    for (const char* kind : kinds) {
      const std::string where = std::string(kind) + " in frame " + std::to_string(frame);
      cases.push_back({where, Damaged(plain, frame, kind)});
      cases.push_back({where + ", with trailer", Damaged(trailed, frame, kind)});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One thread is the reference; 16 threads exceed the ten frames.
    const Outcome one = Decode(c.stream, 1);
    for (const unsigned threads : {2u, 3u, 16u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const Outcome many = Decode(c.stream, threads);
      EXPECT_EQ(many.said, one.said);
      // EXPECT_TRUE on the comparison keeps a mismatch from printing every sample.
      EXPECT_TRUE(many.samples == one.samples);
    }
  }
}

TEST(ThreadedDecodeTest, SeeksGiveWhatOneThreadGives) {
  // 40 × 2048 + 77 instants make 41 frames, and frame 30 is the one damaged in the third stream.
  const std::vector<uint8_t> trailed = EncodeStream(40 * 2048 + 77, true);
  const std::vector<uint8_t> plain = EncodeStream(40 * 2048 + 77, false);
  for (const auto& stream : {trailed, plain, Damaged(plain, 30, "order beyond the limit")}) {
    // Twelve seeks on one thread and on four, from the same random sequence.
    const Outcome one = Decode(stream, 1, 12);
    const Outcome many = Decode(stream, 4, 12);
    EXPECT_EQ(many.said, one.said);
    EXPECT_TRUE(many.samples == one.samples);
  }
}

TEST(ThreadedDecodeTest, FewerFramesThanThreads) {
  // Zero, one, a frame less one and a frame plus five instants: at most two frames for 64 threads.
  for (const int pcm_frames : {0, 1, 2047, 2048 + 5}) {
    SCOPED_TRACE(std::to_string(pcm_frames) + " instants");
    const std::vector<uint8_t> stream = EncodeStream(pcm_frames, true);
    const Outcome one = Decode(stream, 1);
    const Outcome many = Decode(stream, 64);
    EXPECT_EQ(many.said, one.said);
    EXPECT_TRUE(many.samples == one.samples);
    // Besides agreeing, the threaded decode must give every encoded instant and no more.
    EXPECT_EQ(many.samples.size(), static_cast<size_t>(pcm_frames) * kChannels);
  }
}

TEST(ThreadedDecodeTest, ThreadCountsAndTurns) {
  const std::vector<uint8_t> stream = EncodeStream(3 * 2048, false);
  ruvo_source* in = ruvo_source_memory(stream.data(), stream.size());
  ruvo_decoder* decoder = nullptr;
  ASSERT_EQ(ruvo_decoder_create(in, &decoder), RUVO_RESULT_OK);
  // The count must be 1 to 64: 0 and 65 are refused, 64 and 2 accepted, and a null decoder is
  // refused.
  EXPECT_EQ(ruvo_decoder_set_threads(nullptr, 2), RUVO_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ruvo_decoder_set_threads(decoder, 0), RUVO_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ruvo_decoder_set_threads(decoder, 65), RUVO_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ruvo_decoder_set_threads(decoder, 64), RUVO_RESULT_OK);
  EXPECT_EQ(ruvo_decoder_set_threads(decoder, 2), RUVO_RESULT_OK);
  std::vector<int16_t> piece(100 * kChannels);
  size_t got = 0;
  ASSERT_EQ(ruvo_decoder_read(decoder, piece.data(), 100, &got), RUVO_RESULT_OK);
  // Once reading began, the threads stay.
  EXPECT_EQ(ruvo_decoder_set_threads(decoder, 1), RUVO_ERROR_INVALID_ARGUMENT);
  // The decoder goes before the source it reads from.
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(in);
}

}  // namespace
}  // namespace ruvo_test
