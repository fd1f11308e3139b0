// A capture device for tests: delivers known samples for a chosen number of
// seconds on a thread of its own, can refuse at the open, queue or start step,
// and records which operations it was asked for. Header-only, so that it stays
// out of the library.
#ifndef RUVO_PLATFORM_CAPTURE_FAKE_H_
#define RUVO_PLATFORM_CAPTURE_FAKE_H_

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture_device.h"

namespace ruvo {

enum class FakeCaptureStep { kNone, kOpen, kAddBuffer, kStart };

struct FakeCaptureScript {
  // Buffers delivered full; the device then holds the queued buffer until
  // stop. Negative: delivers until stop, one piece of 800 frames at a time.
  int seconds = 0;
  // The step that refuses.
  FakeCaptureStep fail_at = FakeCaptureStep::kNone;
  // Bytes the buffer held at stop holds when it is handed back (scripted
  // seconds only; a free-running device hands back what it has filled).
  uint32_t bytes_at_stop = 0;
  // Pause after each piece of a free-running device.
  std::chrono::microseconds piece_pause{0};
};

class FakeCaptureDevice final : public CaptureDevice {
 public:
  static constexpr uint32_t kPieceBytes = 1600;

  explicit FakeCaptureDevice(const FakeCaptureScript& script) : script_(script) {}
  ~FakeCaptureDevice() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_requested_ = true;
      wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

  // Sample n of the capture, counted from the start over all buffers.
  static int16_t Sample(int64_t n) {
    const uint32_t mixed = static_cast<uint32_t>(n) * 2654435761u + 12345u;
    return static_cast<int16_t>(static_cast<uint16_t>(mixed >> 16));
  }

  CaptureResult Open(const CaptureFormat& format, CaptureCallback callback,
                     uintptr_t instance) override {
    Log("open");
    if (open_) return Misuse();
    if (script_.fail_at == FakeCaptureStep::kOpen) return CaptureResult::kNoDevice;
    open_ = true;
    format_ = format;
    callback_ = callback;
    instance_ = instance;
    callback_(this, kCaptureOpenMessage, instance_, 0, 0);
    return CaptureResult::kOk;
  }

  CaptureResult PrepareBuffer(CaptureBufferHeader* header) override {
    Log("prepare");
    if (!open_ || header == nullptr || header->data == nullptr) return Misuse();
    std::lock_guard<std::mutex> lock(mutex_);
    buffer_length_ = header->buffer_length;
    header->flags |= kCaptureBufferPrepared;
    return CaptureResult::kOk;
  }

  CaptureResult AddBuffer(CaptureBufferHeader* header) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() == thread_id_) {
      ++requeues_;
    } else {
      calls_.push_back("add");
    }
    if (!open_ || header == nullptr || (header->flags & kCaptureBufferPrepared) == 0) {
      misused_ = true;
      return CaptureResult::kInvalid;
    }
    if (script_.fail_at == FakeCaptureStep::kAddBuffer) return CaptureResult::kFailed;
    if (queued_ != nullptr) return CaptureResult::kBusy;
    header->flags = (header->flags | kCaptureBufferQueued) & ~kCaptureBufferDone;
    queued_ = header;
    wake_.notify_all();
    return CaptureResult::kOk;
  }

  CaptureResult Start() override {
    Log("start");
    if (!open_ || thread_.joinable()) return Misuse();
    if (script_.fail_at == FakeCaptureStep::kStart) return CaptureResult::kFailed;
    thread_ = std::thread([this] { Deliver(); });
    return CaptureResult::kOk;
  }

  CaptureResult Stop() override {
    Log("stop");
    if (!open_) return Misuse();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_requested_ = true;
      wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_ != nullptr) {  // capture never reached it
      queued_->recorded_length = 0;
      queued_->flags = (queued_->flags & ~kCaptureBufferQueued) | kCaptureBufferDone;
      queued_ = nullptr;
    }
    return CaptureResult::kOk;
  }

  CaptureResult UnprepareBuffer(CaptureBufferHeader* header) override {
    Log("unprepare");
    if (!open_ || header == nullptr) return Misuse();
    std::lock_guard<std::mutex> lock(mutex_);
    if (header == queued_) {
      misused_ = true;
      return CaptureResult::kStillQueued;
    }
    header->flags &= ~kCaptureBufferPrepared;
    return CaptureResult::kOk;
  }

  CaptureResult Close() override {
    Log("close");
    if (!open_ || thread_.joinable()) return Misuse();
    open_ = false;
    callback_(this, kCaptureCloseMessage, instance_, 0, 0);
    return CaptureResult::kOk;
  }

  // Waits until the callback has returned for `count` buffers; false after
  // ten seconds.
  bool WaitForDelivered(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return delivered_changed_.wait_for(lock, std::chrono::seconds(10),
                                       [&] { return delivered_ >= count; });
  }

  // Operations asked for from outside the callback, in order.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Buffers handed back full; buffers handed back short at stop.
  int delivered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
  }
  int short_deliveries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return short_deliveries_;
  }
  int requeues() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requeues_;
  }
  // An operation on a device that was not open, or one that broke the order.
  bool misused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return misused_;
  }
  const CaptureFormat& format() const { return format_; }
  uint32_t buffer_length() const { return buffer_length_; }

 private:
  void Log(const char* call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  CaptureResult Misuse() {
    std::lock_guard<std::mutex> lock(mutex_);
    misused_ = true;
    return CaptureResult::kInvalid;
  }

  // Writes samples [first_byte, end_byte) of the buffer that holds second `second`.
  static void FillSamples(CaptureBufferHeader* header, int64_t second, uint32_t first_byte,
                          uint32_t end_byte) {
    const int64_t first_sample = second * (header->buffer_length / 2);
    for (uint32_t b = first_byte; b + 1 < end_byte; b += 2) {
      const uint16_t v = static_cast<uint16_t>(Sample(first_sample + b / 2));
      header->data[b] = static_cast<uint8_t>(v);
      header->data[b + 1] = static_cast<uint8_t>(v >> 8);
    }
  }

  // The device's thread.
  void Deliver() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      thread_id_ = std::this_thread::get_id();
    }
    for (int64_t second = 0;; ++second) {
      const bool scripted = script_.seconds >= 0;
      CaptureBufferHeader* header = nullptr;
      bool stopping = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (scripted && second >= script_.seconds) {
          // Scripted seconds delivered: hold the buffer until stop.
          wake_.wait(lock, [&] { return stop_requested_; });
        } else {
          wake_.wait(lock, [&] { return stop_requested_ || queued_ != nullptr; });
        }
        header = queued_;
        stopping = stop_requested_;
      }
      if (header == nullptr) return;
      uint32_t filled = 0;
      if (stopping) {
        filled = scripted ? script_.bytes_at_stop : 0;
        FillSamples(header, second, 0, filled);
      } else if (scripted) {
        filled = header->buffer_length;
        FillSamples(header, second, 0, filled);
      } else {
        while (filled < header->buffer_length) {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_requested_) {
              stopping = true;
              break;
            }
          }
          const uint32_t end = std::min(filled + kPieceBytes, header->buffer_length);
          FillSamples(header, second, filled, end);
          filled = end;
          if (script_.piece_pause.count() > 0) std::this_thread::sleep_for(script_.piece_pause);
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_ = nullptr;
        header->recorded_length = filled;
        header->flags = (header->flags & ~kCaptureBufferQueued) | kCaptureBufferDone;
      }
      callback_(this, kCaptureDataMessage, instance_, reinterpret_cast<uintptr_t>(header), 0);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (filled == header->buffer_length) {
          ++delivered_;
        } else {
          ++short_deliveries_;
        }
        delivered_changed_.notify_all();
      }
      if (stopping) return;
    }
  }

  const FakeCaptureScript script_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable delivered_changed_;
  std::thread thread_;
  std::thread::id thread_id_;
  bool open_ = false;
  CaptureFormat format_{};
  CaptureCallback callback_ = nullptr;
  uintptr_t instance_ = 0;
  uint32_t buffer_length_ = 0;
  CaptureBufferHeader* queued_ = nullptr;
  bool stop_requested_ = false;
  std::vector<std::string> calls_;
  int delivered_ = 0;
  int short_deliveries_ = 0;
  int requeues_ = 0;
  bool misused_ = false;
};

}  // namespace ruvo

#endif  // RUVO_PLATFORM_CAPTURE_FAKE_H_
