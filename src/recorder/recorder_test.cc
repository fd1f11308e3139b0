// The recorder's state machine through a simulated capture device: whole
// seconds behind a canonical header, a second recording, each failing device
// step, refused starts, repeated stops, and stops that land while the device
// is delivering.
#include "recorder/recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture_fake.h"
#include "recorder/recorder_testing.h"
#include "ruvo/ruvo.h"
#include "test_support.h"

namespace ruvo {
namespace {

using Bytes = std::vector<uint8_t>;
using Calls = std::vector<std::string>;
using ruvo_test::FileExists;
using ruvo_test::PutText;
using ruvo_test::PutU16;
using ruvo_test::PutU32;
using ruvo_test::ReadFileBytes;
using ruvo_test::TempDir;
using ruvo_test::Wide;

const Calls kFullCycle = {"open", "prepare", "add", "start", "stop", "unprepare", "close"};

// The header of a recording of `seconds` seconds, field by field.
Bytes FinalHeader(uint32_t seconds) {
  Bytes h;
  PutText(&h, "RIFF");
  PutU32(&h, seconds * 16000 + 36);
  PutText(&h, "WAVE");
  PutText(&h, "fmt ");
  PutU32(&h, 16);
  PutU16(&h, 1);      // integer PCM
  PutU16(&h, 1);      // channels
  PutU32(&h, 8000);   // sample rate
  PutU32(&h, 16000);  // byte rate
  PutU16(&h, 2);      // block align
  PutU16(&h, 16);     // bits per sample
  PutText(&h, "data");
  PutU32(&h, seconds * 16000);
  return h;
}

// Whether the file is exactly `seconds` seconds of the device's samples from its
// first one, behind the header that says so.
testing::AssertionResult IsRecording(const Bytes& file, uint32_t seconds) {
  const size_t expected_length = 44 + size_t{16000} * seconds;
  if (file.size() != expected_length) {
    return testing::AssertionFailure() << "length " << file.size() << ", expected "
                                       << expected_length;
  }
  if (Bytes(file.begin(), file.begin() + 44) != FinalHeader(seconds)) {
    return testing::AssertionFailure() << "header does not describe " << seconds << " seconds";
  }
  for (size_t n = 0; n < size_t{8000} * seconds; ++n) {
    const int16_t sample =
        static_cast<int16_t>(file[44 + 2 * n] | (file[44 + 2 * n + 1] << 8));
    if (sample != FakeCaptureDevice::Sample(static_cast<int64_t>(n))) {
      return testing::AssertionFailure() << "sample " << n << " differs";
    }
  }
  return testing::AssertionSuccess();
}

uint32_t U32At(const Bytes& bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

uint64_t FileLength(const std::string& path) { return ReadFileBytes(path).size(); }

class SoundRecorderTest : public testing::Test {
 protected:
  void TearDown() override {
    SoundRecorderStop();  // a failed test may have left a recording open
    SetCaptureDeviceForTesting(nullptr);
  }

  // A fresh simulated device that the next start opens.
  FakeCaptureDevice& UseDevice(const FakeCaptureScript& script) {
    SoundRecorderStop();
    devices_.push_back(std::make_unique<FakeCaptureDevice>(script));
    SetCaptureDeviceForTesting(devices_.back().get());
    return *devices_.back();
  }

  std::string Path(const std::string& name) const { return dir_.File(name); }

  TempDir dir_;
  std::vector<std::unique_ptr<FakeCaptureDevice>> devices_;
};

struct WholeSecondsCase {
  int seconds;
  uint32_t bytes_at_stop;  // part of a second in the buffer at stop: dropped
  uint64_t file_length;
  uint32_t riff_size;
  uint32_t data_size;
};

const WholeSecondsCase kWholeSecondsCases[] = {
    {0, 0, 44, 36, 0},
    {0, 9000, 44, 36, 0},
    {1, 0, 16044, 16036, 16000},
    {3, 0, 48044, 48036, 48000},
    {3, 15998, 48044, 48036, 48000},
};

TEST_F(SoundRecorderTest, RecordsWholeSecondsBehindCanonicalHeader) {
  for (const WholeSecondsCase& c : kWholeSecondsCases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s, " << c.bytes_at_stop << " bytes at stop");
    FakeCaptureScript script;
    script.seconds = c.seconds;
    script.bytes_at_stop = c.bytes_at_stop;
    FakeCaptureDevice& device = UseDevice(script);
    const std::string path = Path("rec.wav");

    ASSERT_EQ(SoundRecorderStart(Wide(path).c_str()), RUVO_OK);
    ASSERT_TRUE(device.WaitForDelivered(c.seconds));
    // Before stop the file already holds every second delivered.
    EXPECT_EQ(FileLength(path), 44u + 16000u * static_cast<uint32_t>(c.seconds));
    EXPECT_EQ(SoundRecorderStop(), c.seconds);

    const Bytes file = ReadFileBytes(path);
    EXPECT_EQ(file.size(), c.file_length);
    EXPECT_TRUE(IsRecording(file, static_cast<uint32_t>(c.seconds)));
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(U32At(file, 4), c.riff_size);
    EXPECT_EQ(U32At(file, 40), c.data_size);

    const CaptureFormat& format = device.format();
    EXPECT_EQ(format.format_tag, 1);
    EXPECT_EQ(format.channel_count, 1);
    EXPECT_EQ(format.sample_rate, 8000u);
    EXPECT_EQ(format.byte_rate, 16000u);
    EXPECT_EQ(format.block_align, 2);
    EXPECT_EQ(format.bits_per_sample, 16);
    EXPECT_EQ(format.extra_size, 0);
    EXPECT_EQ(device.buffer_length(), 16000u);
    EXPECT_EQ(device.calls(), kFullCycle);
    EXPECT_EQ(device.requeues(), c.seconds);  // every full buffer went straight back
    EXPECT_FALSE(device.misused());
  }
}

// At the most a WAV header can state (lowered here to 3 seconds) the file
// stops growing and stays valid, instead of its sizes wrapping.
TEST_F(SoundRecorderTest, StopsGrowingAtTheMostTheHeaderStates) {
  FakeCaptureScript script;
  script.seconds = 5;
  FakeCaptureDevice& device = UseDevice(script);
  SetRecorderSecondLimitForTesting(3);
  const std::string path = Path("limit.wav");
  ASSERT_EQ(SoundRecorderStart(Wide(path).c_str()), RUVO_OK);
  // The fourth buffer comes back and is dropped, not queued again.
  EXPECT_TRUE(device.WaitForDelivered(4));
  EXPECT_EQ(SoundRecorderStop(), 3);
  SetRecorderSecondLimitForTesting(0);
  EXPECT_TRUE(IsRecording(ReadFileBytes(path), 3));
  EXPECT_EQ(device.requeues(), 3);
  EXPECT_FALSE(device.misused());
}

TEST_F(SoundRecorderTest, SecondRecordingCountsFromZeroOverPreviousHeader) {
  FakeCaptureScript first;
  first.seconds = 3;
  FakeCaptureDevice& first_device = UseDevice(first);
  ASSERT_EQ(SoundRecorderStart(Wide(Path("first.wav")).c_str()), RUVO_OK);
  ASSERT_TRUE(first_device.WaitForDelivered(3));
  ASSERT_EQ(SoundRecorderStop(), 3);

  FakeCaptureScript second;
  second.seconds = 1;
  FakeCaptureDevice& second_device = UseDevice(second);
  ASSERT_EQ(SoundRecorderStart(Wide(Path("second.wav")).c_str()), RUVO_OK);
  ASSERT_TRUE(second_device.WaitForDelivered(1));
  // Until stop, the placeholder is the first recording's final header.
  const Bytes recording = ReadFileBytes(Path("second.wav"));
  ASSERT_EQ(recording.size(), 16044u);
  EXPECT_EQ(Bytes(recording.begin(), recording.begin() + 44), FinalHeader(3));
  EXPECT_EQ(SoundRecorderStop(), 1);
  EXPECT_TRUE(IsRecording(ReadFileBytes(Path("second.wav")), 1));
  EXPECT_TRUE(IsRecording(ReadFileBytes(Path("first.wav")), 3));
}

struct DeviceFailureCase {
  FakeCaptureStep step;
  int code;
  Calls calls;  // stop acts on the device only when it was opened
};

TEST_F(SoundRecorderTest, DeviceStepFailureLeavesFileThatStopCompletes) {
  const DeviceFailureCase cases[] = {
      {FakeCaptureStep::kOpen, RUVO_RECORDER_OPEN_FAILED, {"open"}},
      {FakeCaptureStep::kAddBuffer, RUVO_RECORDER_QUEUE_FAILED,
       {"open", "prepare", "add", "stop", "unprepare", "close"}},
      {FakeCaptureStep::kStart, RUVO_RECORDER_START_FAILED, kFullCycle},
  };
  for (const DeviceFailureCase& c : cases) {
    SCOPED_TRACE(c.code);
    FakeCaptureScript script;
    script.seconds = 2;
    script.fail_at = c.step;
    FakeCaptureDevice& device = UseDevice(script);
    const std::string path = Path("failed.wav");

    ASSERT_EQ(SoundRecorderStart(Wide(path).c_str()), c.code);
    EXPECT_EQ(FileLength(path), 44u);  // the placeholder
    // The failed start still holds the file: another start is refused.
    EXPECT_EQ(SoundRecorderStart(Wide(Path("other.wav")).c_str()), RUVO_RECORDER_BUSY);
    EXPECT_FALSE(FileExists(Path("other.wav")));

    EXPECT_EQ(SoundRecorderStop(), 0);
    EXPECT_TRUE(IsRecording(ReadFileBytes(path), 0));
    EXPECT_EQ(SoundRecorderStop(), 0);
    EXPECT_EQ(device.calls(), c.calls);
    EXPECT_FALSE(device.misused());
  }
}

TEST_F(SoundRecorderTest, FileThatCannotBeCreatedStartsNothing) {
  const std::wstring missing_folder = Wide(Path("no_such_folder/rec.wav"));
  const std::wstring lone_surrogate = Wide(Path("rec")) + L'\xD800' + L".wav";
  const wchar_t* paths[] = {missing_folder.c_str(), lone_surrogate.c_str(), L"", nullptr};
  for (const wchar_t* path : paths) {
    FakeCaptureScript script;
    script.seconds = 1;
    FakeCaptureDevice& device = UseDevice(script);
    EXPECT_EQ(SoundRecorderStart(path), RUVO_RECORDER_FILE_FAILED);
    EXPECT_TRUE(device.calls().empty());
    EXPECT_EQ(SoundRecorderStop(), 0);
    EXPECT_TRUE(device.calls().empty());
  }
  // Nothing was left behind that blocks the next recording.
  FakeCaptureScript script;
  script.seconds = 1;
  FakeCaptureDevice& device = UseDevice(script);
  ASSERT_EQ(SoundRecorderStart(Wide(Path("after.wav")).c_str()), RUVO_OK);
  ASSERT_TRUE(device.WaitForDelivered(1));
  EXPECT_EQ(SoundRecorderStop(), 1);
  EXPECT_TRUE(IsRecording(ReadFileBytes(Path("after.wav")), 1));
}

TEST_F(SoundRecorderTest, StartWhileRecordingIsRefusedAndRecordingGoesOn) {
  FakeCaptureScript script;
  script.seconds = 2;
  FakeCaptureDevice& device = UseDevice(script);
  ASSERT_EQ(SoundRecorderStart(Wide(Path("running.wav")).c_str()), RUVO_OK);
  ASSERT_TRUE(device.WaitForDelivered(1));
  EXPECT_EQ(SoundRecorderStart(Wide(Path("intruder.wav")).c_str()), RUVO_RECORDER_BUSY);
  EXPECT_EQ(SoundRecorderStart(Wide(Path("running.wav")).c_str()), RUVO_RECORDER_BUSY);
  EXPECT_FALSE(FileExists(Path("intruder.wav")));
  ASSERT_TRUE(device.WaitForDelivered(2));
  EXPECT_EQ(SoundRecorderStop(), 2);
  EXPECT_TRUE(IsRecording(ReadFileBytes(Path("running.wav")), 2));
  EXPECT_EQ(device.calls(), kFullCycle);
}

TEST_F(SoundRecorderTest, StopWithoutOpenRecordingTouchesNothing) {
  EXPECT_EQ(SoundRecorderStop(), 0);
  FakeCaptureScript script;
  script.seconds = 2;
  FakeCaptureDevice& device = UseDevice(script);
  ASSERT_EQ(SoundRecorderStart(Wide(Path("rec.wav")).c_str()), RUVO_OK);
  ASSERT_TRUE(device.WaitForDelivered(2));
  ASSERT_EQ(SoundRecorderStop(), 2);
  const Bytes finished = ReadFileBytes(Path("rec.wav"));
  EXPECT_EQ(SoundRecorderStop(), 0);
  EXPECT_EQ(SoundRecorderStop(), 0);
  EXPECT_EQ(ReadFileBytes(Path("rec.wav")), finished);
  EXPECT_EQ(device.calls(), kFullCycle);
  EXPECT_FALSE(device.misused());
}

// Stops that land anywhere in the device's cycle (filling, inside the callback,
// between hand-back and requeue) must never leave a header that disagrees with
// the seconds in the file, nor a second that is torn or out of order.
TEST_F(SoundRecorderTest, StopWhileDeliveringKeepsHeaderAndLengthInAgreement) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> wait_us(0, 2500);
  const std::string path = Path("stress.wav");
  int total_seconds = 0;
  for (int round = 0; round < 200; ++round) {
    FakeCaptureScript script;
    script.seconds = -1;
    script.piece_pause = std::chrono::microseconds(20);
    FakeCaptureDevice& device = UseDevice(script);
    ASSERT_EQ(SoundRecorderStart(Wide(path).c_str()), RUVO_OK);
    std::this_thread::sleep_for(std::chrono::microseconds(wait_us(random)));
    const int seconds = SoundRecorderStop();
    ASSERT_GE(seconds, 0);
    ASSERT_TRUE(IsRecording(ReadFileBytes(path), static_cast<uint32_t>(seconds)))
        << "round " << round;
    EXPECT_EQ(device.delivered(), seconds);
    EXPECT_FALSE(device.misused());
    total_seconds += seconds;
    devices_.clear();
  }
  EXPECT_GT(total_seconds, 0);  // some stops came after buffers were appended
}

}  // namespace
}  // namespace ruvo
