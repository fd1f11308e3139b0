// ruvo_file MODE INPUT OUTPUT: one encode or decode through the same code as
// the library's entry points, for the comparison script. encode and decode
// print what the file functions print. The engine's WAV conversions print
// nothing: encode-best (the search encoder), encode-trailer (the default
// encoder with the integrity trailer), encode-engine (without it, the bytes of
// encode), decode-verify (checking the trailer or the header's estimate) and
// decode-engine (without checking, as decode). Each exits 0 on success.
#include <cstdio>
#include <cstring>
#include <string>

#include "api/file_codec.h"
#include "driver/stream_encoder.h"
#include "driver/wav_transcode.h"
#include "format/byte_sink.h"
#include "format/byte_source.h"

namespace {

// The script passes plain ASCII paths; each byte becomes one wide character.
std::wstring Widen(const char* path) {
  std::wstring wide;
  for (const char* p = path; *p != '\0'; ++p) wide.push_back(static_cast<unsigned char>(*p));
  return wide;
}

// Opens input and output and runs one of the engine's conversions on them.
template <typename Convert>
bool ThroughFiles(const char* input, const char* output, Convert convert) {
  FILE* in = std::fopen(input, "rb");
  FILE* out = in == nullptr ? nullptr : std::fopen(output, "wb");
  bool ok = false;
  if (out != nullptr) {
    ruvo::Owned<ruvo::ByteSource> source = ruvo::NewFileSource(in);
    ruvo::Owned<ruvo::ByteSink> sink = ruvo::NewFileSink(out);
    ok = source != nullptr && sink != nullptr &&
         convert(source.get(), sink.get()) == ruvo::EngineResult::kOk;
  }
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  if (in != nullptr) std::fclose(in);
  return ok;
}

bool RunEngine(const std::string& mode, const char* input, const char* output) {
  if (mode.compare(0, 7, "encode-") == 0) {
    ruvo::WavEncodeOptions options(mode == "encode-best" ? ruvo::EncoderEffort::kBest
                                                         : ruvo::EncoderEffort::kDefault);
    options.trailer = mode == "encode-trailer";
    return ThroughFiles(input, output, [&](ruvo::ByteSource* in, ruvo::ByteSink* out) {
      return ruvo::EncodeWav(in, out, nullptr, options);
    });
  }
  ruvo::WavDecodeOptions options;
  options.verify = mode == "decode-verify";
  return ThroughFiles(input, output, [&](ruvo::ByteSource* in, ruvo::ByteSink* out) {
    return ruvo::DecodeToWav(in, out, nullptr, options);
  });
}

}  // namespace

int main(int argc, char** argv) {
  static const char* const kModes[] = {"encode",         "decode",        "encode-best",
                                       "encode-trailer", "encode-engine", "decode-verify",
                                       "decode-engine"};
  const std::string mode = argc == 4 ? argv[1] : "";
  bool known = false;
  for (const char* m : kModes) known = known || mode == m;
  if (!known) {
    std::fprintf(stderr, "usage: ruvo_file encode|decode|encode-best|encode-trailer|"
                         "encode-engine|decode-verify|decode-engine INPUT OUTPUT\n");
    return 2;
  }
  if (mode != "encode" && mode != "decode") return RunEngine(mode, argv[2], argv[3]) ? 0 : 1;
  const std::wstring input = Widen(argv[2]);
  const std::wstring output = Widen(argv[3]);
  const int result = mode == "encode" ? ruvo::EncodeFile(input.c_str(), output.c_str())
                                      : ruvo::DecodeFile(input.c_str(), output.c_str());
  return result == 999 ? 0 : 1;
}
