// Capture read by the caller's thread through ALSA.
#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstring>

#include "platform/allocation.h"
#include "platform/alsa_library.h"
#include "platform/pcm_capture.h"

namespace ruvo {
namespace {

// Frames per snd_pcm_readi at most: a read larger than the PCM's own ring
// buffer is not fed correctly by every plugin (the file plugin among them),
// so reads go in pieces of at most one period and this many frames.
constexpr snd_pcm_uframes_t kMaxReadFrames = 800;

void CopyText(const char* text, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  std::snprintf(out, size, "%s", text);
}

}  // namespace

struct PcmCapture {
  AlsaApi api;
  snd_pcm_t* pcm = nullptr;
  snd_lib_error_handler_t saved_error_handler = nullptr;
  unsigned channels = 0;
  snd_pcm_uframes_t piece = 0;  // frames per read
  bool stopped = false;
  snd_pcm_sframes_t left_after_stop = 0;  // frames captured before the stop, not read yet
  char error[160] = "";
};

PcmCapture* OpenPcmCapture(const char* device, uint32_t rate, unsigned channels, char* reason,
                           size_t reason_size) {
  CopyText("", reason, reason_size);
  PcmCapture* capture = New<PcmCapture>();
  if (capture == nullptr) return nullptr;
  if (!capture->api.Load()) {
    CopyText("the ALSA library (libasound.so.2) cannot be loaded", reason, reason_size);
    Delete(capture);
    return nullptr;
  }
  const AlsaApi& api = capture->api;
  capture->saved_error_handler = *api.snd_lib_error;
  api.snd_lib_error_set_handler(DropAlsaMessage);
  const char* name = device != nullptr ? device : "default";
  snd_pcm_uframes_t period = 0;
  int failed = api.snd_pcm_open(&capture->pcm, name, SND_PCM_STREAM_CAPTURE, 0);
  const char* step = "cannot open capture device %s";
  if (failed >= 0) {
    failed = ConfigureCapture(api, capture->pcm, SND_PCM_FORMAT_S16, channels, rate, &period);
    step = "capture device %s does not take 16-bit samples at this rate and channel count";
  }
  if (failed >= 0) {
    failed = api.snd_pcm_prepare(capture->pcm);
    if (failed >= 0) failed = api.snd_pcm_start(capture->pcm);
    step = "cannot start capture on %s";
  }
  if (failed < 0) {
    if (reason != nullptr && reason_size > 0) {
      char what[96];
      std::snprintf(what, sizeof what, step, name);
      std::snprintf(reason, reason_size, "%s: %s", what, api.snd_strerror(failed));
    }
    ClosePcmCapture(capture);
    return nullptr;
  }
  capture->channels = channels;
  capture->piece = period < kMaxReadFrames ? period : kMaxReadFrames;
  return capture;
}

int64_t ReadPcmCapture(PcmCapture* capture, int16_t* interleaved, size_t max_frames) {
  const AlsaApi& api = capture->api;
  size_t done = 0;
  while (done < max_frames) {
    snd_pcm_uframes_t want = max_frames - done < capture->piece
                                 ? static_cast<snd_pcm_uframes_t>(max_frames - done)
                                 : capture->piece;
    if (capture->stopped) {
      if (capture->left_after_stop <= 0) break;
      if (want > static_cast<snd_pcm_uframes_t>(capture->left_after_stop)) {
        want = static_cast<snd_pcm_uframes_t>(capture->left_after_stop);
      }
    }
    const snd_pcm_sframes_t got =
        api.snd_pcm_readi(capture->pcm, interleaved + done * capture->channels, want);
    if (got > 0) {
      done += static_cast<size_t>(got);
      if (capture->stopped) capture->left_after_stop -= got;
      continue;
    }
    if (capture->stopped) {
      capture->left_after_stop = 0;
      break;
    }
    // An overrun (the reader came back late) or a suspend is recovered and
    // capture restarted; anything else ends it.
    const int recovered = got == 0 ? 0 : api.snd_pcm_recover(capture->pcm, static_cast<int>(got), 1);
    if (recovered < 0) {
      std::snprintf(capture->error, sizeof capture->error, "%s", api.snd_strerror(recovered));
      return -1;
    }
    if (api.snd_pcm_state(capture->pcm) == SND_PCM_STATE_PREPARED) {
      api.snd_pcm_start(capture->pcm);
    }
  }
  return static_cast<int64_t>(done);
}

void StopPcmCapture(PcmCapture* capture) {
  if (capture->stopped) return;
  capture->stopped = true;
  // What the device has captured by now is read without waiting; the rest
  // of capture is given up.
  const snd_pcm_sframes_t available = capture->api.snd_pcm_avail(capture->pcm);
  capture->left_after_stop = available > 0 ? available : 0;
}

const char* PcmCaptureError(const PcmCapture* capture) { return capture->error; }

void ClosePcmCapture(PcmCapture* capture) {
  if (capture == nullptr) return;
  if (capture->pcm != nullptr) {
    capture->api.snd_pcm_drop(capture->pcm);
    capture->api.snd_pcm_close(capture->pcm);
  }
  if (capture->api.loaded_from != nullptr) {
    capture->api.snd_lib_error_set_handler(capture->saved_error_handler);
  }
  Delete(capture);
}

}  // namespace ruvo
