// The sound recorder: one recording at a time from the default audio input into
// a WAV file of 8000 Hz, mono, 16-bit. Start writes a placeholder header and
// starts capture; the device's thread appends each filled one-second buffer;
// stop ends capture, writes the final header and closes the file.
//
// No lock is taken. The callback shares the file, BuffersWritten and both
// buffers with stop; stop reads them only after the device's Stop has returned,
// which joins the device's thread (so the callback has finished for good and its
// writes are visible here).
#include "recorder/recorder.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "format/wav_header.h"
#include "platform/capture_device.h"
#include "platform/wide_path.h"
#include "recorder/recorder_testing.h"
#include "ruvo/ruvo.h"

namespace ruvo {
namespace {

// Capture rate handed to the device. The final header states 8000 Hz and 16000
// bytes per second as constants.
// WATCHOUT: if you change this you must also change FinishHeaderRecord.
constexpr int32_t RecorderSampleRate = 8000;

constexpr uint32_t kSecondBytes = 16000;      // one buffer: 8000 samples of 2 bytes
constexpr size_t kSamplesPerSecond = 8000;
constexpr size_t kBytesPerSample = 2;

// Written as the placeholder by start and filled by stop: all zero until the
// first stop, then the previous recording's final header.
WavHeader header_record;
FILE* output_file = nullptr;        // open from a start that created it until stop
CaptureDevice* open_device = nullptr;  // the device while it is open, else null
CaptureBufferHeader buffer_header;
uint8_t CaptureBuffer[kSecondBytes];   // filled by the device
uint8_t CopyBuffer[kSecondBytes];      // what the callback writes to the file
// Buffers appended since the last start. Incremented by the callback on the
// device's thread, read by stop after that thread has been joined.
int32_t BuffersWritten = 0;

CaptureDevice* device_for_testing = nullptr;

// The most seconds a WAV file's 32-bit sizes can state (RIFF size = data +
// 36), about 74.5 hours; a recording stops growing there.
constexpr int32_t kMostSeconds = static_cast<int32_t>((0xFFFFFFFFu - 36) / kSecondBytes);
int32_t second_limit = kMostSeconds;

CaptureDevice* PlatformCaptureDevice() {
  if (device_for_testing != nullptr) return device_for_testing;
#if defined(_WIN32)
  return WinmmCaptureDevice();
#elif defined(RUVO_HAVE_ALSA)
  return AlsaCaptureDevice();
#else
  return nullptr;  // built without a capture facility: start reports code 1
#endif
}

void WriteHeaderRecord(FILE* file) {
  uint8_t bytes[kWavHeaderSize];
  SerializeWavHeader(header_record, bytes);
  std::fwrite(bytes, sizeof(bytes), 1, file);
}

// The final header of a recording of BuffersWritten seconds (never more
// than the sizes can state).
void FinishHeaderRecord() {
  const uint32_t data_size = static_cast<uint32_t>(BuffersWritten) * kSecondBytes;
  std::memcpy(header_record.riff_id, "RIFF", 4);
  header_record.riff_size = data_size + 36;
  std::memcpy(header_record.wave_id, "WAVE", 4);
  std::memcpy(header_record.fmt_id, "fmt ", 4);
  header_record.fmt_size = 16;
  header_record.audio_format = 1;
  header_record.channel_count = 1;
  header_record.sample_rate = 8000;
  header_record.byte_rate = 16000;
  header_record.block_align = 2;
  header_record.bits_per_sample = 16;
  std::memcpy(header_record.data_id, "data", 4);
  header_record.data_size = data_size;
}

// Runs on the device's thread once per buffer it hands back.
void RecorderCallback(CaptureDevice* device, uint32_t message, uintptr_t, uintptr_t, uintptr_t) {
  if (message != kCaptureDataMessage) return;
  // A buffer comes back short only when capture ends. Appending it whole would
  // end the recording with stale samples from the second before, so it is
  // dropped, and not queued again: there is nothing more to fill.
  if (buffer_header.recorded_length != kSecondBytes) return;
  // At the most the WAV header can state, the buffer is neither kept nor
  // queued again: the file stays complete and valid from here to the stop.
  if (BuffersWritten >= second_limit) return;
  std::memcpy(CopyBuffer, CaptureBuffer, kSecondBytes);
  // Queue the only buffer again before the slow part, so that the device can
  // fill it while the copy goes to the file. A refusal ends the recording's
  // growth: no further buffer comes back.
  buffer_header.recorded_length = 0;
  device->AddBuffer(&buffer_header);
  std::fwrite(CopyBuffer, kBytesPerSample, kSamplesPerSecond, output_file);
  // Whole seconds reach the file as they arrive, so that its length is always
  // the header plus a multiple of 16000 bytes.
  std::fflush(output_file);
  ++BuffersWritten;
}

// The device part of a start: 999, or the step that failed (1 open, 2 queue,
// 3 start). open_device is set once the device is open, so that stop closes it
// after a failure at step 2 or 3 and leaves it alone after a failure at step 1.
int StartCapture() {
  CaptureFormat format;
  format.format_tag = kCapturePcmFormat;
  format.channel_count = 1;
  format.sample_rate = RecorderSampleRate;
  format.byte_rate = RecorderSampleRate * 2;
  format.block_align = 2;
  format.bits_per_sample = 16;
  format.extra_size = 0;

  CaptureDevice* device = PlatformCaptureDevice();
  if (device == nullptr || device->Open(format, RecorderCallback, 0) != CaptureResult::kOk) {
    return RUVO_RECORDER_OPEN_FAILED;
  }
  open_device = device;

  buffer_header.data = CaptureBuffer;
  buffer_header.buffer_length = kSecondBytes;
  buffer_header.recorded_length = 0;
  buffer_header.user_data = 0;
  buffer_header.flags = 0;
  buffer_header.loops = 0;
  device->PrepareBuffer(&buffer_header);
  if (device->AddBuffer(&buffer_header) != CaptureResult::kOk) return RUVO_RECORDER_QUEUE_FAILED;
  if (device->Start() != CaptureResult::kOk) return RUVO_RECORDER_START_FAILED;
  return RUVO_OK;
}

}  // namespace

void SetCaptureDeviceForTesting(CaptureDevice* device) { device_for_testing = device; }

void SetRecorderSecondLimitForTesting(int seconds) {
  second_limit = seconds > 0 ? seconds : kMostSeconds;
}

int SoundRecorderStart(const wchar_t* path) {
  // A second start while a recording (or a failed start) holds the file would
  // lose that file; it is refused and the recording goes on.
  if (output_file != nullptr) return RUVO_RECORDER_BUSY;
  BuffersWritten = 0;
  FILE* file = OpenWidePath(path, "wb");
  if (file == nullptr) return RUVO_RECORDER_FILE_FAILED;
  output_file = file;
  WriteHeaderRecord(output_file);
  std::fflush(output_file);
  // A failure at a device step leaves the file open with its placeholder and
  // the device as it is; stop completes the file and closes both.
  return StartCapture();
}

int SoundRecorderStop() {
  if (output_file == nullptr) return 0;  // nothing open: nothing to finish
  if (open_device != nullptr) {
    // Stop returns only when capture has ended and the callback can no longer
    // run; BuffersWritten is read after it.
    open_device->Stop();
    open_device->UnprepareBuffer(&buffer_header);
    open_device->Close();
    open_device = nullptr;
  }
  FinishHeaderRecord();
  std::fseek(output_file, 0, SEEK_SET);
  WriteHeaderRecord(output_file);
  std::fclose(output_file);
  output_file = nullptr;
  return BuffersWritten;
}

}  // namespace ruvo
