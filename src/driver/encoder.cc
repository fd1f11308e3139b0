// The encoder: reads a 16-bit PCM WAV file frame by frame and writes the
// compressed stream, printing the verdict on the WAV file, the stream's
// properties, a progress bar and the closing statistics.
#include "driver/encoder.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "api/console.h"
#include "api/paths.h"
#include "codec/limits.h"
#include "driver/channel_encoder.h"
#include "driver/statistics.h"
#include "format/ape_tag.h"
#include "format/stream.h"
#include "format/wav_reader.h"

namespace ruvo {
namespace {

// Stdio buffers for the call's two files: with 64 KiB each, reading and
// writing cost a system call per 64 KiB instead of one per 4 KiB. Static like
// the codec's work arrays (one encode runs at a time); the files are closed
// before the call returns, so the buffers are never in use after it.
constexpr size_t kFileBufferSize = 64 * 1024;
char g_input_buffer[kFileBufferSize];
char g_output_buffer[kFileBufferSize];

// Before the first read or write of either file.
void UseLargeFileBuffers(FILE* input, FILE* output) {
  std::setvbuf(input, g_input_buffer, _IOFBF, kFileBufferSize);
  std::setvbuf(output, g_output_buffer, _IOFBF, kFileBufferSize);
}

// Everything the WAV header check can end the call with, in the order checked.
bool CheckWavHeader(WavHeaderResult result, const WavFormat& format, const WavData& data) {
  switch (result) {
    case WavNoRiff: PrintMessage(Message::kNoRiff); return false;
    case WavNoWave: PrintMessage(Message::kNoWave); return false;
    case WavNoFormat: PrintMessage(Message::kNoFormat); return false;
    case WavNotPcm: PrintMessage(Message::kNotPcm); return false;
    case WavPcm:
    case WavPcmWithInfo: break;
  }
  PrintMessage(Message::kWavDetected);
  Message refusal = Message::kWavDetected;
  if (format.bits_per_sample != 16) {
    refusal = Message::kOnly16Bits;
  } else if (format.channel_count < 1 || format.channel_count > kMaxChannels) {
    // The stream holds 8 bits of channel count, and 0 channels would divide by zero.
    refusal = Message::kBadChannelCount;
  } else if (format.sample_rate <= 0) {
    refusal = Message::kBadSampleRate;
  } else if (!data.data_found) {
    refusal = Message::kNoDataChunk;
  }
  if (refusal == Message::kWavDetected) return true;
  PrintMessage(refusal);
  return false;
}

int64_t FileSize(FILE* file) {
  std::fseek(file, 0, SEEK_END);
  return static_cast<int64_t>(ftello(file));
}

// Reads up to `request` samples of the data chunk into pcm. Sets *end_reached
// when fewer arrive, which is when the data (or the file) has ended: a read
// that ends exactly at the end of the data does not set it, so the next frame
// is written empty, as a stream reader expects after a whole last frame.
size_t ReadSamples(FILE* input, int16_t* pcm, size_t request, uint64_t* remaining_bytes,
                   bool* end_reached) {
  const uint64_t available = *remaining_bytes / 2;
  const size_t want = available < request ? static_cast<size_t>(available) : request;
  const size_t got = std::fread(pcm, 2, want, input);
  *remaining_bytes -= static_cast<uint64_t>(got) * 2;
  if (got < request) *end_reached = true;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (size_t i = 0; i < got; ++i) {
    const uint16_t v = static_cast<uint16_t>(pcm[i]);
    pcm[i] = static_cast<int16_t>(static_cast<uint16_t>((v >> 8) | (v << 8)));
  }
#endif
  return got;
}

// What one call holds; released in this order on every path: the frame
// buffer, the metadata texts, the tag items (which point into the texts and
// the key table), then both files.
struct EncodeCall {
  FilePair files;
  InfoMetadata metadata{};
  ApeTagWriter writer{};
  ApeTagKeyTable keys{};
  ApeTagHeader tag_header{};
  ApeTagItemList items{};
  std::unique_ptr<int16_t[]> pcm;

  ~EncodeCall() {
    pcm.reset();
    ReleaseInfoMetadata(&metadata);
    ReleaseApeTag(&writer, &items);
    CloseFilePair(&files);
  }
};

}  // namespace

int EncodeFile(const wchar_t* wav_path, const wchar_t* ruvo_path) {
  PrintBanner(Side::kEncoder);
  EncodeCall call;
  if (!OpenFilePair(wav_path, ruvo_path, &call.files)) return -1;
  FILE* input = call.files.input;
  FILE* output = call.files.output;
  UseLargeFileBuffers(input, output);

  ClearInfoMetadata(&call.metadata);
  InitApeTag(&call.writer);
  BuildApeTagKeys(&call.writer, &call.keys);
  InitApeTagHeader(&call.writer, &call.tag_header);
  InitApeTagItemList(&call.writer, &call.items);

  WavFormat format{};
  WavData data{};
  const WavHeaderResult result = ParseWavHeader(input, &format, &data, &call.metadata);
  if (!CheckWavHeader(result, format, data)) return -1;

  PrintStreamInformation(Side::kEncoder, format.sample_rate, format.bits_per_sample,
                         format.channel_count);
  PrintMetadata(call.metadata, result == WavPcmWithInfo);
  bool has_tag = false;
  if (result == WavPcmWithInfo) {
    has_tag = AddApeTagItems(&call.writer, &call.metadata, &call.items, &call.keys) ==
              kApeTagItemsAdded;
    ComputeApeTagHeader(&call.writer, &call.tag_header, &call.items);
  }

  const uint32_t channel_count = static_cast<uint32_t>(format.channel_count);
  const StreamHeader header = {format.sample_rate, format.bits_per_sample,
                               static_cast<uint8_t>(channel_count),
                               EstimateFrameCount(data.data_size, channel_count)};
  WriteStreamHeader(output, header);
  if (has_tag) {
    WriteMetadataBlockStart(output, call.tag_header.size + kApeTagHeaderSize);
    WriteApeTag(&call.writer, output, std::ftell(output), &call.tag_header, &call.items);
  }

  // The only per-call sample buffer: one frame, reused for every frame.
  const size_t frame_samples = static_cast<size_t>(channel_count) * kFrameLength;
  call.pcm.reset(new (std::nothrow) int16_t[frame_samples]);
  if (call.pcm == nullptr) {
    PrintMessage(Message::kOutOfMemory);
    return -1;
  }

  int32_t frames_written = 0;
  uint64_t remaining_bytes = data.data_bytes;
  bool end_reached = false;
  while (!end_reached) {
    const size_t got =
        ReadSamples(input, call.pcm.get(), frame_samples, &remaining_bytes, &end_reached);
    // An incomplete last group of samples (fewer than one per channel) is dropped.
    const uint16_t samples_per_channel = static_cast<uint16_t>(got / channel_count);
    WriteFrameSync(output);
    ++frames_written;
    for (uint32_t channel = 0; channel < channel_count; ++channel) {
      EncodeChannelBlock(output, call.pcm.get(), channel_count, channel, samples_per_channel);
    }
    DrawProgressBar(frames_written, header.estimated_frame_count);
  }
  PrintProgressEnd();

  // A stream that could not be written whole (a full disk) is a failure, not 999.
  if (std::fflush(output) != 0 || std::ferror(output)) {
    PrintMessage(Message::kWriteFailed);
    return -1;
  }
  const int32_t seconds = DurationSeconds(frames_written, format.sample_rate);
  const int64_t input_size = FileSize(input);
  const int64_t output_size = FileSize(output);
  PrintStatistics(Side::kEncoder, frames_written, format.sample_rate,
                  CompressionRatio(input_size, output_size), BitrateKbps(output_size, seconds));
  return 999;
}

}  // namespace ruvo
