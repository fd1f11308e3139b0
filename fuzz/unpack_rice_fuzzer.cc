// libFuzzer target: Unpacks arbitrary words as Rice codes: never beyond the words,
// overrun reported exactly, codes as a bit-by-bit reader reads them and packed back to
// the same bits.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ruvo_fuzz::RunOrAbort(ruvo_fuzz::CheckUnpackRice, data, size);
  return 0;
}
