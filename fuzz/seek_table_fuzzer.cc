// libFuzzer target: rewrites the seek points of a genuine stream's trailer
// (and re-signs it) and seeks to targets the input chooses: every seek within
// the stream gives the samples it holds unless the forgery shifts a whole
// segment consistently, and nothing reads beyond the input.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ruvo_fuzz::RunOrAbort(ruvo_fuzz::CheckSeekTable, data, size);
  return 0;
}
