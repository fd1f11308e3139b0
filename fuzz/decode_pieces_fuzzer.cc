// libFuzzer target: Decodes arbitrary bytes as a stream that arrives in pieces
// of random length and is read out in pieces of random length: the samples,
// the end and the damage point are those of the decode in one piece.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ruvo_fuzz::RunOrAbort(ruvo_fuzz::CheckDecodeInPieces, data, size);
  return 0;
}
