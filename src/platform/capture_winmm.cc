// Capture through the waveform audio input of winmm: the device is opened
// through WAVE_MAPPER with a callback function, is handed its buffer with
// waveInAddBuffer and hands it back with WIM_DATA on a thread of winmm's.
// The caller's CaptureBufferHeader is described to winmm by one WAVEHDR of the
// device's, which carries the caller's header in dwUser.
//
// No waveIn function may be called from inside winmm's callback (it can
// deadlock), and the caller's callback queues the buffer again. So WIM_DATA
// only records the returned header and sets an event; a hand-back thread of
// the device's, running from Open to Close, calls the caller's callback.
#include <windows.h>
// windows.h first: mmsystem.h depends on its types.
#include <mmsystem.h>

#include <cstdint>

#include "platform/capture_device.h"

namespace ruvo {
namespace {

class WinmmDevice final : public CaptureDevice {
 public:
  WinmmDevice() {
    InitializeCriticalSection(&lock_);
    InitializeConditionVariable(&idle_);
  }

  CaptureResult Open(const CaptureFormat& format, CaptureCallback callback,
                     uintptr_t instance) override;
  CaptureResult PrepareBuffer(CaptureBufferHeader* header) override;
  CaptureResult AddBuffer(CaptureBufferHeader* header) override;
  CaptureResult Start() override;
  CaptureResult Stop() override;
  CaptureResult UnprepareBuffer(CaptureBufferHeader* header) override;
  CaptureResult Close() override;

 private:
  static void CALLBACK WaveInProc(HWAVEIN handle, UINT message, DWORD_PTR instance,
                                  DWORD_PTR param1, DWORD_PTR param2);
  static DWORD WINAPI HandBackMain(LPVOID device);
  // The hand-back thread: waits for returned buffers and hands each to the
  // caller's callback, until Close asks it to end.
  void HandBackUntilClosed();
  void HandBack(WAVEHDR* wave_header);
  // Ends the hand-back thread once winmm holds no buffer of ours.
  void EndHandBackThread();
  // Waits, under lock_, until `done` holds.
  template <typename Predicate>
  void WaitUntil(Predicate done);

  // handle_ is set by Open and Close, the callback and its instance by Open,
  // while winmm holds no buffer of ours.
  HWAVEIN handle_ = nullptr;
  CaptureCallback callback_ = nullptr;
  uintptr_t instance_ = 0;
  // The caller's header that wave_header_ describes, from PrepareBuffer to
  // UnprepareBuffer. The application's threads only.
  CaptureBufferHeader* prepared_ = nullptr;
  WAVEHDR wave_header_{};
  // Shared with winmm's thread, under lock_; idle_ is signalled when
  // in_callback_ or queued_ falls.
  CRITICAL_SECTION lock_;
  CONDITION_VARIABLE idle_;
  bool queued_ = false;       // wave_header_ is with winmm, or returned and not yet handed back
  bool in_callback_ = false;  // the caller's callback runs for a WIM_DATA
  bool stopping_ = false;     // Stop runs: no buffer may be queued
  WAVEHDR* returned_ = nullptr;  // set by WIM_DATA, taken by the hand-back thread
  bool closing_ = false;         // Close asks the hand-back thread to end
  // Set by WIM_DATA and by Close; the hand-back thread waits on it.
  HANDLE returned_event_ = nullptr;
  HANDLE hand_back_thread_ = nullptr;
};

WinmmDevice winmm_device;

template <typename Predicate>
void WinmmDevice::WaitUntil(Predicate done) {
  while (!done()) SleepConditionVariableCS(&idle_, &lock_, INFINITE);
}

void CALLBACK WinmmDevice::WaveInProc(HWAVEIN, UINT message, DWORD_PTR instance,
                                      DWORD_PTR param1, DWORD_PTR) {
  WinmmDevice* device = reinterpret_cast<WinmmDevice*>(instance);
  switch (message) {
    case WIM_OPEN:
      device->callback_(device, kCaptureOpenMessage, device->instance_, 0, 0);
      break;
    case WIM_CLOSE:
      device->callback_(device, kCaptureCloseMessage, device->instance_, 0, 0);
      break;
    case WIM_DATA:
      // Only what the callback may do: a critical section and an event.
      EnterCriticalSection(&device->lock_);
      device->returned_ = reinterpret_cast<WAVEHDR*>(param1);
      LeaveCriticalSection(&device->lock_);
      SetEvent(device->returned_event_);
      break;
    default:
      break;
  }
}

DWORD WINAPI WinmmDevice::HandBackMain(LPVOID device) {
  static_cast<WinmmDevice*>(device)->HandBackUntilClosed();
  return 0;
}

void WinmmDevice::HandBackUntilClosed() {
  for (;;) {
    WaitForSingleObject(returned_event_, INFINITE);
    EnterCriticalSection(&lock_);
    WAVEHDR* returned = returned_;
    returned_ = nullptr;
    const bool closing = closing_;
    LeaveCriticalSection(&lock_);
    if (returned != nullptr) HandBack(returned);
    if (closing) return;
  }
}

void WinmmDevice::HandBack(WAVEHDR* wave_header) {
  CaptureBufferHeader* header = reinterpret_cast<CaptureBufferHeader*>(wave_header->dwUser);
  EnterCriticalSection(&lock_);
  queued_ = false;
  in_callback_ = true;
  header->recorded_length = wave_header->dwBytesRecorded;
  header->flags = (header->flags & ~kCaptureBufferQueued) | kCaptureBufferDone;
  LeaveCriticalSection(&lock_);
  // The caller's callback queues the buffer again through AddBuffer, which
  // takes lock_: it is not held here. This runs on the hand-back thread, so
  // AddBuffer's waveInAddBuffer is outside winmm's callback.
  callback_(this, kCaptureDataMessage, instance_, reinterpret_cast<uintptr_t>(header), 0);
  EnterCriticalSection(&lock_);
  in_callback_ = false;
  WakeAllConditionVariable(&idle_);
  LeaveCriticalSection(&lock_);
}

CaptureResult WinmmDevice::Open(const CaptureFormat& format, CaptureCallback callback,
                                uintptr_t instance) {
  if (handle_ != nullptr) return CaptureResult::kBusy;
  if (callback == nullptr || format.format_tag != kCapturePcmFormat) {
    return CaptureResult::kBadFormat;
  }
  WAVEFORMATEX wave_format;
  wave_format.wFormatTag = WAVE_FORMAT_PCM;
  wave_format.nChannels = format.channel_count;
  wave_format.nSamplesPerSec = format.sample_rate;
  wave_format.nAvgBytesPerSec = format.byte_rate;
  wave_format.nBlockAlign = format.block_align;
  wave_format.wBitsPerSample = format.bits_per_sample;
  wave_format.cbSize = format.extra_size;
  // WIM_OPEN may arrive before waveInOpen returns.
  callback_ = callback;
  instance_ = instance;
  stopping_ = false;
  closing_ = false;
  returned_ = nullptr;
  returned_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (returned_event_ == nullptr) return CaptureResult::kNoDevice;
  hand_back_thread_ = CreateThread(nullptr, 0, &HandBackMain, this, 0, nullptr);
  if (hand_back_thread_ == nullptr) {
    CloseHandle(returned_event_);
    returned_event_ = nullptr;
    return CaptureResult::kNoDevice;
  }
  HWAVEIN handle = nullptr;
  const MMRESULT result =
      waveInOpen(&handle, WAVE_MAPPER, &wave_format, reinterpret_cast<DWORD_PTR>(&WaveInProc),
                 reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
  if (result != MMSYSERR_NOERROR) {
    EndHandBackThread();
    return result == WAVERR_BADFORMAT ? CaptureResult::kBadFormat : CaptureResult::kNoDevice;
  }
  handle_ = handle;
  return CaptureResult::kOk;
}

CaptureResult WinmmDevice::PrepareBuffer(CaptureBufferHeader* header) {
  if (handle_ == nullptr || header == nullptr || header->data == nullptr ||
      header->buffer_length == 0) {
    return CaptureResult::kInvalid;
  }
  // This layer describes one buffer at a time.
  if (prepared_ != nullptr && prepared_ != header) return CaptureResult::kBusy;
  EnterCriticalSection(&lock_);
  const bool queued = queued_;
  LeaveCriticalSection(&lock_);
  if (queued) return CaptureResult::kStillQueued;
  wave_header_ = WAVEHDR{};
  wave_header_.lpData = reinterpret_cast<LPSTR>(header->data);
  wave_header_.dwBufferLength = header->buffer_length;
  wave_header_.dwUser = reinterpret_cast<DWORD_PTR>(header);
  if (waveInPrepareHeader(handle_, &wave_header_, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
    return CaptureResult::kFailed;
  }
  prepared_ = header;
  header->flags = (header->flags | kCaptureBufferPrepared) & ~kCaptureBufferDone;
  return CaptureResult::kOk;
}

CaptureResult WinmmDevice::AddBuffer(CaptureBufferHeader* header) {
  if (handle_ == nullptr || header == nullptr || header != prepared_) {
    return CaptureResult::kInvalid;
  }
  EnterCriticalSection(&lock_);
  CaptureResult result = CaptureResult::kOk;
  if (stopping_) {
    result = CaptureResult::kFailed;
  } else if (queued_) {
    result = CaptureResult::kBusy;
  } else {
    queued_ = true;
    header->flags = (header->flags | kCaptureBufferQueued) & ~kCaptureBufferDone;
  }
  LeaveCriticalSection(&lock_);
  if (result != CaptureResult::kOk) return result;
  wave_header_.dwBytesRecorded = 0;
  if (waveInAddBuffer(handle_, &wave_header_, sizeof(WAVEHDR)) == MMSYSERR_NOERROR) {
    return CaptureResult::kOk;
  }
  EnterCriticalSection(&lock_);
  queued_ = false;
  header->flags &= ~kCaptureBufferQueued;
  WakeAllConditionVariable(&idle_);
  LeaveCriticalSection(&lock_);
  return CaptureResult::kFailed;
}

CaptureResult WinmmDevice::Start() {
  if (handle_ == nullptr) return CaptureResult::kInvalid;
  return waveInStart(handle_) == MMSYSERR_NOERROR ? CaptureResult::kOk : CaptureResult::kFailed;
}

CaptureResult WinmmDevice::Stop() {
  if (handle_ == nullptr) return CaptureResult::kInvalid;
  EnterCriticalSection(&lock_);
  stopping_ = true;
  LeaveCriticalSection(&lock_);
  // Capture ends; the buffer being filled comes back with WIM_DATA.
  waveInStop(handle_);
  // A callback that was running may have queued the buffer again before it
  // saw stopping_; once it has returned, no AddBuffer is in flight and none
  // can succeed, so the reset then returns whatever is still queued.
  EnterCriticalSection(&lock_);
  WaitUntil([this] { return !in_callback_; });
  LeaveCriticalSection(&lock_);
  waveInReset(handle_);
  // WATCHOUT: the caller reads what its callback wrote (file, counts) as soon
  // as this returns: the last hand-back must have run to its end first.
  EnterCriticalSection(&lock_);
  WaitUntil([this] { return !queued_ && !in_callback_; });
  stopping_ = false;
  LeaveCriticalSection(&lock_);
  return CaptureResult::kOk;
}

CaptureResult WinmmDevice::UnprepareBuffer(CaptureBufferHeader* header) {
  if (handle_ == nullptr || header == nullptr || header != prepared_) {
    return CaptureResult::kInvalid;
  }
  EnterCriticalSection(&lock_);
  const bool queued = queued_;
  LeaveCriticalSection(&lock_);
  if (queued) return CaptureResult::kStillQueued;
  const MMRESULT result = waveInUnprepareHeader(handle_, &wave_header_, sizeof(WAVEHDR));
  if (result == WAVERR_STILLPLAYING) return CaptureResult::kStillQueued;
  if (result != MMSYSERR_NOERROR) return CaptureResult::kFailed;
  prepared_ = nullptr;
  header->flags &= ~kCaptureBufferPrepared;
  return CaptureResult::kOk;
}

void WinmmDevice::EndHandBackThread() {
  EnterCriticalSection(&lock_);
  closing_ = true;
  LeaveCriticalSection(&lock_);
  SetEvent(returned_event_);
  WaitForSingleObject(hand_back_thread_, INFINITE);
  CloseHandle(hand_back_thread_);
  CloseHandle(returned_event_);
  hand_back_thread_ = nullptr;
  returned_event_ = nullptr;
}

CaptureResult WinmmDevice::Close() {
  if (handle_ == nullptr) return CaptureResult::kInvalid;
  Stop();
  if (prepared_ != nullptr) UnprepareBuffer(prepared_);
  if (waveInClose(handle_) != MMSYSERR_NOERROR) return CaptureResult::kFailed;
  // callback_ stays: WIM_CLOSE may still be on its way from winmm's thread.
  // Stop left no buffer with winmm, so no WIM_DATA can follow.
  EndHandBackThread();
  handle_ = nullptr;
  return CaptureResult::kOk;
}

}  // namespace

CaptureDevice* WinmmCaptureDevice() { return &winmm_device; }

}  // namespace ruvo
