// libFuzzer target: Encodes arbitrary bytes as a WAV file with every chunk kept: the
// verdict is the file functions', the stream decodes with and without its chunks
// restored, and its tag can be rewritten without changing what it decodes to.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ruvo_fuzz::RunOrAbort(ruvo_fuzz::CheckWavChunks, data, size);
  return 0;
}
