// Capture through ALSA: the "default" capture PCM, which the system's ALSA
// configuration chooses, read by a thread of the device that fills the queued
// buffer piece by piece and hands it back through the callback. The ALSA
// library is loaded when a recording first opens the device, so that programs
// that only encode and decode never load it, and run where it is not
// installed.
#include <alsa/asoundlib.h>
#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/alsa_library.h"
#include "platform/capture_device.h"

namespace ruvo {
namespace {

// Frames per snd_pcm_readi. A read larger than the PCM's own ring buffer is not
// fed correctly by every plugin (the file plugin among them), so each buffer is
// assembled from pieces no larger than one period and at most this many frames.
constexpr snd_pcm_uframes_t kMaxReadFrames = 800;

class AlsaDevice final : public CaptureDevice {
 public:
  CaptureResult Open(const CaptureFormat& format, CaptureCallback callback,
                     uintptr_t instance) override;
  CaptureResult PrepareBuffer(CaptureBufferHeader* header) override;
  CaptureResult AddBuffer(CaptureBufferHeader* header) override;
  CaptureResult Start() override;
  CaptureResult Stop() override;
  CaptureResult UnprepareBuffer(CaptureBufferHeader* header) override;
  CaptureResult Close() override;

 private:
  static void* ReaderMain(void* device);
  // The reader thread: waits for a queued buffer, fills it, hands it back;
  // returns when stop is requested or the PCM fails for good.
  void ReadUntilStopped();
  // Fills header's buffer from the PCM. Returns the bytes filled; *ended is set
  // when capture is over (stop requested, or an error that cannot be recovered).
  uint32_t Fill(CaptureBufferHeader* header, bool* ended);
  void HandBack(CaptureBufferHeader* header, uint32_t filled);
  bool ConfigurePcm(snd_pcm_t* pcm, const CaptureFormat& format);

  // Set by Open and Close only, while no reader thread runs.
  AlsaApi api_;
  snd_pcm_t* pcm_ = nullptr;
  CaptureCallback callback_ = nullptr;
  uintptr_t instance_ = 0;
  uint32_t frame_bytes_ = 0;
  snd_pcm_uframes_t read_frames_ = 0;
  snd_lib_error_handler_t saved_error_handler_ = nullptr;
  // The application's thread only.
  pthread_t reader_{};
  bool reader_running_ = false;
  // Shared with the reader thread, under mutex_.
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wake_ = PTHREAD_COND_INITIALIZER;
  CaptureBufferHeader* queued_ = nullptr;
  bool stop_requested_ = false;
};

AlsaDevice alsa_device;

bool FormatIsCapturable(const CaptureFormat& format) {
  return format.format_tag == kCapturePcmFormat && format.bits_per_sample == 16 &&
         format.channel_count >= 1 && format.sample_rate >= 1 &&
         format.block_align == format.channel_count * 2u &&
         format.byte_rate == format.sample_rate * format.block_align && format.extra_size == 0;
}

bool AlsaDevice::ConfigurePcm(snd_pcm_t* pcm, const CaptureFormat& format) {
  snd_pcm_uframes_t period = 0;
  if (ConfigureCapture(api_, pcm, SND_PCM_FORMAT_S16_LE, format.channel_count,
                       format.sample_rate, &period) != 0) {
    return false;
  }
  read_frames_ = period < kMaxReadFrames ? period : kMaxReadFrames;
  frame_bytes_ = format.block_align;
  return true;
}

CaptureResult AlsaDevice::Open(const CaptureFormat& format, CaptureCallback callback,
                               uintptr_t instance) {
  if (pcm_ != nullptr) return CaptureResult::kBusy;
  if (callback == nullptr || !FormatIsCapturable(format)) return CaptureResult::kBadFormat;
  // Without the library there is no device to capture from.
  if (!api_.Load()) return CaptureResult::kNoDevice;
  saved_error_handler_ = *api_.snd_lib_error;
  api_.snd_lib_error_set_handler(DropAlsaMessage);
  snd_pcm_t* pcm = nullptr;
  if (api_.snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, 0) < 0) {
    api_.snd_lib_error_set_handler(saved_error_handler_);
    return CaptureResult::kNoDevice;
  }
  if (!ConfigurePcm(pcm, format)) {
    api_.snd_pcm_close(pcm);
    api_.snd_lib_error_set_handler(saved_error_handler_);
    return CaptureResult::kBadFormat;
  }
  pcm_ = pcm;
  callback_ = callback;
  instance_ = instance;
  stop_requested_ = false;
  callback_(this, kCaptureOpenMessage, instance_, 0, 0);
  return CaptureResult::kOk;
}

CaptureResult AlsaDevice::PrepareBuffer(CaptureBufferHeader* header) {
  if (pcm_ == nullptr || header == nullptr || header->data == nullptr ||
      header->buffer_length == 0 || header->buffer_length % frame_bytes_ != 0) {
    return CaptureResult::kInvalid;
  }
  CaptureResult result = CaptureResult::kOk;
  pthread_mutex_lock(&mutex_);
  if (header == queued_) {
    result = CaptureResult::kStillQueued;
  } else {
    header->flags = (header->flags | kCaptureBufferPrepared) & ~kCaptureBufferDone;
  }
  pthread_mutex_unlock(&mutex_);
  return result;
}

CaptureResult AlsaDevice::AddBuffer(CaptureBufferHeader* header) {
  if (pcm_ == nullptr || header == nullptr) return CaptureResult::kInvalid;
  CaptureResult result = CaptureResult::kOk;
  pthread_mutex_lock(&mutex_);
  if ((header->flags & kCaptureBufferPrepared) == 0) {
    result = CaptureResult::kInvalid;
  } else if (queued_ != nullptr) {
    result = CaptureResult::kBusy;
  } else {
    header->flags = (header->flags | kCaptureBufferQueued) & ~kCaptureBufferDone;
    queued_ = header;
    pthread_cond_signal(&wake_);
  }
  pthread_mutex_unlock(&mutex_);
  return result;
}

CaptureResult AlsaDevice::Start() {
  if (pcm_ == nullptr) return CaptureResult::kInvalid;
  if (reader_running_) return CaptureResult::kOk;
  if (api_.snd_pcm_prepare(pcm_) < 0 || api_.snd_pcm_start(pcm_) < 0) return CaptureResult::kFailed;
  pthread_mutex_lock(&mutex_);
  stop_requested_ = false;
  pthread_mutex_unlock(&mutex_);
  if (pthread_create(&reader_, nullptr, ReaderMain, this) != 0) {
    api_.snd_pcm_drop(pcm_);
    return CaptureResult::kFailed;
  }
  reader_running_ = true;
  return CaptureResult::kOk;
}

CaptureResult AlsaDevice::Stop() {
  if (pcm_ == nullptr) return CaptureResult::kInvalid;
  pthread_mutex_lock(&mutex_);
  stop_requested_ = true;
  // Dropping (not draining) ends capture at once and makes a read that is
  // blocked in ALSA return, so the reader sees the request promptly.
  // Under mutex_, so that the reader cannot restart capture after an overrun
  // between this drop and its next look at stop_requested_.
  api_.snd_pcm_drop(pcm_);
  pthread_cond_signal(&wake_);
  pthread_mutex_unlock(&mutex_);
  if (reader_running_) {
    // WATCHOUT: the join is what makes the callback's work (file writes, counts)
    // visible to the caller and guarantees it never runs again; keep it before
    // anything else here returns.
    pthread_join(reader_, nullptr);
    reader_running_ = false;
  }
  pthread_mutex_lock(&mutex_);
  if (queued_ != nullptr) {
    queued_->recorded_length = 0;
    queued_->flags = (queued_->flags & ~kCaptureBufferQueued) | kCaptureBufferDone;
    queued_ = nullptr;
  }
  pthread_mutex_unlock(&mutex_);
  return CaptureResult::kOk;
}

CaptureResult AlsaDevice::UnprepareBuffer(CaptureBufferHeader* header) {
  if (pcm_ == nullptr || header == nullptr) return CaptureResult::kInvalid;
  CaptureResult result = CaptureResult::kOk;
  pthread_mutex_lock(&mutex_);
  if (header == queued_) {
    result = CaptureResult::kStillQueued;
  } else {
    header->flags &= ~kCaptureBufferPrepared;
  }
  pthread_mutex_unlock(&mutex_);
  return result;
}

CaptureResult AlsaDevice::Close() {
  if (pcm_ == nullptr) return CaptureResult::kInvalid;
  Stop();
  api_.snd_pcm_close(pcm_);
  pcm_ = nullptr;
  callback_(this, kCaptureCloseMessage, instance_, 0, 0);
  callback_ = nullptr;
  instance_ = 0;
  api_.snd_lib_error_set_handler(saved_error_handler_);
  saved_error_handler_ = nullptr;
  return CaptureResult::kOk;
}

void* AlsaDevice::ReaderMain(void* device) {
  static_cast<AlsaDevice*>(device)->ReadUntilStopped();
  return nullptr;
}

void AlsaDevice::ReadUntilStopped() {
  for (;;) {
    pthread_mutex_lock(&mutex_);
    while (!stop_requested_ && queued_ == nullptr) pthread_cond_wait(&wake_, &mutex_);
    CaptureBufferHeader* header = queued_;
    bool ended = stop_requested_;
    pthread_mutex_unlock(&mutex_);
    if (header == nullptr) return;
    const uint32_t filled = ended ? 0 : Fill(header, &ended);
    HandBack(header, filled);
    if (ended) return;
  }
}

uint32_t AlsaDevice::Fill(CaptureBufferHeader* header, bool* ended) {
  uint32_t filled = 0;
  while (filled < header->buffer_length) {
    // Some plugins (null, and file over null) go on delivering after
    // snd_pcm_drop, so the request is also looked at before every piece.
    pthread_mutex_lock(&mutex_);
    const bool stopping = stop_requested_;
    pthread_mutex_unlock(&mutex_);
    if (stopping) {
      *ended = true;
      break;
    }
    snd_pcm_uframes_t frames = (header->buffer_length - filled) / frame_bytes_;
    if (frames > read_frames_) frames = read_frames_;
    const snd_pcm_sframes_t got = api_.snd_pcm_readi(pcm_, header->data + filled, frames);
    if (got > 0) {
      filled += static_cast<uint32_t>(got) * frame_bytes_;
      continue;
    }
    // An overrun (the buffer came back late) or a suspend is recovered and
    // capture restarted; a stop, or an error that cannot be recovered, ends it.
    bool go_on = false;
    pthread_mutex_lock(&mutex_);
    if (!stop_requested_) {
      go_on = got == 0 || api_.snd_pcm_recover(pcm_, static_cast<int>(got), 1) == 0;
      if (go_on && api_.snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) api_.snd_pcm_start(pcm_);
    }
    pthread_mutex_unlock(&mutex_);
    if (!go_on) {
      *ended = true;
      break;
    }
  }
  return filled;
}

void AlsaDevice::HandBack(CaptureBufferHeader* header, uint32_t filled) {
  pthread_mutex_lock(&mutex_);
  queued_ = nullptr;
  header->recorded_length = filled;
  header->flags = (header->flags & ~kCaptureBufferQueued) | kCaptureBufferDone;
  pthread_mutex_unlock(&mutex_);
  callback_(this, kCaptureDataMessage, instance_, reinterpret_cast<uintptr_t>(header), 0);
}

}  // namespace

CaptureDevice* AlsaCaptureDevice() { return &alsa_device; }

}  // namespace ruvo
