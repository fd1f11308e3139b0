// Objects made with a caller's allocator take every block from it and give
// every block back to it, also the blocks a memory sink grows by during their
// calls; a refusal at any allocation ends the call cleanly, and whatever
// succeeds writes the same bytes as the C library's heap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ruvo/ruvo.h"
#include "signals.h"
#include "test_support.h"

namespace {

using ruvo_test::MakeSignal;
using ruvo_test::Signal;

// Counts live blocks; refuses the refuse_at-th allocation (0: none).
struct CountingHeap {
  // Blocks handed out and not yet released; each test expects this back at 0 once every object on
  // the heap is destroyed.
  long live = 0;
  // Counts every allocation request, the refused one included, so a run that ends with made below
  // refuse_at never reached a refusal.
  long made = 0;
  long refuse_at = 0;

  // The increment comes before the comparison, so made is at least 1 here and a refuse_at of 0
  // never matches. A refused request returns null without raising live.
  static void* Allocate(void* user, size_t size) {
    CountingHeap& heap = *static_cast<CountingHeap*>(user);
    if (++heap.made == heap.refuse_at) return nullptr;
    ++heap.live;
    return std::malloc(size);
  }
  // Each release lowers live by one, so an object that frees every block it took brings live back
  // to where it started.
  static void Release(void* user, void* memory) {
    --static_cast<CountingHeap*>(user)->live;
    std::free(memory);
  }
  // The allocator carries this heap as its user pointer, so the heap must outlive every object
  // created with it.
  ruvo_allocator allocator() {
    ruvo_allocator a = ruvo_test::Sized<ruvo_allocator>();
    a.user = this;
    a.allocate = &CountingHeap::Allocate;
    a.release = &CountingHeap::Release;
    return a;
  }
};

constexpr unsigned kChannels = 2;
// 61,517 frames per channel, 77 past a multiple of 2048.
constexpr size_t kLength = 30 * 2048 + 77;

// Built once and shared, so the reference encode, the counted encodes and the sample comparisons
// all see the same signal.
const std::vector<int16_t>& Samples() {
  static const std::vector<int16_t> samples =
      MakeSignal(Signal::kMixedSines, kChannels, kLength, 44100, 3);
  return samples;
}

// Encodes with the trailer on two threads through an encoder on `heap` (null:
// the C library's); the result, and the stream in *bytes on success.
ruvo_result EncodeOn(CountingHeap* heap, std::vector<uint8_t>* bytes) {
  ruvo_sink* sink = ruvo_sink_memory();
  ruvo_encoder* encoder = nullptr;
  ruvo_result result;
  if (heap != nullptr) {
    const ruvo_allocator allocator = heap->allocator();
    result = ruvo_encoder_create_with_allocator(sink, 44100, kChannels, kLength, &allocator,
                                                &encoder);
  } else {
    result = ruvo_encoder_create(sink, 44100, kChannels, kLength, &encoder);
  }
  // Each step runs only if every earlier one succeeded, so the first failing step's result is what
  // the caller gets, while destroy below still runs on every path.
  if (result == RUVO_RESULT_OK) result = ruvo_encoder_set_tag(encoder, RUVO_TAG_TITLE, "Heap", 4);
  if (result == RUVO_RESULT_OK) result = ruvo_encoder_set_trailer(encoder, 1);
  if (result == RUVO_RESULT_OK) result = ruvo_encoder_set_threads(encoder, 2);
  if (result == RUVO_RESULT_OK) result = ruvo_encoder_write(encoder, Samples().data(), kLength);
  if (result == RUVO_RESULT_OK) result = ruvo_encoder_finish(encoder);
  // *bytes is filled only on success; on any failure it is left as the caller passed it.
  if (result == RUVO_RESULT_OK) {
    size_t size = 0;
    const uint8_t* data = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
    bytes->assign(data, data + size);
  }
  ruvo_encoder_destroy(encoder);
  ruvo_sink_destroy(sink);
  return result;
}

// Seeks twice and reads to the end through a decoder on heap, on two
// threads; the samples from 5000 on in *samples on success.
ruvo_result DecodeOn(CountingHeap* heap, const std::vector<uint8_t>& stream,
                     std::vector<int16_t>* samples) {
  // Unlike EncodeOn, heap is dereferenced unconditionally here, so it must not be null.
  ruvo_source* source = ruvo_source_memory(stream.data(), stream.size());
  const ruvo_allocator allocator = heap->allocator();
  ruvo_decoder* decoder = nullptr;
  ruvo_result result = ruvo_decoder_create_with_allocator(source, &allocator, &decoder);
  uint64_t length = 0;
  if (result == RUVO_RESULT_OK) result = ruvo_decoder_set_threads(decoder, 2);
  if (result == RUVO_RESULT_OK) result = ruvo_decoder_length(decoder, &length);
  // Seeking forward to 40000 and then back to 5000 makes reading start at frame 5000, which is why
  // the test compares against the input from 5000 * kChannels on.
  if (result == RUVO_RESULT_OK) result = ruvo_decoder_seek(decoder, 40000);
  if (result == RUVO_RESULT_OK) result = ruvo_decoder_seek(decoder, 5000);
  // Holds 4096 interleaved frames; got counts frames, so the copy below takes got * kChannels
  // values.
  std::vector<int16_t> piece(4096 * kChannels);
  samples->clear();
  size_t got = 0;
  // Reads until the first result that is not OK; RUVO_RESULT_END from a read at the end is turned
  // into OK on return.
  while (result == RUVO_RESULT_OK &&
         (result = ruvo_decoder_read(decoder, piece.data(), 4096, &got)) == RUVO_RESULT_OK) {
    samples->insert(samples->end(), piece.begin(), piece.begin() + got * kChannels);
  }
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  return result == RUVO_RESULT_END ? RUVO_RESULT_OK : result;
}

TEST(AllocatorTest, ObjectsTakeEveryBlockFromTheirAllocatorAndGiveItBack) {
  std::vector<uint8_t> expected;
  ASSERT_EQ(EncodeOn(nullptr, &expected), RUVO_RESULT_OK);
  CountingHeap heap;
  std::vector<uint8_t> stream;
  ASSERT_EQ(EncodeOn(&heap, &stream), RUVO_RESULT_OK);
  EXPECT_EQ(stream, expected);
  // Guards against a pass where the encoder never used the counting heap, which would make live ==
  // 0 trivially true.
  EXPECT_GT(heap.made, 5);
  EXPECT_EQ(heap.live, 0);

  CountingHeap decoding;
  std::vector<int16_t> samples;
  ASSERT_EQ(DecodeOn(&decoding, stream, &samples), RUVO_RESULT_OK);
  EXPECT_TRUE(samples == std::vector<int16_t>(Samples().begin() + 5000 * kChannels,
                                              Samples().end()));
  EXPECT_GT(decoding.made, 3);
  EXPECT_EQ(decoding.live, 0);

  // The WAV helpers with options.allocator.
  CountingHeap helpers;
  // One allocator serves both helper calls, so helpers.live is only checked after all four streams
  // are destroyed.
  const ruvo_allocator allocator = helpers.allocator();
  const std::vector<uint8_t> wav = ruvo_test::MakeWav(Samples(), kChannels, 44100);
  ruvo_source* wav_source = ruvo_source_memory(wav.data(), wav.size());
  ruvo_sink* stream_sink = ruvo_sink_memory();
  ruvo_encode_options encode = ruvo_test::Sized<ruvo_encode_options>();
  encode.allocator = &allocator;
  EXPECT_EQ(ruvo_encode_wav(wav_source, stream_sink, &encode, nullptr), RUVO_RESULT_OK);
  size_t size = 0;
  const uint8_t* data = static_cast<const uint8_t*>(ruvo_sink_memory_data(stream_sink, &size));
  // Reads straight from stream_sink's buffer, so it is destroyed before stream_sink.
  ruvo_source* stream_source = ruvo_source_memory(data, size);
  ruvo_sink* wav_sink = ruvo_sink_memory();
  ruvo_decode_options decode = ruvo_test::Sized<ruvo_decode_options>();
  decode.allocator = &allocator;
  EXPECT_EQ(ruvo_decode_wav(stream_source, wav_sink, &decode, nullptr), RUVO_RESULT_OK);
  ruvo_sink_destroy(wav_sink);
  ruvo_source_destroy(stream_source);
  ruvo_sink_destroy(stream_sink);
  ruvo_source_destroy(wav_source);
  EXPECT_GT(helpers.made, 3);
  EXPECT_EQ(helpers.live, 0);

  // An allocator without its functions is refused.
  ruvo_allocator empty = ruvo_test::Sized<ruvo_allocator>();
  ruvo_sink* sink = ruvo_sink_memory();
  // Preset to a non-null value so the check below shows that a refused create writes nullptr.
  ruvo_encoder* encoder = reinterpret_cast<ruvo_encoder*>(&empty);
  EXPECT_EQ(ruvo_encoder_create_with_allocator(sink, 44100, 1, 0, &empty, &encoder),
            RUVO_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(encoder, nullptr);
  ruvo_sink_destroy(sink);
}

TEST(AllocatorTest, ARefusalAtAnyAllocationEndsTheCallCleanly) {
  std::vector<uint8_t> expected;
  ASSERT_EQ(EncodeOn(nullptr, &expected), RUVO_RESULT_OK);
  // Refuses allocation 1, then 2, and so on. If a full encode makes 12 allocations, refuse_at = 13
  // runs with made ending at 12, below 13, and the loop breaks.
  for (long refuse_at = 1;; ++refuse_at) {
    CountingHeap heap;
    heap.refuse_at = refuse_at;
    std::vector<uint8_t> stream;
    const ruvo_result result = EncodeOn(&heap, &stream);
    EXPECT_EQ(heap.live, 0) << refuse_at;
    // A success with made >= refuse_at means an allocation was refused and the call still
    // finished; its stream must still equal the reference.
    if (result == RUVO_RESULT_OK) {
      EXPECT_EQ(stream, expected) << refuse_at;
      if (heap.made < refuse_at) break;  // no allocation was refused
      continue;
    }
    // Any failure other than running out of memory fails the test.
    EXPECT_EQ(result, RUVO_ERROR_OUT_OF_MEMORY) << refuse_at;
  }
  // Decodes the reference stream under the same scheme; the samples of a successful run are not
  // compared here.
  for (long refuse_at = 1;; ++refuse_at) {
    CountingHeap heap;
    heap.refuse_at = refuse_at;
    std::vector<int16_t> samples;
    const ruvo_result result = DecodeOn(&heap, expected, &samples);
    EXPECT_EQ(heap.live, 0) << refuse_at;
    // Only a success in which no allocation was refused ends the loop; a tolerated refusal goes on
    // to the next index.
    if (result == RUVO_RESULT_OK && heap.made < refuse_at) break;
    if (result != RUVO_RESULT_OK) EXPECT_EQ(result, RUVO_ERROR_OUT_OF_MEMORY) << refuse_at;
  }
}

// A conversion between memory buffers with the caller's heap in the options;
// the result, and what was written in *out.
template <typename Options, typename Summary>
ruvo_result ConvertOn(ruvo_result (*convert)(ruvo_source*, ruvo_sink*, const Options*, Summary*),
                      Options options, CountingHeap* heap, const std::vector<uint8_t>& in,
                      std::vector<uint8_t>* out) {
  // The lambda captures options and allocator by reference; both are locals that live until
  // ConvertInMemory returns. Options arrives by value, so the caller's copy keeps its own
  // allocator field.
  const ruvo_allocator allocator = heap->allocator();
  options.allocator = &allocator;
  return ruvo_test::ConvertInMemory(
      [&](ruvo_source* source, ruvo_sink* sink) { return convert(source, sink, &options, nullptr); },
      in, out);
}

// Refuses each allocation of the conversion in turn: every refusal ends it
// with RUVO_ERROR_OUT_OF_MEMORY and gives every block back; every success
// writes `expected`.
template <typename Options, typename Summary>
void RefuseEachAllocation(ruvo_result (*convert)(ruvo_source*, ruvo_sink*, const Options*, Summary*),
                          const Options& options, const std::vector<uint8_t>& in,
                          const std::vector<uint8_t>& expected) {
  // Same stopping rule as the encoder loop: the first run that succeeds with made below refuse_at
  // had no refusal and ends the loop.
  for (long refuse_at = 1;; ++refuse_at) {
    CountingHeap heap;
    heap.refuse_at = refuse_at;
    std::vector<uint8_t> out;
    const ruvo_result result = ConvertOn(convert, options, &heap, in, &out);
    EXPECT_EQ(heap.live, 0) << refuse_at;
    if (result == RUVO_RESULT_OK) {
      EXPECT_EQ(out, expected) << refuse_at;
      if (heap.made < refuse_at) break;
      continue;
    }
    EXPECT_EQ(result, RUVO_ERROR_OUT_OF_MEMORY) << refuse_at;
  }
}

TEST(AllocatorTest, KeptChunksAndTagsFailCleanlyAtAnyAllocation) {
  using ruvo_test::Cat;
  using ruvo_test::Chunk;
  // INFO list with two subchunks, placed after the data chunk together with a 99-byte bext chunk,
  // so the kept-chunk paths have something to carry.
  std::vector<uint8_t> info = {'I', 'N', 'F', 'O'};
  info = Cat({info, Chunk("ITRK", {'7', 0}), Chunk("INAM", {'T', 0})});
  const std::vector<uint8_t> wav = ruvo_test::RiffWave(
      Cat({ruvo_test::FormatChunk(2, 16, true), Chunk("bext", std::vector<uint8_t>(99, 1)),
           Chunk("data", ruvo_test::SampleBytes(Samples())), Chunk("LIST", info)}));
  ruvo_encode_options encode = ruvo_test::Sized<ruvo_encode_options>();
  encode.keep_wav_chunks = 1;
  encode.trailer = 1;
  const char* key[] = {"Mood"};
  const char* value[] = {"calm"};
  encode.tag_count = 1;
  encode.tag_keys = key;
  encode.tag_values = value;
  CountingHeap plain;
  std::vector<uint8_t> stream;
  // Reference stream on a heap that never refuses; the refusal pass below must reproduce exactly
  // these bytes whenever it succeeds.
  ASSERT_EQ(ConvertOn(ruvo_encode_wav, encode, &plain, wav, &stream), RUVO_RESULT_OK);
  RefuseEachAllocation(ruvo_encode_wav, encode, wav, stream);

  ruvo_decode_options decode = ruvo_test::Sized<ruvo_decode_options>();
  decode.restore_wav_chunks = 1;
  decode.write_tags = 1;
  // With chunks restored and tags written, every successful decode must rebuild the original WAV
  // byte for byte.
  RefuseEachAllocation(ruvo_decode_wav, decode, stream, wav);
}

}  // namespace
