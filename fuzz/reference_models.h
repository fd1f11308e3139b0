// Reference models of the inputs the fuzz targets feed the library: what a
// decoder must make of a stream file, where an encoder finds a WAV file's
// samples, how a tag block's items lie, and a bit-by-bit Rice reader. They are
// written the slow, obvious way and share no code with the library beyond its
// limits, its byte loads and its coefficient table range, so that a check
// cannot pass by expecting whatever the library does.
#ifndef RUVO_FUZZ_REFERENCE_MODELS_H_
#define RUVO_FUZZ_REFERENCE_MODELS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/limits.h"
#include "codec/predictor.h"
#include "format/byte_io.h"
#include "format/stream.h"

namespace ruvo_fuzz {

// ---------------------------------------------------------------------------
// Rice: a bit-by-bit reader, as the reference the library's word-at-a-time
// reader is held to.

struct ReferenceUnpack {
  std::vector<uint32_t> codes;
  uint64_t bits_consumed = 0;
  bool overrun = false;  // a bit beyond the last word was consumed
  bool wrapped = false;  // a quotient << k did not fit in 32 bits
};

inline ReferenceUnpack UnpackReference(uint32_t k, const uint8_t* word_bytes, uint32_t word_count,
                                       uint32_t count) {
  ReferenceUnpack r;
  r.codes.resize(count);
  const uint64_t available = static_cast<uint64_t>(word_count) * 32u;
  uint64_t pos = 0;
  auto bit = [&](uint64_t i) -> uint32_t {
    if (i >= available) return 0;  // missing bits read as zero
    return (ruvo::LoadU32Le(word_bytes + 4 * (i / 32)) >> (i % 32)) & 1u;
  };
  for (uint32_t n = 0; n < count; ++n) {
    uint64_t q = 0;
    while (bit(pos) == 1) {
      ++q;
      ++pos;
    }
    ++pos;  // the zero-bit that ends the quotient
    uint32_t low = 0;
    for (uint32_t b = 0; b < k; ++b) low = (low << 1) | bit(pos++);
    if ((q << k) > 0xFFFFFFFFu) r.wrapped = true;
    r.codes[n] = (static_cast<uint32_t>(q) << k) | low;
  }
  r.bits_consumed = pos;
  r.overrun = pos > available;
  return r;
}

// ---------------------------------------------------------------------------
// Stream: what the decoder must make of a file, worked out from the records.

struct DecodeExpectation {
  int result = -1;
  bool empty_wav = true;     // -1 with the WAV file left empty
  uint64_t data_bytes = 0;   // sample bytes behind the 44-byte header
  uint32_t channel_count = 0;
  int32_t sample_rate = 0;
  uint32_t frames = 0;       // complete frames
};

// Content damage of one block whose fields keep the limits: Rice codes that run
// past their words, or a quantised coefficient outside the table.
inline bool BlockContentDamaged(const uint8_t* coefficient_words, uint32_t coefficient_word_count,
                                uint32_t coefficient_parameter, uint32_t order,
                                const uint8_t* residual_words, uint32_t residual_word_count,
                                uint32_t residual_parameter, uint32_t sample_count) {
  const ReferenceUnpack coefficients =
      UnpackReference(coefficient_parameter, coefficient_words, coefficient_word_count, order);
  const ReferenceUnpack residuals =
      UnpackReference(residual_parameter, residual_words, residual_word_count, sample_count);
  if (coefficient_parameter > static_cast<uint32_t>(ruvo::kMaxRiceParameter) ||
      residual_parameter > static_cast<uint32_t>(ruvo::kMaxRiceParameter) ||
      (order > 0 && coefficients.overrun) || (sample_count > 0 && residuals.overrun)) {
    return true;
  }
  int32_t quantized[ruvo::kMaxOrder];
  for (uint32_t i = 0; i < order; ++i) {
    const uint32_t c = coefficients.codes[i];
    quantized[i] = (c & 1u) ? static_cast<int32_t>(~(c >> 1)) : static_cast<int32_t>(c >> 1);
  }
  return !ruvo::QuantizedCoefficientsInRange(quantized, static_cast<int>(order));
}

inline DecodeExpectation ExpectDecode(const uint8_t* data, size_t size) {
  using ruvo::LoadU16Le;
  using ruvo::LoadU32Le;
  DecodeExpectation e;
  // Not a stream, or a header or metadata block that cannot be used: -1 and an
  // empty WAV file.
  if (size < static_cast<size_t>(ruvo::kStreamHeaderSize) ||
      std::memcmp(data, ruvo::kStreamMagic, 4) != 0) {
    return e;
  }
  const int32_t sample_rate = static_cast<int32_t>(LoadU32Le(data + 4));
  const int16_t bits = static_cast<int16_t>(LoadU16Le(data + 8));
  const uint32_t channels = data[10];
  if (channels == 0 || bits != 16 || sample_rate <= 0) return e;
  size_t pos = ruvo::kStreamHeaderSize;
  if (size - pos >= 4 && LoadU32Le(data + pos) == ruvo::kMetadataSyncWord) {
    if (size - pos < 8) return e;
    const uint32_t block_size = LoadU32Le(data + pos + 4);
    pos += 8;
    if (block_size > size - pos) return e;
    pos += block_size;
  }

  e.empty_wav = false;
  e.channel_count = channels;
  e.sample_rate = sample_rate;
  e.result = -1;  // until the stream ends where it may end
  for (;;) {
    if (size - pos < 4 || LoadU32Le(data + pos) != ruvo::kFrameSyncWord) {
      e.result = 999;
      return e;
    }
    pos += 4;
    uint32_t frame_samples = 0;
    for (uint32_t c = 0; c < channels; ++c) {
      if (size - pos < 5) return e;
      const uint32_t cpar = data[pos + 1];
      const uint32_t cwc = LoadU16Le(data + pos + 2);
      const uint32_t order = data[pos + 4];
      pos += 5;
      if (cpar > static_cast<uint32_t>(ruvo::kMaxRiceParameter) ||
          cwc > static_cast<uint32_t>(ruvo::kMaxCoefficientWords) ||
          order > static_cast<uint32_t>(ruvo::kMaxOrder) || size - pos < 4u * cwc) {
        return e;
      }
      const uint8_t* cwords = data + pos;
      pos += 4u * cwc;
      if (size - pos < 5) return e;
      const uint32_t rpar = data[pos];
      const uint32_t rwc = LoadU16Le(data + pos + 1);
      const uint32_t samples = LoadU16Le(data + pos + 3);
      pos += 5;
      if (rpar > static_cast<uint32_t>(ruvo::kMaxRiceParameter) ||
          rwc > static_cast<uint32_t>(ruvo::kMaxResidualWords) ||
          samples > static_cast<uint32_t>(ruvo::kFrameLength) || size - pos < 4u * rwc) {
        return e;
      }
      const uint8_t* rwords = data + pos;
      pos += 4u * rwc;
      if (BlockContentDamaged(cwords, cwc, cpar, order, rwords, rwc, rpar, samples)) return e;
      // Every block of a frame carries the frame's sample count.
      if (c > 0 && samples != frame_samples) return e;
      frame_samples = samples;
    }
    e.data_bytes += static_cast<uint64_t>(channels) * frame_samples * 2u;
    ++e.frames;
  }
}

// ---------------------------------------------------------------------------
// Tag block: a reference parse, items that fit, in order, up to the first one
// that does not.

struct ExpectedItem {
  uint32_t offset;  // of the item's value length field
  uint32_t key_length;
  uint32_t value_length;
};

inline bool ExpectTag(const uint8_t* block, size_t size, std::vector<ExpectedItem>* items) {
  using ruvo::LoadU32Le;
  items->clear();
  if (size < 32 || std::memcmp(block, "APETAGEX", 8) != 0 || LoadU32Le(block + 8) != 2000 ||
      LoadU32Le(block + 12) != size - 32 || block[24] != 0) {
    return false;
  }
  const uint32_t item_count = LoadU32Le(block + 16);
  size_t pos = 32;
  for (uint32_t i = 0; i < item_count; ++i) {
    if (size - pos < 8) break;
    size_t key_end = pos + 8;
    while (key_end < size && block[key_end] != 0) ++key_end;
    if (key_end == size) break;
    const uint32_t value_length = LoadU32Le(block + pos);
    if (value_length > size - key_end - 1) break;
    items->push_back({static_cast<uint32_t>(pos), static_cast<uint32_t>(key_end - pos - 8),
                      value_length});
    pos = key_end + 1 + value_length;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Encoder: where a WAV file's samples are, by a chunk walk of our own. RIFF, or
// RF64 whose first chunk is ds64 (data size at its body's bytes 8 to 15);
// chunks are walked by their declared sizes plus the pad byte of an odd size;
// the first chunk whose id begins with "fmt" must come before "data" and be
// whole, and hold tag 1 or the extensible tag with 16 valid bits and the PCM
// sub-format; the samples are the data chunk's declared size (RF64: the ds64
// one when the chunk says 0xFFFFFFFF), or what the file holds.

struct WavExpectation {
  bool accepted = false;
  int32_t sample_rate = 0;
  uint32_t channel_count = 0;
  uint32_t data_size = 0;    // declared, saturated at 0xFFFFFFFF
  size_t data_offset = 0;
  uint64_t data_bytes = 0;   // what the encoder reads
};

// The fmt body at `body` (`size` bytes, all in the file) as the encoder takes it.
inline bool ExpectPcmFormat(const uint8_t* body, uint64_t size, WavExpectation* w) {
  using ruvo::LoadU16Le;
  using ruvo::LoadU32Le;
  static const uint8_t kPcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  const uint16_t tag = LoadU16Le(body);
  const bool extensible_pcm = tag == 0xFFFE && size >= 40 && LoadU16Le(body + 16) >= 22 &&
                              LoadU16Le(body + 18) == 16 && std::memcmp(body + 24, kPcmGuid, 16) == 0;
  if (tag != 1 && !extensible_pcm) return false;
  const int16_t channels = static_cast<int16_t>(LoadU16Le(body + 2));
  w->sample_rate = static_cast<int32_t>(LoadU32Le(body + 4));
  const int16_t bits = static_cast<int16_t>(LoadU16Le(body + 14));
  if (bits != 16 || channels < 1 || channels > ruvo::kMaxChannels || w->sample_rate <= 0) return false;
  w->channel_count = static_cast<uint32_t>(channels);
  return true;
}

inline WavExpectation ExpectWav(const uint8_t* data, size_t size) {
  using ruvo::LoadU32Le;
  WavExpectation w;
  if (size < 12 || std::memcmp(data + 8, "WAVE", 4) != 0) return w;
  const bool rf64 = std::memcmp(data, "RF64", 4) == 0;
  if (!rf64 && std::memcmp(data, "RIFF", 4) != 0) return w;
  uint64_t pos = 12;
  uint64_t ds64_data_size = 0;
  if (rf64) {
    if (size < 36 || std::memcmp(data + 12, "ds64", 4) != 0 || LoadU32Le(data + 16) < 16) return w;
    ds64_data_size = ruvo::LoadU64Le(data + 28);
    const uint32_t ds64_size = LoadU32Le(data + 16);
    pos = 20 + static_cast<uint64_t>(ds64_size) + (ds64_size & 1u);
  }
  bool have_format = false;
  while (pos + 8 <= size) {
    const uint32_t chunk_size = LoadU32Le(data + pos + 4);
    if (!have_format && std::memcmp(data + pos, "fmt", 3) == 0) {
      const uint64_t declared = chunk_size < 16 ? 16 : chunk_size;
      const uint64_t read = declared < 40 ? declared : 40;
      if (pos + 8 + read > size || !ExpectPcmFormat(data + pos + 8, read, &w)) return w;
      have_format = true;
      pos += 8 + declared + (declared & 1u);
      continue;
    }
    if (std::memcmp(data + pos, "data", 4) == 0) {
      if (!have_format) return w;
      const uint64_t declared = rf64 && chunk_size == 0xFFFFFFFFu ? ds64_data_size : chunk_size;
      w.accepted = true;
      w.data_size = declared > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(declared);
      w.data_offset = static_cast<size_t>(pos + 8);
      const uint64_t available = size - w.data_offset;
      w.data_bytes = declared < available ? declared : available;
      return w;
    }
    pos += 8 + static_cast<uint64_t>(chunk_size) + (chunk_size & 1u);
  }
  return w;
}


}  // namespace ruvo_fuzz

#endif  // RUVO_FUZZ_REFERENCE_MODELS_H_
