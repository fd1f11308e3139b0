// libFuzzer target: Parses arbitrary bytes as a tag block, lists it and releases it:
// every item lies inside the block and matches a reference parse.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ruvo_fuzz::RunOrAbort(ruvo_fuzz::CheckApeTag, data, size);
  return 0;
}
