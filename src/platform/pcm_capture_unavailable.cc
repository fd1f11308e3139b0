// Builds without ALSA (Windows, or ALSA's headers missing) have no capture
// to read from the caller's thread.
#if !defined(RUVO_HAVE_ALSA)
#include <cstdio>

#include "platform/pcm_capture.h"

namespace ruvo {

PcmCapture* OpenPcmCapture(const char*, uint32_t, unsigned, char* reason, size_t reason_size) {
  if (reason != nullptr && reason_size > 0) {
    std::snprintf(reason, reason_size, "this build of the library has no capture");
  }
  return nullptr;
}

int64_t ReadPcmCapture(PcmCapture*, int16_t*, size_t) { return -1; }
void StopPcmCapture(PcmCapture*) {}
const char* PcmCaptureError(const PcmCapture*) { return "no capture"; }
void ClosePcmCapture(PcmCapture*) {}

}  // namespace ruvo
#endif
