// libFuzzer target: Codes arbitrary bytes as interleaved 16-bit PCM (channel count
// from the first byte) block by block and decodes them back to identical samples.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ruvo_fuzz::RunOrAbort(ruvo_fuzz::CheckPcmRoundTrip, data, size);
  return 0;
}
