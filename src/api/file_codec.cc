// Files in, files out, and every text on standard error: the engine reports
// events, the console listener prints them, and the result becomes 999 or -1
// with its message.
#include "api/file_codec.h"

#include <cstdio>

#include "api/console.h"
#include "api/console_listener.h"
#include "api/paths.h"
#include "driver/wav_transcode.h"
#include "format/byte_sink.h"
#include "format/byte_source.h"
#include "platform/allocation.h"

namespace ruvo {
namespace {

using Transcode = EngineResult (*)(ByteSource*, ByteSink*, EngineListener*, SimdLevel);

// Opens the pair, runs the conversion between them and reports its end. The
// output's stdio buffer is 64 KiB, owned by this call, so that writing costs
// a system call per 64 KiB; the input is read in 64 KiB pieces by its source.
int RunOnFiles(Side side, const wchar_t* input_path, const wchar_t* output_path,
               Transcode transcode, SimdLevel level) {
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
    ConsoleListener listener(side, stderr);
    if (source != nullptr && sink != nullptr) {
      result = transcode(source.get(), sink.get(), &listener, level);
    }
  }
  CloseFilePair(&files);  // before the buffer it writes through goes
  if (result == EngineResult::kOk) return 999;
  PrintFailure(result, stderr);
  return -1;
}

}  // namespace

int EncodeFile(const wchar_t* wav_path, const wchar_t* ruvo_path, SimdLevel level) {
  const Transcode encode = [](ByteSource* wav, ByteSink* out, EngineListener* listener,
                             SimdLevel kernels) {
    WavEncodeOptions options;
    options.simd_level = kernels;
    return EncodeWav(wav, out, listener, options);
  };
  return RunOnFiles(Side::kEncoder, wav_path, ruvo_path, encode, level);
}

int DecodeFile(const wchar_t* ruvo_path, const wchar_t* wav_path, SimdLevel level) {
  // The canonical 44-byte header, whose sizes saturate beyond 4 GiB.
  const Transcode decode = [](ByteSource* input, ByteSink* wav, EngineListener* listener,
                             SimdLevel kernels) {
    WavDecodeOptions options(WavLayout::kCanonical);
    options.simd_level = kernels;
    return DecodeToWav(input, wav, listener, options);
  };
  return RunOnFiles(Side::kDecoder, ruvo_path, wav_path, decode, level);
}

}  // namespace ruvo
