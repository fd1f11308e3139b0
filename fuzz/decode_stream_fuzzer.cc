// libFuzzer target: Decodes arbitrary bytes as a stream file: the result is 999 or -1
// as the records say, and the WAV file is empty or valid with every complete frame.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ruvo_fuzz::RunOrAbort(ruvo_fuzz::CheckDecodeStream, data, size);
  return 0;
}
