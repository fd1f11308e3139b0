// libFuzzer target: Encodes arbitrary bytes as a WAV file: a file the reader must
// refuse gives -1 and an empty stream; any other gives 999 and a stream that decodes to
// exactly the data chunk's samples.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ruvo_fuzz::RunOrAbort(ruvo_fuzz::CheckEncodeWav, data, size);
  return 0;
}
