// The decoder: reads a compressed stream in one pass and writes a WAV file with
// the canonical 44-byte header, listing the stream's properties and metadata,
// drawing a progress bar and ending with statistics.
#include "driver/decoder.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "api/console.h"
#include "api/paths.h"
#include "codec/limits.h"
#include "driver/channel_decoder.h"
#include "format/ape_tag.h"
#include "format/stream.h"
#include "format/wav_header.h"

namespace ruvo {
namespace {

// Stdio buffers for the call's two files: with 64 KiB each, reading and
// writing cost a system call per 64 KiB instead of one per 4 KiB. Static like
// the codec's work arrays (one decode runs at a time); the files are closed
// before the call returns, so the buffers are never in use after it.
constexpr size_t kFileBufferSize = 64 * 1024;
char g_input_buffer[kFileBufferSize];
char g_output_buffer[kFileBufferSize];

// Before the first read or write of either file.
void UseLargeFileBuffers(FILE* input, FILE* output) {
  std::setvbuf(input, g_input_buffer, _IOFBF, kFileBufferSize);
  std::setvbuf(output, g_output_buffer, _IOFBF, kFileBufferSize);
}

// What one call holds; released in this order on every path: the frame buffer,
// both files, the tag items, then the metadata block the items point into.
struct DecodeCall {
  FilePair files;
  ApeTagWriter writer{};
  ApeTagKeyTable keys{};
  ApeTagHeader tag_header{};
  ApeTagItemList items{};
  std::unique_ptr<uint8_t[]> metadata_block;
  std::unique_ptr<int16_t[]> pcm;

  ~DecodeCall() {
    pcm.reset();
    CloseFilePair(&files);
    ReleaseApeTag(&writer, &items);
    metadata_block.reset();
  }
};

// Header values a WAV file can be written for; anything else is a damaged or
// foreign stream.
bool IsUsableHeader(const StreamHeader& header) {
  return header.channel_count >= 1 && header.bits_per_sample == 16 && header.sample_rate > 0;
}

void WriteFrame(FILE* output, int16_t* pcm, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = static_cast<uint16_t>(pcm[i]);
    pcm[i] = static_cast<int16_t>(static_cast<uint16_t>((v >> 8) | (v << 8)));
  }
#endif
  std::fwrite(pcm, 2, count, output);
}

// Decodes the frame behind a matched sync word into pcm. kDamaged when a block
// is, or when the blocks of the frame disagree on their sample count.
ReadResult DecodeFrame(FILE* input, int16_t* pcm, uint32_t channel_count,
                       uint16_t* samples_per_channel) {
  for (uint32_t channel = 0; channel < channel_count; ++channel) {
    uint16_t count = 0;
    if (DecodeChannelBlock(input, pcm, channel_count, channel, &count) != ReadResult::kOk) {
      return ReadResult::kDamaged;
    }
    if (channel > 0 && count != *samples_per_channel) return ReadResult::kDamaged;
    *samples_per_channel = count;
  }
  return ReadResult::kOk;
}

}  // namespace

int DecodeFile(const wchar_t* ruvo_path, const wchar_t* wav_path) {
  PrintBanner(Side::kDecoder);
  DecodeCall call;
  if (!OpenFilePair(ruvo_path, wav_path, &call.files)) return -1;
  FILE* input = call.files.input;
  FILE* output = call.files.output;
  UseLargeFileBuffers(input, output);
  if (!ReadStreamMagic(input)) {
    PrintMessage(Message::kNotRuvo);
    return -1;
  }
  InitApeTag(&call.writer);
  BuildApeTagKeys(&call.writer, &call.keys);
  InitApeTagHeader(&call.writer, &call.tag_header);
  InitApeTagItemList(&call.writer, &call.items);

  // A stream whose header or metadata block cannot be used leaves the WAV file
  // empty, as a file that is no stream at all does.
  StreamHeader header{};
  bool has_metadata = false;
  uint32_t block_size = 0;
  if (ReadStreamHeader(input, &header) != ReadResult::kOk || !IsUsableHeader(header) ||
      ReadMetadataBlock(input, &has_metadata, &call.metadata_block, &block_size) !=
          ReadResult::kOk) {
    PrintMessage(Message::kCorruptStream);
    return -1;
  }
  if (has_metadata) {
    // A rejected tag leaves the list empty: the heading stands alone.
    ParseApeTag(&call.writer, call.metadata_block.get(), block_size, &call.tag_header,
                &call.items);
  }

  PrintStreamInformation(Side::kDecoder, header.sample_rate, header.bits_per_sample,
                         header.channel_count);
  if (has_metadata) {
    ListApeTag(&call.writer, &call.items);
  } else {
    PrintNoMetadata();
  }
  WavHeader wav_header;
  BuildWavHeader(&wav_header, header.channel_count, header.sample_rate, header.bits_per_sample);
  WriteWavHeader(output, wav_header);

  const uint32_t channel_count = header.channel_count;
  call.pcm.reset(new (std::nothrow) int16_t[static_cast<size_t>(channel_count) * kFrameLength]());
  if (call.pcm == nullptr) {
    PrintMessage(Message::kOutOfMemory);
    PatchWavSizes(output);
    return -1;
  }

  int32_t frames = 0;
  bool damaged = false;
  if (!std::feof(input)) {
    while (ReadFrameSync(input) == ReadResult::kOk) {
      ++frames;
      uint16_t samples_per_channel = 0;
      if (DecodeFrame(input, call.pcm.get(), channel_count, &samples_per_channel) !=
          ReadResult::kOk) {
        damaged = true;
        break;
      }
      WriteFrame(output, call.pcm.get(), static_cast<size_t>(channel_count) * samples_per_channel);
      DrawProgressBar(frames, header.estimated_frame_count);
      if (std::feof(input)) break;
    }
  }
  PrintProgressEnd();

  // Every complete frame before damage stays in the WAV file, and its sizes are
  // patched so that it is a valid file.
  PatchWavSizes(output);
  if (damaged) {
    PrintMessage(Message::kCorruptStream);
    return -1;
  }
  if (std::fflush(output) != 0 || std::ferror(output)) {
    PrintMessage(Message::kWriteFailed);
    return -1;
  }
  PrintStatistics(Side::kDecoder, frames, header.sample_rate, 0.0, 0);
  return 999;
}

}  // namespace ruvo
