// The C interface of capture (ruvo_capture_*) over the platform's capture.
#include "api/sized_struct.h"
#include "platform/allocation.h"
#include "platform/pcm_capture.h"
#include "ruvo/ruvo.h"

// Handle given to C callers. It owns the platform capture, which is opened in ruvo_capture_open
// and released only by ruvo_capture_close.
struct ruvo_capture {
  ruvo::PcmCapture* capture;
  unsigned channels;
};

extern "C" {

RUVO_API ruvo_result ruvo_capture_open(const ruvo_capture_options* caller_options,
                                       ruvo_capture** capture, char* reason,
                                       size_t reason_size) {
  // The reason text is emptied before any check, so a caller whose call fails early, even on a bad
  // argument, reads an empty string rather than old text.
  if (reason != nullptr && reason_size > 0) reason[0] = '\0';
  if (capture == nullptr) return RUVO_ERROR_INVALID_ARGUMENT;
  *capture = nullptr;
  ruvo_capture_options options;
  if (!ruvo::ReadSizedOptions(caller_options, &options)) return RUVO_ERROR_INVALID_ARGUMENT;
  // A zero field means the default: options with rate 0 and channels 2 open 8000 Hz stereo.
  const uint32_t rate = options.sample_rate != 0 ? options.sample_rate : 8000;
  const unsigned channels = options.channels != 0 ? options.channels : 1;
  // A channel count of 256 or a rate of 0x80000000 is refused before anything is allocated.
  if (channels > 255 || rate > 0x7FFFFFFFu) return RUVO_ERROR_INVALID_ARGUMENT;
  ruvo_capture* handle = ruvo::New<ruvo_capture>();
  if (handle == nullptr) return RUVO_ERROR_OUT_OF_MEMORY;
  handle->channels = channels;
  // The caller's reason buffer goes to the platform, which may write why the open failed.
  handle->capture = ruvo::OpenPcmCapture(options.device, rate, channels, reason, reason_size);
  if (handle->capture == nullptr) {
    // Chooses the error kind. Platform text in the buffer, or no buffer at all, gives
    // RUVO_ERROR_READ. An empty buffer, including reason_size 0, gives RUVO_ERROR_OUT_OF_MEMORY.
    const bool said = reason != nullptr && reason_size > 0 && reason[0] != '\0';
    ruvo::Delete(handle);
    return said || reason == nullptr ? RUVO_ERROR_READ : RUVO_ERROR_OUT_OF_MEMORY;
  }
  *capture = handle;
  return RUVO_RESULT_OK;
}

RUVO_API ruvo_result ruvo_capture_read(ruvo_capture* capture, int16_t* interleaved,
                                       size_t max_pcm_frames, size_t* pcm_frames_read) {
  // The count is zeroed first, so every error return reports 0 frames.
  if (pcm_frames_read != nullptr) *pcm_frames_read = 0;
  if (capture == nullptr || pcm_frames_read == nullptr ||
      (interleaved == nullptr && max_pcm_frames > 0)) {
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  // A request for zero frames succeeds without reaching the platform, and interleaved may be null.
  if (max_pcm_frames == 0) return RUVO_RESULT_OK;
  const int64_t got = ruvo::ReadPcmCapture(capture->capture, interleaved, max_pcm_frames);
  // Negative means a read error; 0 frames means RUVO_RESULT_END with the count left at 0.
  if (got < 0) return RUVO_ERROR_READ;
  *pcm_frames_read = static_cast<size_t>(got);
  return got > 0 ? RUVO_RESULT_OK : RUVO_RESULT_END;
}

// Stopping does not free anything; ruvo_capture_close is still needed.
RUVO_API ruvo_result ruvo_capture_stop(ruvo_capture* capture) {
  if (capture == nullptr) return RUVO_ERROR_INVALID_ARGUMENT;
  ruvo::StopPcmCapture(capture->capture);
  return RUVO_RESULT_OK;
}

RUVO_API const char* ruvo_capture_error(const ruvo_capture* capture) {
  // A null handle yields an empty string rather than null, so callers can print the result
  // directly.
  return capture == nullptr ? "" : ruvo::PcmCaptureError(capture->capture);
}

RUVO_API void ruvo_capture_close(ruvo_capture* capture) {
  // A null handle is ignored. Otherwise the platform capture is closed before the handle that
  // points to it is freed.
  if (capture == nullptr) return;
  ruvo::ClosePcmCapture(capture->capture);
  ruvo::Delete(capture);
}

}  // extern "C"
