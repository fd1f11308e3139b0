/*
 * Lets raw 16-bit PCM pass through the library's WAV paths by making a 44-byte WAV header.
 * RawInputSource's Read gives out that header first, then the input bytes it read ahead, then the
 * rest of the input. RawOutputSink's Write drops the first 44 bytes the library writes, across
 * however many calls they arrive in, and forwards everything after them.
 */
#include "raw_pcm.h"

#include <cstring>

namespace ruvo {
namespace cli {
namespace {

// Little-endian byte order, low byte first.
void PutU16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value) {
  PutU16(at, value & 0xFFFFu);
  PutU16(at + 2, value >> 16);
}

}  // namespace

void MakePlainWavHeader(uint32_t rate, unsigned channels, uint32_t data_size,
                        uint8_t header[kPlainWavHeaderBytes]) {
  const uint32_t block_align = 2 * channels;
  uint8_t* h = header;
  std::memcpy(h, "RIFF", 4);
  // The RIFF size is the data size plus the 36 header bytes after the RIFF size field; the unknown
  // marker is kept as it is rather than wrapped.
  PutU32(h + 4, data_size == 0xFFFFFFFFu ? data_size : data_size + 36);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutU32(h + 16, 16);
  PutU16(h + 20, 1);  // integer PCM
  PutU16(h + 22, channels);
  PutU32(h + 24, rate);
  // This is the byte rate: 8000 Hz stereo gives a block_align of 4 and 32000 bytes per second.
  PutU32(h + 28, rate * block_align);
  PutU16(h + 32, block_align);
  PutU16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  PutU32(h + 40, data_size);
}

RawInputSource::RawInputSource(InputFile* input, uint32_t rate, unsigned channels)
    : input_(input) {
  // A length the 32-bit sizes cannot state is read to the end as unknown.
  const uint64_t bytes = input->is_regular() ? input->size() : 0xFFFFFFFFu;
  // A regular 100-byte file declares 100; a pipe, or a file too large for 32 bits, declares
  // 0xFFFFFFFF.
  const uint32_t data_size = bytes <= 0xFFFFFFFFu - 36 ? static_cast<uint32_t>(bytes)
                                                       : 0xFFFFFFFFu;
  MakePlainWavHeader(rate, channels, data_size, header_);
  // Loops because ReadBytes may return short counts; an input shorter than 12 bytes leaves
  // lead_size_ below sizeof(lead_).
  while (lead_size_ < sizeof(lead_)) {
    const size_t got = input->ReadBytes(lead_ + lead_size_, sizeof(lead_) - lead_size_);
    // A read failure is only recorded here; Read reports it once the lead bytes have been given
    // out.
    if (got == RUVO_READ_ERROR) lead_failed_ = true;
    if (got == 0 || got == RUVO_READ_ERROR) break;
    lead_size_ += got;
  }
  // The callback is created last, after the header and lead are in place.
  source_ = ruvo_source_callback(&RawInputSource::Read, this);
}

bool RawInputSource::begins_as_wav() const {
  // Needs all 12 lead bytes; the size field in bytes 4 to 7 is not checked.
  return lead_size_ == sizeof(lead_) && std::memcmp(lead_, "RIFF", 4) == 0 &&
         std::memcmp(lead_ + 8, "WAVE", 4) == 0;
}

size_t RawInputSource::Read(void* user, void* buffer, size_t size) {
  RawInputSource* self = static_cast<RawInputSource*>(user);
  // Each call returns data from only one of header, lead or input, so a caller must accept short
  // reads.
  if (self->header_given_ < kPlainWavHeaderBytes) {
    size_t take = kPlainWavHeaderBytes - self->header_given_;
    if (take > size) take = size;
    std::memcpy(buffer, self->header_ + self->header_given_, take);
    self->header_given_ += take;
    return take;
  }
  if (self->lead_given_ < self->lead_size_) {
    size_t take = self->lead_size_ - self->lead_given_;
    if (take > size) take = size;
    std::memcpy(buffer, self->lead_ + self->lead_given_, take);
    self->lead_given_ += take;
    return take;
  }
  if (self->lead_failed_) return RUVO_READ_ERROR;
  return self->input_->ReadBytes(buffer, size);
}

RawOutputSink::RawOutputSink(OutputWriter* writer)
    : writer_(writer), sink_(ruvo_sink_callback(&RawOutputSink::Write, this)) {}

int RawOutputSink::Write(void* user, const void* data, size_t size) {
  RawOutputSink* self = static_cast<RawOutputSink*>(user);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // When the header arrives split, for example as 40 then 10 bytes, the second call drops 4 bytes
  // and passes on 6.
  if (self->header_dropped_ < kPlainWavHeaderBytes) {
    size_t drop = kPlainWavHeaderBytes - self->header_dropped_;
    if (drop > size) drop = size;
    self->header_dropped_ += drop;
    bytes += drop;
    size -= drop;
  }
  // Returns 0 on success and 1 when the writer fails; a write that was all header succeeds without
  // calling the writer.
  return size == 0 || self->writer_->Write(bytes, size) ? 0 : 1;
}

}  // namespace cli
}  // namespace ruvo
