// Format 2 streams in memory, written in one pass and read in one pass with
// resync: a frame is taken when its checks hold and its first sample follows
// on from the samples so far; anything else is damage, skipped up to the
// next sound frame, and the samples it stood for become silence.
#include "driver/format2_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/byte_io.h"
#include "format/format2_frame.h"
#include "format/format2_header.h"
#include "format/integrity_trailer.h"

namespace ruvo {
namespace {

constexpr uint8_t kMetadataSync[4] = {0xFF, 0x00, 0x55, 0xAA};
constexpr uint16_t kDefaultBlockSize = 4096;
constexpr uint64_t kSmallestFrame = kFormat2FrameHeaderSize + kFormat2FrameCheckSize + 1;

bool AtTrailer(const uint8_t* data, size_t size) {
  return size >= sizeof kTrailerMagic && std::memcmp(data, kTrailerMagic, sizeof kTrailerMagic) == 0;
}

}  // namespace

uint16_t Format2BlockSize(Format2Level /*level*/, int channels) {
  const uint64_t limit = kFormat2MaxFrameSamples / static_cast<uint64_t>(channels);
  return static_cast<uint16_t>(std::min<uint64_t>(kDefaultBlockSize, limit));
}

void WriteFormat2Stream(Format2StreamHeader header, const int32_t* samples, uint64_t sample_frames,
                        Format2Level level, const std::vector<uint8_t>& metadata_block,
                        std::vector<uint8_t>* out, Format2FrameStatistics* statistics) {
  header.block_size = Format2BlockSize(level, header.channels);
  header.total_samples = sample_frames;
  const size_t start = out->size();
  out->resize(start + kFormat2HeaderSize);
  StoreFormat2StreamHeader(header, out->data() + start);
  out->insert(out->end(), metadata_block.begin(), metadata_block.end());

  const Format2CodingSettings settings = Format2SettingsForLevel(level);
  Format2FrameEncoder encoder;
  Format2FrameStatistics total;
  for (uint64_t first = 0; first < sample_frames; first += header.block_size) {
    Format2FrameHeader frame;
    frame.first_sample = first;
    frame.block_size = static_cast<uint16_t>(std::min<uint64_t>(header.block_size, sample_frames - first));
    frame.channels = header.channels;
    frame.sample_bits = header.sample_bits;
    frame.is_float = header.is_float;
    encoder.Encode(frame, samples + first * header.channels, settings, out);
    const Format2FrameStatistics& s = encoder.statistics();
    for (int m = 0; m < 4; ++m) total.pair_mode_count[m] += s.pair_mode_count[m];
    total.lpc_order_sum += s.lpc_order_sum;
    total.lpc_subframes += s.lpc_subframes;
  }
  if (statistics != nullptr) *statistics = total;
}

bool ReadFormat2Stream(const uint8_t* data, size_t size, Format2StreamHeader* header,
                       const Format2SampleSink& sink, Format2ReadReport* report) {
  *report = Format2ReadReport();
  size_t at = 0;
  if (!ParseFormat2StreamHeader(data, size, header, &at)) return false;
  const int channels = header->channels;
  if (size - at >= 8 && std::memcmp(data + at, kMetadataSync, 4) == 0) {
    const uint64_t block = LoadU32Le(data + at + 4);
    at = static_cast<size_t>(std::min<uint64_t>(size, at + 8 + block));
  }

  Format2FrameDecoder decoder;
  std::vector<int32_t> frame_samples;
  uint64_t decoded = 0;  // samples per channel so far, concealed ones included
  while (at < size && !AtTrailer(data + at, size - at)) {
    Format2FrameHeader frame;
    size_t length = 0;
    const Format2FrameStatus status = decoder.Decode(data + at, size - at, &frame, &length, &frame_samples);
    if (status == Format2FrameStatus::kOk && frame.first_sample == decoded && frame.channels == channels &&
        frame.sample_bits == header->sample_bits && frame.is_float == header->is_float &&
        frame.block_size <= header->block_size) {
      sink.take(sink.user, frame_samples.data(), frame_samples.size());
      decoded += frame.block_size;
      ++report->frames;
      at += length;
      continue;
    }
    if (report->damaged_regions++ == 0) report->first_damaged_sample = decoded;
    // Resync: the next sound frame of this stream that lies ahead.
    size_t next = at + 1;
    for (;;) {
      next = FindFormat2Frame(data, size, next);
      if (next >= size) break;
      Format2FrameHeader ahead;
      size_t ahead_length = 0;
      ParseFormat2FrameHeader(data + next, size - next, &ahead, &ahead_length);
      // The skipped bytes held whole frames of at least the smallest frame's
      // length each, so a frame placed further ahead than they could reach
      // belongs to no place in this stream.
      const uint64_t reach = ((next - at) / kSmallestFrame + 1) * uint64_t{header->block_size};
      if (ahead.first_sample >= decoded && ahead.channels == channels &&
          ahead.first_sample - decoded <= reach) {
        const uint64_t gap = ahead.first_sample - decoded;
        // In pieces of at most a block, so no count overflows a size_t.
        for (uint64_t left = gap; left > 0;) {
          const uint64_t piece = std::min<uint64_t>(left, header->block_size);
          sink.take(sink.user, nullptr, static_cast<size_t>(piece) * channels);
          left -= piece;
        }
        report->concealed_samples += gap;
        decoded += gap;
        break;
      }
      ++next;
    }
    at = next;
  }
  report->end_offset = at;
  report->short_of_header = header->total_samples != kFormat2UnknownLength && decoded < header->total_samples;
  return true;
}

bool ReadFormat2Stream(const uint8_t* data, size_t size, Format2StreamHeader* header,
                       std::vector<int32_t>* samples, Format2ReadReport* report) {
  samples->clear();
  const Format2SampleSink sink = {samples, [](void* user, const int32_t* s, size_t count) {
                                    auto* out = static_cast<std::vector<int32_t>*>(user);
                                    if (s == nullptr) {
                                      out->insert(out->end(), count, 0);
                                    } else {
                                      out->insert(out->end(), s, s + count);
                                    }
                                  }};
  return ReadFormat2Stream(data, size, header, sink, report);
}

}  // namespace ruvo
