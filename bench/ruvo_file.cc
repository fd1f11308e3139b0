// ruvo_file encode WAV STREAM | ruvo_file encode-best WAV STREAM | ruvo_file decode STREAM WAV
// One encode or decode through the same code as the library's entry points,
// for the comparison script. encode and decode print what the file functions
// print; encode-best runs the search encoder through the engine's WAV
// conversion and prints nothing. Each exits 0 on success.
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

// The WAV file at input to a stream at output with the search encoder.
bool EncodeBest(const char* input, const char* output) {
  FILE* in = std::fopen(input, "rb");
  FILE* out = in == nullptr ? nullptr : std::fopen(output, "wb");
  bool ok = false;
  if (out != nullptr) {
    ruvo::Owned<ruvo::ByteSource> source = ruvo::NewFileSource(in);
    ruvo::Owned<ruvo::ByteSink> sink = ruvo::NewFileSink(out);
    ok = source != nullptr && sink != nullptr &&
         ruvo::EncodeWav(source.get(), sink.get(), nullptr, ruvo::EncoderEffort::kBest) ==
             ruvo::EngineResult::kOk;
  }
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  if (in != nullptr) std::fclose(in);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool known = argc == 4 && (std::strcmp(argv[1], "encode") == 0 ||
                                   std::strcmp(argv[1], "encode-best") == 0 ||
                                   std::strcmp(argv[1], "decode") == 0);
  if (!known) {
    std::fprintf(stderr, "usage: ruvo_file encode|encode-best|decode INPUT OUTPUT\n");
    return 2;
  }
  if (std::strcmp(argv[1], "encode-best") == 0) return EncodeBest(argv[2], argv[3]) ? 0 : 1;
  const std::wstring input = Widen(argv[2]);
  const std::wstring output = Widen(argv[3]);
  const int result = std::strcmp(argv[1], "encode") == 0
                         ? ruvo::EncodeFile(input.c_str(), output.c_str())
                         : ruvo::DecodeFile(input.c_str(), output.c_str());
  return result == 999 ? 0 : 1;
}
