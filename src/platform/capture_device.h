// Audio capture devices: open a device for a PCM format with a function to
// call, hand it a buffer, start, be called back once per filled buffer on the
// device's own thread, stop, take the buffer back, close.
//
// Every operation returns CaptureResult::kOk or the reason it refused. A device
// calls its callback with kCaptureOpenMessage from Open and kCaptureCloseMessage
// from Close (on the caller's thread), and with kCaptureDataMessage on its own
// thread each time it hands a buffer back, param1 being that buffer's header.
// A buffer comes back with recorded_length < buffer_length only when capture
// ends (Stop, or a device failure that ends capture for good).
#ifndef RUVO_PLATFORM_CAPTURE_DEVICE_H_
#define RUVO_PLATFORM_CAPTURE_DEVICE_H_

#include <cstdint>

namespace ruvo {

constexpr uint32_t kCaptureOpenMessage = 0x3BE;
constexpr uint32_t kCaptureCloseMessage = 0x3BF;
constexpr uint32_t kCaptureDataMessage = 0x3C0;

// Format tag of integer PCM.
constexpr uint16_t kCapturePcmFormat = 1;

struct CaptureFormat {
  uint16_t format_tag;       // kCapturePcmFormat; nothing else is captured
  uint16_t channel_count;    // interleaved channels, >= 1
  uint32_t sample_rate;      // frames per second
  uint32_t byte_rate;        // sample_rate * block_align
  uint16_t block_align;      // bytes per frame: channel_count * bits_per_sample / 8
  uint16_t bits_per_sample;  // 16
  uint16_t extra_size;       // bytes of format extension, 0
};

// Flags of a CaptureBufferHeader, kept by the device.
constexpr uint32_t kCaptureBufferDone = 0x01;      // handed back by the device
constexpr uint32_t kCaptureBufferPrepared = 0x02;  // PrepareBuffer succeeded
constexpr uint32_t kCaptureBufferQueued = 0x10;    // waiting to be filled

// Describes a buffer of the caller's to the device. The caller owns the header
// and the memory and keeps both alive until UnprepareBuffer.
struct CaptureBufferHeader {
  uint8_t* data;             // buffer_length bytes
  uint32_t buffer_length;    // bytes, a multiple of the format's block_align
  uint32_t recorded_length;  // bytes filled, set by the device before it hands the buffer back
  uintptr_t user_data;       // the caller's; the device leaves it alone
  uint32_t flags;            // kCaptureBuffer* bits
  uint32_t loops;            // 0
};

enum class CaptureResult {
  kOk,
  kNoDevice,       // no capture device could be opened
  kBadFormat,      // the device does not capture this format exactly
  kInvalid,        // device not open, or a header that cannot be used
  kBusy,           // already open, or a buffer is already queued
  kStillQueued,    // the buffer is still with the device
  kFailed,         // the device refused the operation
};

class CaptureDevice;

// Called by the device. message is one of the kCapture*Message values; instance
// is the value given to Open. Must return quickly: the device has no buffer to
// fill until the callback queues one again.
using CaptureCallback = void (*)(CaptureDevice* device, uint32_t message, uintptr_t instance,
                                 uintptr_t param1, uintptr_t param2);

// One capture device at a time per object. Open, PrepareBuffer, Start, Stop,
// UnprepareBuffer and Close are called from the application's threads, never
// concurrently with each other; AddBuffer may also be called from the callback.
class CaptureDevice {
 public:
  virtual CaptureResult Open(const CaptureFormat& format, CaptureCallback callback,
                             uintptr_t instance) = 0;
  virtual CaptureResult PrepareBuffer(CaptureBufferHeader* header) = 0;
  // Queues a prepared buffer to be filled. This layer holds one buffer at a time:
  // a second one while another is queued is refused with kBusy.
  virtual CaptureResult AddBuffer(CaptureBufferHeader* header) = 0;
  virtual CaptureResult Start() = 0;
  // Ends capture. When it returns the callback is neither running nor will run
  // again, and no buffer is queued: the buffer that running capture held has
  // been handed back on the device's thread (kCaptureDataMessage, recorded_length
  // the bytes filled, possibly 0). One queued where capture never reached it is
  // marked done with recorded_length 0: winmm hands it back with a
  // kCaptureDataMessage of 0 bytes, ALSA and the test device without a message.
  // A callback must take a short buffer as the end of capture either way.
  virtual CaptureResult Stop() = 0;
  // Refused with kStillQueued while the buffer is with the device.
  virtual CaptureResult UnprepareBuffer(CaptureBufferHeader* header) = 0;
  // Releases the device; stops capture first if it still runs.
  virtual CaptureResult Close() = 0;

 protected:
  ~CaptureDevice() = default;
};

#if defined(_WIN32)
// The waveform audio input of winmm, opened through WAVE_MAPPER (any device
// that captures the format). One object for the process, in static storage.
CaptureDevice* WinmmCaptureDevice();
#elif defined(RUVO_HAVE_ALSA)
// The ALSA "default" capture device, which the system's ALSA configuration
// chooses. One object for the process, in static storage. The ALSA library is
// loaded by the first Open; without it Open reports kNoDevice.
CaptureDevice* AlsaCaptureDevice();
// The file name the device loads the ALSA library from; null restores the
// default. For tests, while no recording is open.
void SetAlsaLibraryForTesting(const char* name);
#endif

}  // namespace ruvo

#endif  // RUVO_PLATFORM_CAPTURE_DEVICE_H_
