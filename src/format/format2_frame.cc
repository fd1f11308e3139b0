// Writing and reading format 2 frames. The encoder decides each channel
// pair's mode by the exact sizes of the four codings it can take (or, at the
// fast level, by a cheap estimate), then writes the header, the modes and the
// subframes, and closes the frame with its CRC-32.
#include "format/format2_frame.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "codec/bit_reader.h"
#include "codec/bit_writer.h"
#include "codec/channel_pairs.h"
#include "codec/crc.h"
#include "codec/float_mapping.h"
#include "codec/subframe_coder.h"
#include "format/byte_io.h"

namespace ruvo {
namespace {

// Each channel pair's mode takes two bits ahead of the subframes. The low six bits of the form
// byte hold the sample width, and the reserved bit must be clear.
constexpr int kPairModeBits = 2;
constexpr uint8_t kSampleBitsMask = 0x3F;
constexpr uint8_t kReservedFormBit = 0x40;

// The sum of absolute second differences: how hard a channel is to predict.
uint64_t RoughCost(const int64_t* x, int n) {
  // Zero when n is below 3; samples 1, 3, 6 add |6 - 6 + 1| = 1.
  uint64_t sum = 0;
  for (int i = 2; i < n; ++i) sum += static_cast<uint64_t>(std::llabs(x[i] - 2 * x[i - 1] + x[i - 2]));
  return sum;
}

// Costs are indexed by PairMode value: 0 codes a and b, 1 codes a and side, 2 codes side and b,
// and 3 codes mid and side, the same slots kCoded lists. A tie keeps the lower mode, since only a
// strictly smaller cost wins.
PairMode CheapestMode(uint64_t a, uint64_t b, uint64_t side, uint64_t mid) {
  const uint64_t cost[4] = {a + b, a + side, side + b, mid + side};
  int best = 0;
  for (int m = 1; m < 4; ++m) {
    if (cost[m] < cost[best]) best = m;
  }
  return static_cast<PairMode>(best);
}

// Bytes 0 to 16 hold two sync bytes, the frame length, and the first sample index in 48 bits (32
// then 16, higher bits dropped). They go on with the block size, the channel count, the width with
// the float flag, and a CRC-8 of the 16 bytes before it.
void StoreFrameHeader(const Format2FrameHeader& header, uint32_t length, uint8_t* p) {
  p[0] = kFormat2FrameSync0;
  p[1] = kFormat2FrameSync1;
  StoreU32Le(p + 2, length);
  StoreU32Le(p + 6, static_cast<uint32_t>(header.first_sample));
  StoreU16Le(p + 10, static_cast<uint16_t>(header.first_sample >> 32));
  StoreU16Le(p + 12, header.block_size);
  p[14] = header.channels;
  p[15] = static_cast<uint8_t>(header.sample_bits | (header.is_float ? kFormat2FloatFlag : 0));
  p[16] = Crc8(p, 16);
}

}  // namespace

// Allows five bytes per sample plus two per channel; the parser rejects any longer length. Two
// channels of 4096 samples add 2 * 20482 = 40964 bytes.
uint64_t Format2MaxFrameLength(const Format2FrameHeader& header) {
  return kFormat2FrameHeaderSize + kFormat2FrameCheckSize +
         uint64_t{header.channels} * (5 * uint64_t{header.block_size} + 2);
}

// Fast picks pair modes by RoughCost and default by estimated bits. Best codes all four candidates
// exactly and also sets every_order and second_precision.
Format2CodingSettings Format2SettingsForLevel(Format2Level level) {
  Format2CodingSettings s;
  switch (level) {
    case Format2Level::kFast:
      s.search.max_lpc_order = 8;
      s.search.precision = 12;
      s.search.max_partition_order = 6;
      s.pair_choice = Format2CodingSettings::PairChoice::kRough;
      break;
    case Format2Level::kDefault:
      s.search.max_lpc_order = 24;
      s.search.precision = 15;
      s.search.max_partition_order = 8;
      s.pair_choice = Format2CodingSettings::PairChoice::kLpcEstimate;
      break;
    case Format2Level::kBest:
      s.search.max_lpc_order = 32;
      s.search.precision = 15;
      s.search.every_order = true;
      s.search.second_precision = true;
      s.search.max_partition_order = 8;
      s.pair_choice = Format2CodingSettings::PairChoice::kExact;
      break;
  }
  return s;
}

// Splits the interleaved samples into planes of n 64-bit values, plus two scratch planes for side
// and mid. Float bits go through FloatBitsToOrdered, which decoding undoes. Each pair (0,1), (2,3)
// and so on gets a mode and two chosen subframes before any bit is written.
void Format2FrameEncoder::Encode(const Format2FrameHeader& header, const int32_t* samples,
                                 const Format2CodingSettings& settings, std::vector<uint8_t>* out) {
  const int n = header.block_size;
  const int channels = header.channels;
  const int width = header.sample_bits;
  channel_.resize(static_cast<size_t>(channels + 2) * static_cast<size_t>(n));
  for (int c = 0; c < channels; ++c) {
    int64_t* x = channel_.data() + static_cast<size_t>(c) * n;
    for (int i = 0; i < n; ++i) {
      const int32_t v = samples[static_cast<size_t>(i) * channels + c];
      x[i] = header.is_float ? FloatBitsToOrdered(static_cast<uint32_t>(v)) : v;
    }
  }
  int64_t* side = channel_.data() + static_cast<size_t>(channels) * n;
  int64_t* mid = side + n;

  // These are kept per thread so their storage is reused. chosen only grows, and modes is refilled
  // for each frame with one entry per full pair.
  thread_local std::vector<SubframeChoice> chosen;
  thread_local std::vector<uint8_t> modes;
  if (chosen.size() < static_cast<size_t>(channels)) chosen.resize(static_cast<size_t>(channels));
  modes.assign(static_cast<size_t>(channels / 2), 0);
  statistics_ = Format2FrameStatistics();

  for (int c = 0; c < channels; c += 2) {
    const int64_t* a = channel_.data() + static_cast<size_t>(c) * n;
    if (c + 1 == channels) {
      ChooseSubframe(a, n, width, settings.search, &chosen[c]);
      break;
    }
    const int64_t* b = a + n;
    FormSideAndMid(a, b, n, side, mid);
    PairMode mode;
    // All four candidates are searched into choice_ slots 0 to 3 (a, b, side, mid), with side
    // always one bit wider than the sample width.
    if (settings.pair_choice == Format2CodingSettings::PairChoice::kExact) {
      ChooseSubframe(a, n, width, settings.search, &choice_[0]);
      ChooseSubframe(b, n, width, settings.search, &choice_[1]);
      ChooseSubframe(side, n, width + 1, settings.search, &choice_[2]);
      ChooseSubframe(mid, n, width, settings.search, &choice_[3]);
      mode = CheapestMode(choice_[0].bits, choice_[1].bits, choice_[2].bits, choice_[3].bits);
    } else {
      if (settings.pair_choice == Format2CodingSettings::PairChoice::kRough) {
        mode = CheapestMode(RoughCost(a, n), RoughCost(b, n), RoughCost(side, n), RoughCost(mid, n));
      } else {
        // Estimates in bits, rounded to whole bits for the comparison.
        auto bits = [&](const int64_t* x, int w) {
          return static_cast<uint64_t>(EstimateSubframeBits(x, n, w, settings.search) + 0.5);
        };
        mode = CheapestMode(bits(a, width), bits(b, width), bits(side, width + 1), bits(mid, width));
      }
      // Only the two subframes the mode codes are searched: kMidSide uses slots 3 and 2,
      // kSideRight 2 and 1, kIndependent 0 and 1, and the remaining mode 0 and 2.
      const int first = (mode == PairMode::kSideRight) ? 2 : (mode == PairMode::kMidSide ? 3 : 0);
      const int second = (mode == PairMode::kIndependent || mode == PairMode::kSideRight) ? 1 : 2;
      const int64_t* source[4] = {a, b, side, mid};
      ChooseSubframe(source[first], n, first == 2 ? width + 1 : width, settings.search, &choice_[first]);
      ChooseSubframe(source[second], n, second == 2 ? width + 1 : width, settings.search,
                     &choice_[second]);
    }
    // Swapping moves each result into its channel's place without copying its data. The displaced
    // entry stays in choice_ until a later search overwrites it.
    static constexpr int kCoded[4][2] = {{0, 1}, {0, 2}, {2, 1}, {3, 2}};
    const int m = static_cast<int>(mode);
    std::swap(chosen[c], choice_[kCoded[m][0]]);
    std::swap(chosen[c + 1], choice_[kCoded[m][1]]);
    modes[static_cast<size_t>(c / 2)] = static_cast<uint8_t>(mode);
    ++statistics_.pair_mode_count[m];
  }

  // The header's room is reserved first, because its length and CRC-8 are known only after the
  // payload is written: mode bits, every channel's subframe, then padding to a byte.
  const size_t start = out->size();
  out->resize(start + kFormat2FrameHeaderSize);
  BitWriter writer(out);
  for (uint8_t mode : modes) writer.Put(mode, kPairModeBits);
  for (int c = 0; c < channels; ++c) {
    // A channel is side only inside a full pair whose mode makes that member side. The c + 1 guard
    // keeps an odd last channel from reading a mode slot that does not exist.
    const bool is_side = (c % 2 == 0 && c + 1 < channels && IsSideChannel(static_cast<PairMode>(modes[c / 2]), 0)) ||
                         (c % 2 == 1 && IsSideChannel(static_cast<PairMode>(modes[c / 2]), 1));
    WriteSubframe(chosen[c], n, is_side ? width + 1 : width, &writer);
    if (chosen[c].type == SubframeType::kLpc) {
      statistics_.lpc_order_sum += chosen[c].predictor.order;
      ++statistics_.lpc_subframes;
    }
  }
  writer.AlignToByte();
  // length counts the header, payload and CRC-32 trailer. The CRC-32 covers the finished header,
  // so the header must be stored before it is computed.
  const size_t length = out->size() - start + kFormat2FrameCheckSize;
  StoreFrameHeader(header, static_cast<uint32_t>(length), out->data() + start);
  const uint32_t check = Crc32(out->data() + start, length - kFormat2FrameCheckSize);
  out->resize(start + length);
  StoreU32Le(out->data() + start + length - kFormat2FrameCheckSize, check);
}

// Sync bytes are checked on whatever is present, so short data that cannot be a frame is rejected
// early. Short of a header, frame_length reports the header size as needed. A valid header on
// short data gives kTruncated with the whole length.
Format2FrameStatus ParseFormat2FrameHeader(const uint8_t* data, size_t size,
                                           Format2FrameHeader* header, size_t* frame_length) {
  if (size >= 1 && data[0] != kFormat2FrameSync0) return Format2FrameStatus::kNotAFrame;
  if (size >= 2 && data[1] != kFormat2FrameSync1) return Format2FrameStatus::kNotAFrame;
  if (size < kFormat2FrameHeaderSize) {
    *frame_length = kFormat2FrameHeaderSize;
    return Format2FrameStatus::kTruncated;
  }
  if (Crc8(data, 16) != data[16]) return Format2FrameStatus::kNotAFrame;
  Format2FrameHeader h;
  const uint32_t length = LoadU32Le(data + 2);
  h.first_sample = LoadU32Le(data + 6) | (uint64_t{LoadU16Le(data + 10)} << 32);
  h.block_size = LoadU16Le(data + 12);
  h.channels = data[14];
  const uint8_t form = data[15];
  h.sample_bits = form & kSampleBitsMask;
  h.is_float = (form & kFormat2FloatFlag) != 0;
  // Rejects an empty block, too many samples, a width outside 4 to 32, a set reserved bit, a float
  // width other than 32, no room for one payload byte, or a length above Format2MaxFrameLength.
  if (h.block_size == 0 || h.channels == 0 ||
      uint64_t{h.block_size} * h.channels > kFormat2MaxFrameSamples || h.sample_bits < 4 || h.sample_bits > 32 ||
      (form & kReservedFormBit) != 0 || (h.is_float && h.sample_bits != 32) ||
      length < kFormat2FrameHeaderSize + kFormat2FrameCheckSize + 1 ||
      length > Format2MaxFrameLength(h)) {
    return Format2FrameStatus::kNotAFrame;
  }
  *header = h;
  *frame_length = length;
  return size < length ? Format2FrameStatus::kTruncated : Format2FrameStatus::kOk;
}

// A frame wholly inside data must also match its CRC-32. One running past the end is accepted on
// its header alone. Returns size when no frame is found.
size_t FindFormat2Frame(const uint8_t* data, size_t size, size_t from) {
  for (size_t i = from; i + kFormat2FrameHeaderSize <= size; ++i) {
    if (data[i] != kFormat2FrameSync0 || data[i + 1] != kFormat2FrameSync1) continue;
    Format2FrameHeader header;
    size_t length = 0;
    if (ParseFormat2FrameHeader(data + i, size - i, &header, &length) == Format2FrameStatus::kNotAFrame) {
      continue;
    }
    if (length <= size - i &&
        Crc32(data + i, length - kFormat2FrameCheckSize) != LoadU32Le(data + i + length - kFormat2FrameCheckSize)) {
      continue;
    }
    return i;
  }
  return size;
}

// frame_length is set even on failure: 0 for kNotAFrame, the bytes needed for kTruncated. The
// header is stored before the CRC-32 check.
Format2FrameStatus Format2FrameDecoder::Decode(const uint8_t* data, size_t size,
                                               Format2FrameHeader* header, size_t* frame_length,
                                               std::vector<int32_t>* samples) {
  Format2FrameHeader h;
  size_t length = 0;
  const Format2FrameStatus status = ParseFormat2FrameHeader(data, size, &h, &length);
  *frame_length = length;
  if (status != Format2FrameStatus::kOk) return status;
  *header = h;
  const size_t check_at = length - kFormat2FrameCheckSize;
  if (Crc32(data, check_at) != LoadU32Le(data + check_at)) return Format2FrameStatus::kDamaged;

  const int n = h.block_size;
  const int channels = h.channels;
  const int width = h.sample_bits;
  channel_.resize(static_cast<size_t>(channels) * n);
  residual_.resize(static_cast<size_t>(n));
  const size_t payload = check_at - kFormat2FrameHeaderSize;
  BitReader reader(data + kFormat2FrameHeaderSize, payload);
  // The channel count comes from one byte, so it is at most 255, and the at most 127 pairs fit
  // this array.
  uint8_t modes[128];
  for (int p = 0; p < channels / 2; ++p) modes[p] = static_cast<uint8_t>(reader.Get(kPairModeBits));
  for (int c = 0; c < channels; ++c) {
    const bool paired = c / 2 < channels / 2;
    const bool is_side = paired && IsSideChannel(static_cast<PairMode>(modes[c / 2]), c % 2);
    if (!ReadSubframe(&reader, n, is_side ? width + 1 : width, channel_.data() + static_cast<size_t>(c) * n,
                      residual_.data())) {
      return Format2FrameStatus::kDamaged;
    }
  }
  // The payload ends at the byte holding its last bit; the pad bits are zero.
  const uint64_t used = reader.BitPosition();
  // With a 10-byte payload, 75 used bits round up to 10 and pass, leaving 5 pad bits to check. 70
  // bits round to 9 and fail.
  if (reader.overrun() || (used + 7) / 8 != payload) return Format2FrameStatus::kDamaged;
  if (used % 8 != 0 && reader.Get(static_cast<int>(8 - used % 8)) != 0) return Format2FrameStatus::kDamaged;

  // Pair modes are undone only after every subframe is read, restoring each pair's two channels in
  // place.
  for (int p = 0; p < channels / 2; ++p) {
    int64_t* first = channel_.data() + static_cast<size_t>(2 * p) * n;
    UndoPairMode(static_cast<PairMode>(modes[p]), n, first, first + n);
  }
  // At 16 bits the range is -32768 to 32767; at 32 bits it is all of int32_t. So the cast below is
  // exact, and any other value marks the frame damaged.
  const int64_t high = (int64_t{1} << (width - 1)) - 1;
  const int64_t low = -(int64_t{1} << (width - 1));
  samples->resize(static_cast<size_t>(n) * channels);
  int32_t* out = samples->data();
  for (int c = 0; c < channels; ++c) {
    const int64_t* x = channel_.data() + static_cast<size_t>(c) * n;
    for (int i = 0; i < n; ++i) {
      if (x[i] < low || x[i] > high) return Format2FrameStatus::kDamaged;
      const int32_t v = static_cast<int32_t>(x[i]);
      out[static_cast<size_t>(i) * channels + c] =
          h.is_float ? static_cast<int32_t>(OrderedToFloatBits(v)) : v;
    }
  }
  return Format2FrameStatus::kOk;
}

}  // namespace ruvo
