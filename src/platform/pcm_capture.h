// The audio input read as it is captured: a named device opened for a rate
// and channel count of 16-bit samples, read in pieces by the caller's thread.
// Stopping keeps what the device had captured: the reads after it give those
// samples, then the end.
#ifndef RUVO_PLATFORM_PCM_CAPTURE_H_
#define RUVO_PLATFORM_PCM_CAPTURE_H_

#include <cstddef>
#include <cstdint>

namespace ruvo {

struct PcmCapture;

// Opens `device` (null: the system's default) for interleaved native-endian
// 16-bit samples at exactly `rate` and `channels`, and starts capture. Null
// when it cannot, with the system's reason in reason (reason_size bytes,
// zero-terminated; may be null), or when memory is short (reason empty).
PcmCapture* OpenPcmCapture(const char* device, uint32_t rate, unsigned channels, char* reason,
                           size_t reason_size);
// Reads up to max_frames PCM frames into interleaved, waiting until they
// have all been captured; after StopPcmCapture, the frames captured before
// the stop, without waiting. The count read (0 at the end after a stop), or
// -1 when the device failed (PcmCaptureError says why).
int64_t ReadPcmCapture(PcmCapture* capture, int16_t* interleaved, size_t max_frames);
// Ends capture; what the device holds stays to be read.
void StopPcmCapture(PcmCapture* capture);
// The system's words for the last failure; "" when none.
const char* PcmCaptureError(const PcmCapture* capture);
// Stops capture if it still runs and releases the device. Null is ignored.
void ClosePcmCapture(PcmCapture* capture);

}  // namespace ruvo

#endif  // RUVO_PLATFORM_PCM_CAPTURE_H_
