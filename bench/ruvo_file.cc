// ruvo_file encode WAV STREAM | ruvo_file decode STREAM WAV
// One encode or decode through the same code as the library's entry points,
// for the comparison script: it prints what they print and exits 0 on success.
#include <cstdio>
#include <cstring>
#include <string>

#include "api/file_codec.h"

namespace {

// The script passes plain ASCII paths; each byte becomes one wide character.
std::wstring Widen(const char* path) {
  std::wstring wide;
  for (const char* p = path; *p != '\0'; ++p) wide.push_back(static_cast<unsigned char>(*p));
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "encode") != 0 && std::strcmp(argv[1], "decode") != 0)) {
    std::fprintf(stderr, "usage: ruvo_file encode|decode INPUT OUTPUT\n");
    return 2;
  }
  const std::wstring input = Widen(argv[2]);
  const std::wstring output = Widen(argv[3]);
  const int result = std::strcmp(argv[1], "encode") == 0
                         ? ruvo::EncodeFile(input.c_str(), output.c_str())
                         : ruvo::DecodeFile(input.c_str(), output.c_str());
  return result == 999 ? 0 : 1;
}
