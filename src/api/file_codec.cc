// Files in, files out, and every text on standard error: the engine reports
// events, the console listener prints them, and the result becomes 999 or -1
// with its message.
#include "api/file_codec.h"

#include <cstdio>

#include "api/console.h"
#include "api/paths.h"
#include "driver/statistics.h"
#include "driver/wav_transcode.h"
#include "format/byte_sink.h"
#include "format/byte_source.h"
#include "platform/allocation.h"

namespace ruvo {
namespace {

// Prints what the engine reports, as the console always has.
class ConsoleListener final : public EngineListener {
 public:
  explicit ConsoleListener(Side side) : side_(side) {}
  void OnWavAccepted() override { PrintMessage(Message::kWavDetected); }
  void OnStreamProperties(int32_t sample_rate, int16_t bits_per_sample,
                          int channel_count) override {
    PrintStreamInformation(side_, sample_rate, bits_per_sample, channel_count);
  }
  void OnWavMetadata(const InfoMetadata& metadata, bool has_info_chunk) override {
    PrintMetadata(metadata, has_info_chunk);
  }
  void OnTagLine(TagLine line, const uint8_t* text, uint32_t length) override {
    PrintTagLine(line, text, length);
  }
  void OnNoMetadata() override { PrintNoMetadata(); }
  void OnProgress(int32_t frames_done, uint32_t estimated_frame_count) override {
    DrawProgressBar(frames_done, estimated_frame_count);
  }
  void OnFramesEnd() override { PrintProgressEnd(); }
  void OnEncodeStatistics(int32_t frames, int32_t sample_rate, uint64_t input_bytes,
                          uint64_t output_bytes) override {
    const int32_t seconds = DurationSeconds(frames, sample_rate);
    const int64_t output_size = static_cast<int64_t>(output_bytes);
    PrintStatistics(side_, frames, sample_rate,
                    CompressionRatio(static_cast<int64_t>(input_bytes), output_size),
                    BitrateKbps(output_size, seconds));
  }
  void OnDecodeStatistics(int32_t frames, int32_t sample_rate) override {
    PrintStatistics(side_, frames, sample_rate, 0.0, 0);
  }

 private:
  Side side_;
};

// The message that ends a failed call; the read error of an input has none.
void PrintFailure(EngineResult result) {
  switch (result) {
    case EngineResult::kNoRiff: PrintMessage(Message::kNoRiff); break;
    case EngineResult::kNoWave: PrintMessage(Message::kNoWave); break;
    case EngineResult::kNoFormat: PrintMessage(Message::kNoFormat); break;
    case EngineResult::kNotPcm: PrintMessage(Message::kNotPcm); break;
    case EngineResult::kNot16Bits: PrintMessage(Message::kOnly16Bits); break;
    case EngineResult::kBadChannelCount: PrintMessage(Message::kBadChannelCount); break;
    case EngineResult::kBadSampleRate: PrintMessage(Message::kBadSampleRate); break;
    case EngineResult::kNoDataChunk: PrintMessage(Message::kNoDataChunk); break;
    case EngineResult::kNotRuvo: PrintMessage(Message::kNotRuvo); break;
    case EngineResult::kCorruptStream: PrintMessage(Message::kCorruptStream); break;
    case EngineResult::kOutOfMemory: PrintMessage(Message::kOutOfMemory); break;
    case EngineResult::kWriteFailed: PrintMessage(Message::kWriteFailed); break;
    case EngineResult::kOk:
    case EngineResult::kEndOfStream:
    case EngineResult::kReadFailed:
    case EngineResult::kInvalidArgument: break;
  }
}

using Transcode = EngineResult (*)(ByteSource*, ByteSink*, EngineListener*);

// Opens the pair, runs the conversion between them and reports its end. The
// output's stdio buffer is 64 KiB, owned by this call, so that writing costs
// a system call per 64 KiB; the input is read in 64 KiB pieces by its source.
int RunOnFiles(Side side, const wchar_t* input_path, const wchar_t* output_path,
               Transcode transcode) {
  PrintBanner(side);
  FilePair files;
  if (!OpenFilePair(input_path, output_path, &files)) return -1;
  constexpr size_t kOutputBufferSize = 64 * 1024;
  OwnedArray<char> output_buffer = AllocateArray<char>(kOutputBufferSize);
  if (output_buffer != nullptr) {
    std::setvbuf(files.output, output_buffer.get(), _IOFBF, kOutputBufferSize);
  }
  EngineResult result = EngineResult::kOutOfMemory;
  {
    Owned<ByteSource> source = NewFileSource(files.input);
    // An existing output keeps its bytes until the result's first byte.
    Owned<ByteSink> sink = NewFileSink(files.output, FileSinkStart::kTruncateAtFirstWrite);
    ConsoleListener listener(side);
    if (source != nullptr && sink != nullptr) {
      result = transcode(source.get(), sink.get(), &listener);
    }
  }
  CloseFilePair(&files);  // before the buffer it writes through goes
  if (result == EngineResult::kOk) return 999;
  PrintFailure(result);
  return -1;
}

}  // namespace

int EncodeFile(const wchar_t* wav_path, const wchar_t* ruvo_path) {
  return RunOnFiles(Side::kEncoder, wav_path, ruvo_path,
                    [](ByteSource* wav, ByteSink* out, EngineListener* listener) {
                      return EncodeWav(wav, out, listener);
                    });
}

int DecodeFile(const wchar_t* ruvo_path, const wchar_t* wav_path) {
  // The canonical 44-byte header, whose sizes saturate beyond 4 GiB.
  const Transcode decode = [](ByteSource* input, ByteSink* wav, EngineListener* listener) {
    return DecodeToWav(input, wav, listener, WavLayout::kCanonical);
  };
  return RunOnFiles(Side::kDecoder, ruvo_path, wav_path, decode);
}

}  // namespace ruvo
