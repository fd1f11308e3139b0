// A format 2 frame: a 17-byte header (sync word, length, first sample,
// block size, channels, sample form, CRC-8), the channel pairs' modes and one
// subframe per channel, and a CRC-32 of everything before it. A reader can
// find, check and place a frame without anything else from the stream.
#ifndef RUVO_FORMAT_FORMAT2_FRAME_H_
#define RUVO_FORMAT_FORMAT2_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/channel_pairs.h"
#include "codec/subframe_coder.h"

namespace ruvo {

constexpr uint8_t kFormat2FrameSync0 = 0xF2;
constexpr uint8_t kFormat2FrameSync1 = 0xA5;
constexpr size_t kFormat2FrameHeaderSize = 17;
constexpr size_t kFormat2FrameCheckSize = 4;
constexpr int kFormat2MaxBlockSize = 65535;
constexpr uint64_t kFormat2MaxFirstSample = (uint64_t{1} << 48) - 1;
constexpr uint8_t kFormat2FloatFlag = 0x80;  // in the sample form byte
// Samples of all channels in one frame: bounds a reader's work memory.
constexpr uint64_t kFormat2MaxFrameSamples = uint64_t{1} << 20;

struct Format2FrameHeader {
  uint64_t first_sample = 0;  // samples per channel before this frame, 0..2^48-1
  uint16_t block_size = 0;    // samples per channel in this frame, 1..65535
  uint8_t channels = 0;       // 1..255
  uint8_t sample_bits = 0;    // 4..32 (32 for float)
  bool is_float = false;      // samples are IEEE single-precision bit patterns
};

// The largest frame a reader accepts for a header: every subframe verbatim
// with a side channel's extra bit, plus the fields around them.
uint64_t Format2MaxFrameLength(const Format2FrameHeader& header);

// The encoder's search at the three levels.
struct Format2CodingSettings {
  SubframeSearch search;
  // How the encoder compares the four codings of a channel pair.
  enum class PairChoice {
    kRough,        // sums of second differences
    kLpcEstimate,  // the LPC recursion's error energies
    kExact,        // every coding priced in exact bits
  };
  PairChoice pair_choice = PairChoice::kExact;
};
enum class Format2Level { kFast, kDefault, kBest };
Format2CodingSettings Format2SettingsForLevel(Format2Level level);

// What the encoder chose in its last frame, for reports and benchmarks.
struct Format2FrameStatistics {
  int pair_mode_count[4] = {0, 0, 0, 0};
  int lpc_order_sum = 0;
  int lpc_subframes = 0;
};

class Format2FrameEncoder {
 public:
  // Appends one frame of header.block_size samples per channel, interleaved
  // in `samples` (float bit patterns when header.is_float), to *out.
  // REQUIRES: every sample fits header.sample_bits; a valid header.
  void Encode(const Format2FrameHeader& header, const int32_t* samples,
              const Format2CodingSettings& settings, std::vector<uint8_t>* out);

  const Format2FrameStatistics& statistics() const { return statistics_; }

 private:
  std::vector<int64_t> channel_;  // channels × block size, plus side and mid of a pair
  SubframeChoice choice_[4];
  Format2FrameStatistics statistics_;
};

enum class Format2FrameStatus {
  kOk,
  kNotAFrame,  // no sync word, or the header's CRC-8 or fields fail
  kTruncated,  // the header is sound but the frame runs past the bytes given
  kDamaged,    // the frame's CRC-32 fails or its contents are impossible
};

// Reads and checks the header at data[0..size-1]; on kOk or kTruncated,
// *header and *frame_length (the whole frame's bytes) are set.
Format2FrameStatus ParseFormat2FrameHeader(const uint8_t* data, size_t size,
                                           Format2FrameHeader* header, size_t* frame_length);

// The offset of the first frame whose header checks hold at or after `from`,
// or `size` when there is none: where a reader resyncs after damage.
size_t FindFormat2Frame(const uint8_t* data, size_t size, size_t from);

class Format2FrameDecoder {
 public:
  // Decodes the frame at data[0..]. On kOk, *samples holds block_size ×
  // channels interleaved samples (float bit patterns for float frames).
  Format2FrameStatus Decode(const uint8_t* data, size_t size, Format2FrameHeader* header,
                            size_t* frame_length, std::vector<int32_t>* samples);

 private:
  std::vector<int64_t> channel_;
  std::vector<int64_t> residual_;
};

}  // namespace ruvo

#endif  // RUVO_FORMAT_FORMAT2_FRAME_H_
