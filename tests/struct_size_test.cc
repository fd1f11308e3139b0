// Every struct of the C interface carries its size: each function that fills
// one writes only up to the caller's struct_size (never into the bytes behind
// it), refuses a size below the 1.0 layout and a null struct it must fill,
// and each helper refuses options of a size below their 1.0 layout.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ruvo/ruvo.h"
#include "signals.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ruvo_test::Sized;

// The end of a struct's last 1.0 member: the shortest struct_size accepted,
// which leaves out the tail padding of some of them.
#define RUVO_END_OF(Type, member) (offsetof(Type, member) + sizeof(Type::member))

constexpr unsigned char kCanary = 0xA5;

// A caller's struct of struct_size bytes with canary bytes behind it.
struct CallerMemory {
  explicit CallerMemory(size_t size) {
    std::memset(bytes, kCanary, sizeof bytes);
    std::memcpy(bytes, &size, sizeof size);
  }
  size_t struct_size() const {
    size_t size;
    std::memcpy(&size, bytes, sizeof size);
    return size;
  }
  bool CanaryIntactFrom(size_t offset) const {
    for (size_t i = offset; i < sizeof bytes; ++i) {
      if (bytes[i] != kCanary) return false;
    }
    return true;
  }
  alignas(16) unsigned char bytes[256];
};

Bytes SinkBytes(ruvo_sink* sink) {
  size_t size = 0;
  const uint8_t* data = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
  return Bytes(data, data + size);
}

// A WAV file, its stream with a title, and a decoder that has read that
// stream cut in its middle up to the damage.
class StructSizeTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::vector<int16_t> samples =
        ruvo_test::MakeSignal(ruvo_test::Signal::kChirp, 2, 5 * 2048 + 300, 8000, 3);
    wav_ = ruvo_test::MakeWav(samples, 2, 8000);
    ruvo_sink* sink = ruvo_sink_memory();
    ruvo_encoder* encoder = nullptr;
    ASSERT_EQ(ruvo_encoder_create(sink, 8000, 2, samples.size() / 2, &encoder), RUVO_RESULT_OK);
    ASSERT_EQ(ruvo_encoder_set_tag(encoder, RUVO_TAG_TITLE, "Song", 4), RUVO_RESULT_OK);
    ASSERT_EQ(ruvo_encoder_write(encoder, samples.data(), samples.size() / 2), RUVO_RESULT_OK);
    ASSERT_EQ(ruvo_encoder_finish(encoder), RUVO_RESULT_OK);
    ruvo_encoder_destroy(encoder);
    stream_ = SinkBytes(sink);
    ruvo_sink_destroy(sink);
    cut_ = Bytes(stream_.begin(), stream_.begin() + stream_.size() / 2);
    source_ = ruvo_source_memory(cut_.data(), cut_.size());
    ASSERT_EQ(ruvo_decoder_create(source_, &decoder_), RUVO_RESULT_OK);
    std::vector<int16_t> piece(4096 * 2);
    size_t got = 0;
    ruvo_result read;
    while ((read = ruvo_decoder_read(decoder_, piece.data(), 4096, &got)) == RUVO_RESULT_OK) {
    }
    ASSERT_EQ(read, RUVO_ERROR_CORRUPT_STREAM);
  }
  void TearDown() override {
    ruvo_decoder_destroy(decoder_);
    ruvo_source_destroy(source_);
  }

  ruvo_result EncodeWav(const ruvo_encode_options* options, ruvo_encode_summary* summary,
                        Bytes* out = nullptr) const {
    ruvo_source* source = ruvo_source_memory(wav_.data(), wav_.size());
    ruvo_sink* sink = ruvo_sink_memory();
    const ruvo_result result = ruvo_encode_wav(source, sink, options, summary);
    if (out != nullptr) *out = SinkBytes(sink);
    ruvo_sink_destroy(sink);
    ruvo_source_destroy(source);
    return result;
  }
  ruvo_result DecodeWav(const Bytes& stream, const ruvo_decode_options* options,
                        ruvo_decode_summary* summary, Bytes* out = nullptr) const {
    ruvo_source* source = ruvo_source_memory(stream.data(), stream.size());
    ruvo_sink* sink = ruvo_sink_memory();
    const ruvo_result result = ruvo_decode_wav(source, sink, options, summary);
    if (out != nullptr) *out = SinkBytes(sink);
    ruvo_sink_destroy(sink);
    ruvo_source_destroy(source);
    return result;
  }

  Bytes wav_;
  Bytes stream_;
  Bytes cut_;
  ruvo_source* source_ = nullptr;
  ruvo_decoder* decoder_ = nullptr;
};

// A function that fills a struct, called on raw caller memory.
struct FilledStruct {
  const char* name;
  size_t shortest;      // the 1.0 layout's end
  size_t full;          // sizeof in this header
  bool may_be_null;     // summaries: null means "not wanted"
  ruvo_result success;  // what the call gives with a good struct
  std::function<ruvo_result(void*)> fill;
};

TEST_F(StructSizeTest, FilledStructsAreWrittenOnlyUpToTheirSize) {
  const FilledStruct cases[] = {
      {"ruvo_decoder_info", RUVO_END_OF(ruvo_stream_info, has_tag), sizeof(ruvo_stream_info),
       false, RUVO_RESULT_OK,
       [&](void* out) { return ruvo_decoder_info(decoder_, static_cast<ruvo_stream_info*>(out)); }},
      {"ruvo_decoder_tag", RUVO_END_OF(ruvo_tag_item, value_length), sizeof(ruvo_tag_item), false,
       RUVO_RESULT_OK,
       [&](void* out) { return ruvo_decoder_tag(decoder_, 0, static_cast<ruvo_tag_item*>(out)); }},
      {"ruvo_decoder_damage", RUVO_END_OF(ruvo_damage, what), sizeof(ruvo_damage), false,
       RUVO_RESULT_OK,
       [&](void* out) { return ruvo_decoder_damage(decoder_, static_cast<ruvo_damage*>(out)); }},
      {"ruvo_decoder_integrity", RUVO_END_OF(ruvo_integrity, pcm_hash), sizeof(ruvo_integrity),
       false, RUVO_RESULT_OK,
       [&](void* out) {
         return ruvo_decoder_integrity(decoder_, static_cast<ruvo_integrity*>(out));
       }},
      {"ruvo_encode_wav", RUVO_END_OF(ruvo_encode_summary, data_truncated),
       sizeof(ruvo_encode_summary), true, RUVO_RESULT_OK,
       [&](void* out) { return EncodeWav(nullptr, static_cast<ruvo_encode_summary*>(out)); }},
      {"ruvo_decode_wav", RUVO_END_OF(ruvo_decode_summary, cut_to_sound_frames),
       sizeof(ruvo_decode_summary), true, RUVO_ERROR_CORRUPT_STREAM,
       [&](void* out) { return DecodeWav(cut_, nullptr, static_cast<ruvo_decode_summary*>(out)); }},
  };
  for (const FilledStruct& c : cases) {
    SCOPED_TRACE(c.name);
    CallerMemory whole(c.full);
    ASSERT_EQ(c.fill(whole.bytes), c.success);
    EXPECT_TRUE(whole.CanaryIntactFrom(c.full));
    EXPECT_EQ(whole.struct_size(), c.full);

    // An older program's struct, as short as the 1.0 layout allows: the same
    // members, and the bytes behind it untouched.
    CallerMemory shortest(c.shortest);
    ASSERT_EQ(c.fill(shortest.bytes), c.success);
    EXPECT_EQ(shortest.struct_size(), c.shortest);
    EXPECT_EQ(std::memcmp(shortest.bytes + sizeof(size_t), whole.bytes + sizeof(size_t),
                          c.shortest - sizeof(size_t)),
              0);
    EXPECT_TRUE(shortest.CanaryIntactFrom(c.shortest));

    // A newer program's longer struct: the members this library knows.
    CallerMemory longer(c.full + 32);
    ASSERT_EQ(c.fill(longer.bytes), c.success);
    EXPECT_EQ(std::memcmp(longer.bytes + sizeof(size_t), whole.bytes + sizeof(size_t),
                          c.full - sizeof(size_t)),
              0);
    EXPECT_TRUE(longer.CanaryIntactFrom(c.full));

    for (const size_t refused : {size_t{0}, c.shortest - 1}) {
      CallerMemory small(refused);
      EXPECT_EQ(c.fill(small.bytes), RUVO_ERROR_INVALID_ARGUMENT) << refused;
      EXPECT_TRUE(small.CanaryIntactFrom(sizeof(size_t))) << refused;
    }
    EXPECT_EQ(c.fill(nullptr), c.may_be_null ? c.success : RUVO_ERROR_INVALID_ARGUMENT);
  }
}

TEST_F(StructSizeTest, HelpersRefuseOptionsBelowTheirFirstLayout) {
  Bytes reference;
  ASSERT_EQ(EncodeWav(nullptr, nullptr, &reference), RUVO_RESULT_OK);
  Bytes decoded_reference;
  ASSERT_EQ(DecodeWav(stream_, nullptr, nullptr, &decoded_reference), RUVO_RESULT_OK);

  struct OptionsCase {
    const char* name;
    size_t shortest;
    size_t full;
    // Runs the helper with the caller's options; *out gets what it wrote.
    std::function<ruvo_result(const void*, Bytes*)> run;
    const Bytes* defaults;  // what it writes with no options
  };
  const OptionsCase cases[] = {
      {"ruvo_encode_wav", RUVO_END_OF(ruvo_encode_options, allocator), sizeof(ruvo_encode_options),
       [&](const void* options, Bytes* out) {
         return EncodeWav(static_cast<const ruvo_encode_options*>(options), nullptr, out);
       },
       &reference},
      {"ruvo_decode_wav", RUVO_END_OF(ruvo_decode_options, allocator),
       sizeof(ruvo_decode_options),
       [&](const void* options, Bytes* out) {
         return DecodeWav(stream_, static_cast<const ruvo_decode_options*>(options), nullptr, out);
       },
       &decoded_reference},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Zero options of every accepted size give the defaults' bytes; the
    // longer struct's unknown bytes are the canary, which is not read.
    for (const size_t accepted : {c.shortest, c.full, c.full + 32}) {
      CallerMemory options(accepted);
      std::memset(options.bytes + sizeof(size_t), 0, c.full - sizeof(size_t));
      Bytes out;
      EXPECT_EQ(c.run(options.bytes, &out), RUVO_RESULT_OK) << accepted;
      EXPECT_TRUE(out == *c.defaults) << accepted;
    }
    for (const size_t refused : {size_t{0}, c.shortest - 1}) {
      CallerMemory options(refused);
      std::memset(options.bytes + sizeof(size_t), 0, c.full - sizeof(size_t));
      Bytes out;
      EXPECT_EQ(c.run(options.bytes, &out), RUVO_ERROR_INVALID_ARGUMENT) << refused;
      EXPECT_TRUE(out.empty()) << refused;
    }
  }
}

}  // namespace
