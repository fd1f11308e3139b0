// libFuzzer target: Reads arbitrary bytes as the integrity trailer behind a
// genuine stream's frames, and changes one byte of the frames under the
// genuine trailer: no forged or damaged input verifies other samples, and
// nothing reads beyond the input.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ruvo_fuzz::RunOrAbort(ruvo_fuzz::CheckTrailer, data, size);
  return 0;
}
