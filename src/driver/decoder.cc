// Placeholder until the decoder lands.
#include "driver/decoder.h"

#include "api/console.h"

namespace ruvo {

int DecodeFile(const wchar_t*, const wchar_t*) {
  PrintBanner(Side::kDecoder);
  return -1;
}

}  // namespace ruvo
