// The recorder through real ALSA without sound hardware. ALSA's own
// configuration, pointed for this process at a file in the test's folder,
// makes "default" a virtual microphone (the "file" plugin reading a raw fixture
// over the "null" plugin) or a device that cannot be opened.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "recorder/recorder.h"
#include "platform/capture_device.h"
#include "recorder/recorder_testing.h"
#include "ruvo/ruvo.h"
#include "test_support.h"

namespace ruvo {
namespace {

using Bytes = std::vector<uint8_t>;
using ruvo_test::PutText;
using ruvo_test::PutU16;
using ruvo_test::PutU32;
using ruvo_test::ReadFileBytes;
using ruvo_test::TempDir;
using ruvo_test::Wide;
using ruvo_test::WriteFileBytes;

constexpr uint32_t kSecondBytes = 16000;

Bytes FinalHeader(uint32_t seconds) {
  Bytes h;
  PutText(&h, "RIFF");
  PutU32(&h, seconds * kSecondBytes + 36);
  PutText(&h, "WAVE");
  PutText(&h, "fmt ");
  PutU32(&h, 16);
  PutU16(&h, 1);
  PutU16(&h, 1);
  PutU32(&h, 8000);
  PutU32(&h, 16000);
  PutU16(&h, 2);
  PutU16(&h, 16);
  PutText(&h, "data");
  PutU32(&h, seconds * kSecondBytes);
  return h;
}

// Points ALSA at another configuration for the life of the object: sets
// ALSA_CONFIG_PATH (or removes it, for the system's own configuration) and
// drops the configuration ALSA has loaded, so that the next open reads it
// afresh. Restores both on destruction. No PCM may be open meanwhile.
class ScopedAlsaConfiguration {
 public:
  explicit ScopedAlsaConfiguration(const std::string& path) {
    const char* old = std::getenv("ALSA_CONFIG_PATH");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    if (path.empty()) {
      ::unsetenv("ALSA_CONFIG_PATH");
    } else {
      ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    }
    snd_config_update_free_global();
  }
  ~ScopedAlsaConfiguration() {
    if (had_old_) {
      ::setenv("ALSA_CONFIG_PATH", old_.c_str(), 1);
    } else {
      ::unsetenv("ALSA_CONFIG_PATH");
    }
    snd_config_update_free_global();
  }

 private:
  bool had_old_ = false;
  std::string old_;
};

// Caps the size of any file this process writes for the life of the object,
// so that a recording whose stop never ends capture cannot fill the disk
// (the null plugin delivers tens of megabytes a second). A write past the cap
// fails instead of raising SIGXFSZ.
class ScopedFileSizeCap {
 public:
  explicit ScopedFileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit capped = old_limit_;
    if (capped.rlim_cur == RLIM_INFINITY || capped.rlim_cur > bytes) capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~ScopedFileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_limit_{};
  void (*old_handler_)(int) = nullptr;
};

uint64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

class AlsaRecorderTest : public testing::Test {
 protected:
  void SetUp() override { SetCaptureDeviceForTesting(nullptr); }
  void TearDown() override { SoundRecorderStop(); }

  std::string WriteConfig(const std::string& text) {
    const std::string path = dir_.File("asound.conf");
    std::ofstream(path) << text;
    return path;
  }

  // A configuration whose "default" is a virtual microphone: the "file"
  // plugin reading the raw fixture over the "null" plugin, which keeps no
  // clock, so seconds arrive as fast as they are read.
  std::string VirtualMicrophone(const std::string& fixture_path) {
    return WriteConfig(
        "pcm.!default {\n"
        "    type file\n"
        "    slave.pcm \"test_silence\"\n"
        "    file \"/dev/null\"\n"
        "    infile \"" + fixture_path + "\"\n"
        "    format \"raw\"\n"
        "}\n"
        "pcm.test_silence {\n"
        "    type null\n"
        "}\n");
  }

  // Seeded noise, byte by byte.
  static Bytes Noise(size_t size, uint32_t seed) {
    Bytes noise(size);
    for (uint8_t& byte : noise) {
      seed = seed * 1664525u + 1013904223u;
      byte = static_cast<uint8_t>(seed >> 24);
    }
    return noise;
  }

  TempDir dir_;
};

TEST_F(AlsaRecorderTest, VirtualMicrophoneRecordsTheFixture) {
  // Eight seconds of seeded noise: past its end the plugin repeats stale data,
  // so the comparison below stays well inside it.
  constexpr uint32_t kFixtureSeconds = 8;
  constexpr uint32_t kComparedSeconds = 3;
  const Bytes fixture = Noise(kFixtureSeconds * kSecondBytes, 20240229u);
  const std::string fixture_path = dir_.File("microphone.raw");
  WriteFileBytes(fixture_path, fixture);
  const ScopedAlsaConfiguration alsa(VirtualMicrophone(fixture_path));
  const std::string path = dir_.File("microphone.wav");
  const ScopedFileSizeCap cap(uint64_t{256} << 20);

  testing::internal::CaptureStderr();
  ASSERT_EQ(SoundRecorderStart(Wide(path).c_str()), RUVO_OK);
  // The null plugin keeps no clock: seconds arrive as fast as they are read.
  // Wait until the file holds the seconds to compare.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (FileSize(path) < 44 + kComparedSeconds * kSecondBytes &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const int seconds = SoundRecorderStop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  ASSERT_GE(seconds, static_cast<int>(kComparedSeconds));
  const Bytes file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), 44 + size_t{kSecondBytes} * static_cast<size_t>(seconds));
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 44), FinalHeader(static_cast<uint32_t>(seconds)));
  EXPECT_TRUE(std::equal(fixture.begin(), fixture.begin() + kComparedSeconds * kSecondBytes,
                         file.begin() + 44));
}

// A default device on a card the machine does not have: the open step fails,
// ALSA's complaint about the card stays off standard error, and stop completes the
// placeholder as a 0-second file. Through the shared library, freshly loaded,
// whose header record is still all zero.
TEST_F(AlsaRecorderTest, MissingDeviceFailsAtOpenQuietlyThroughSharedLibrary) {
  const ScopedAlsaConfiguration alsa(WriteConfig(
      "pcm.!default {\n"
      "    type hw\n"
      "    card \"ruvo_missing_card\"\n"
      "}\n"));
  void* library = ::dlopen(RUVO_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using StartFunction = int (*)(const wchar_t*);
  using StopFunction = int (*)();
  const auto start = reinterpret_cast<StartFunction>(::dlsym(library, "RuvoSoundRecorderStart"));
  const auto stop = reinterpret_cast<StopFunction>(::dlsym(library, "RuvoSoundRecorderStop"));
  ASSERT_NE(start, nullptr);
  ASSERT_NE(stop, nullptr);
  const std::string path = dir_.File("nodevice.wav");

  testing::internal::CaptureStderr();
  const int started = start(Wide(path).c_str());
  const Bytes placeholder = ReadFileBytes(path);
  const int seconds = stop();
  const int second_stop = stop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ::dlclose(library);

  EXPECT_EQ(started, RUVO_RECORDER_OPEN_FAILED);
  EXPECT_EQ(placeholder, Bytes(44, 0));
  EXPECT_EQ(seconds, 0);
  EXPECT_EQ(second_stop, 0);
  EXPECT_EQ(ReadFileBytes(path), FinalHeader(0));
}

// The system's own configuration on a machine without a sound card. Only
// meaningful where ALSA lists no card and nothing (a sound server, a user's
// file) has redefined the default device; skipped elsewhere.
TEST_F(AlsaRecorderTest, MachineWithoutCardFailsAtOpen) {
  const ScopedAlsaConfiguration alsa("");
  int card = -1;
  if (snd_card_next(&card) == 0 && card >= 0) GTEST_SKIP() << "this machine has a sound card";
  snd_config_t* default_pcm = nullptr;
  if (snd_config_update() < 0) GTEST_SKIP() << "no ALSA configuration";
  if (snd_config_search(snd_config, "pcm.default", &default_pcm) == 0 &&
      snd_config_get_type(default_pcm) == SND_CONFIG_TYPE_COMPOUND) {
    GTEST_SKIP() << "the default device is redefined by the configuration";
  }
  const std::string path = dir_.File("nocard.wav");
  testing::internal::CaptureStderr();
  EXPECT_EQ(SoundRecorderStart(Wide(path).c_str()), RUVO_RECORDER_OPEN_FAILED);
  EXPECT_EQ(SoundRecorderStop(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ReadFileBytes(path).size(), 44u);
}

// Start and stop at random moments while the virtual microphone delivers
// (seconds arrive as fast as they are read): every recording is a valid WAV
// file of exactly the seconds stop reports.
TEST_F(AlsaRecorderTest, StopAtRandomMomentsKeepsHeaderAndLengthInAgreement) {
  const std::string fixture_path = dir_.File("noise.raw");
  const Bytes fixture = Noise(2 * kSecondBytes, 7u);
  WriteFileBytes(fixture_path, fixture);
  const ScopedAlsaConfiguration alsa(VirtualMicrophone(fixture_path));
  const ScopedFileSizeCap cap(uint64_t{256} << 20);
  const std::string path = dir_.File("stress.wav");
  uint32_t random = 12345u;
  int total_seconds = 0;
  testing::internal::CaptureStderr();
  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(SoundRecorderStart(Wide(path).c_str()), RUVO_OK) << "round " << round;
    random = random * 1664525u + 1013904223u;
    std::this_thread::sleep_for(std::chrono::microseconds((random >> 8) % 3000));
    const int seconds = SoundRecorderStop();
    ASSERT_GE(seconds, 0);
    const Bytes file = ReadFileBytes(path);
    ASSERT_EQ(file.size(), 44 + size_t{kSecondBytes} * static_cast<size_t>(seconds))
        << "round " << round;
    ASSERT_EQ(Bytes(file.begin(), file.begin() + 44), FinalHeader(static_cast<uint32_t>(seconds)))
        << "round " << round;
    total_seconds += seconds;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_GT(total_seconds, 0);  // some stops came after seconds were appended
}

// A machine without the ALSA library: start reports the open step and stop
// completes a valid 0-second file, as without a device.
TEST_F(AlsaRecorderTest, MissingAlsaLibraryFailsAtOpen) {
  SetAlsaLibraryForTesting("libruvo-no-such-alsa.so.2");
  const std::string path = dir_.File("nolibrary.wav");
  testing::internal::CaptureStderr();
  const int started = SoundRecorderStart(Wide(path).c_str());
  const int seconds = SoundRecorderStop();
  const std::string text = testing::internal::GetCapturedStderr();
  SetAlsaLibraryForTesting(nullptr);
  EXPECT_EQ(started, RUVO_RECORDER_OPEN_FAILED);
  EXPECT_EQ(seconds, 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(ReadFileBytes(path), FinalHeader(0));
}

}  // namespace
}  // namespace ruvo
