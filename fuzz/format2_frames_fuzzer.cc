// libFuzzer target: arbitrary bytes read as format 2 frames behind a sound
// header, with resync and concealment: samples within their bits and no more
// of them than the bytes can stand for; then as one frame with its checks set
// right, so mutations reach the subframe decoder.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ruvo_fuzz::RunOrAbort(ruvo_fuzz::CheckFormat2Frames, data, size);
  return 0;
}
