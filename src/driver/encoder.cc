// Placeholder until the encoder lands.
#include "driver/encoder.h"

#include "api/console.h"

namespace ruvo {

int EncodeFile(const wchar_t*, const wchar_t*) {
  PrintBanner(Side::kEncoder);
  return -1;
}

}  // namespace ruvo
