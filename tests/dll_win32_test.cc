// The DLL as an application loads it: its export table holds exactly the
// listed functions under their undecorated names; the reference vectors encode and
// decode through it to the same bytes and text as on every other build, in a
// folder whose name needs the ANSI code page; without a capture device the
// recorder's start reports step 1 and stop still completes a 0-second WAV file;
// with one it records whole seconds.
#include <windows.h>
// windows.h first: mmsystem.h depends on its types.
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exported_names.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using CodecFunction = int (*)(const wchar_t*, const wchar_t*);
using StartFunction = int (*)(const wchar_t*);
using StopFunction = int (*)();

const auto& kExports = ruvo_test::kExportedNames;

class DllTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = LoadLibraryW(Wide(RUVO_SHARED_LIBRARY).c_str()); }
  static void TearDownTestSuite() {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(module_, nullptr) << "cannot load " << RUVO_SHARED_LIBRARY; }

  template <typename Function>
  static Function Get(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

  static HMODULE module_;
};

HMODULE DllTest::module_ = nullptr;

// The names in the export directory of the loaded image, and the number of
// exported functions (which counts those exported by ordinal only as well).
std::set<std::string> ExportedNames(HMODULE module, DWORD* function_count) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::set<std::string> names;
  *function_count = 0;
  if (entry.Size == 0) return names;
  const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* name_offsets = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
  for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
    names.insert(reinterpret_cast<const char*>(base + name_offsets[i]));
  }
  *function_count = directory->NumberOfFunctions;
  return names;
}

TEST_F(DllTest, ExportsExactlyTheListedFunctions) {
  DWORD function_count = 0;
  EXPECT_EQ(ExportedNames(module_, &function_count),
            std::set<std::string>(std::begin(kExports), std::end(kExports)));
  EXPECT_EQ(function_count, std::size(kExports));
  for (const char* name : kExports) {
    EXPECT_NE(Get<void*>(name), nullptr) << name;
  }
}

TEST_F(DllTest, ReferenceVectorsKeepTheirBytesInAFolderOfTheCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  const auto encode = Get<CodecFunction>("RUVOEncode");
  const auto decode = Get<CodecFunction>("RuvoDecode");
  ASSERT_NE(encode, nullptr);
  ASSERT_NE(decode, nullptr);
  TempDir dir;
  const std::string folder = dir.File("caf\xC3\xA9 \xE2\x82\xAC");
  ASSERT_TRUE(CreateDirectoryW(Wide(folder).c_str(), nullptr));
  for (const char* name :
       {"stereo_metadata", "speech_8k_mono", "three_channels_22k", "exactly_2048_mono"}) {
    SCOPED_TRACE(name);
    const std::string golden = GoldenDir() + "/" + name;
    const std::string wav = folder + "/\xC3\xA9" + name + ".wav";
    const std::string stream = folder + "/\xC3\xA9" + name + ".ruvo";
    const std::string decoded = folder + "/\xC3\xA9" + name + ".decoded.wav";
    WriteFileBytes(wav, ReadFileBytes(golden + ".wav"));

    testing::internal::CaptureStderr();
    EXPECT_EQ(encode(Wide(wav).c_str(), Wide(stream).c_str()), 999);
    const std::string encode_text = testing::internal::GetCapturedStderr();
    const std::vector<uint8_t> expected_encode_text = ReadFileBytes(golden + ".encode.txt");
    EXPECT_EQ(encode_text, std::string(expected_encode_text.begin(), expected_encode_text.end()));
    EXPECT_TRUE(ReadFileBytes(stream) == ReadFileBytes(golden + ".ruvo")) << "stream bytes differ";

    testing::internal::CaptureStderr();
    EXPECT_EQ(decode(Wide(stream).c_str(), Wide(decoded).c_str()), 999);
    const std::string decode_text = testing::internal::GetCapturedStderr();
    const std::vector<uint8_t> expected_decode_text = ReadFileBytes(golden + ".decode.txt");
    EXPECT_EQ(decode_text, std::string(expected_decode_text.begin(), expected_decode_text.end()));
    EXPECT_TRUE(ReadFileBytes(decoded) == ReadFileBytes(golden + ".decoded.wav"))
        << "WAV bytes differ";
  }
}

// The final header of a recording of `seconds` seconds.
std::vector<uint8_t> RecordingHeader(uint32_t seconds) {
  std::vector<uint8_t> h;
  PutText(&h, "RIFF");
  PutU32(&h, seconds * 16000 + 36);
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
  PutU32(&h, seconds * 16000);
  return h;
}

TEST_F(DllTest, RecorderWithoutCaptureDeviceCompletesAnEmptyFile) {
  if (waveInGetNumDevs() != 0) GTEST_SKIP() << "a capture device is present";
  const auto start = Get<StartFunction>("RuvoSoundRecorderStart");
  const auto stop = Get<StopFunction>("RuvoSoundRecorderStop");
  ASSERT_NE(start, nullptr);
  ASSERT_NE(stop, nullptr);
  TempDir dir;
  // The recorder opens its file by wide path: any name will do.
  const std::string path = dir.File("rec-\xC3\xA9\xD0\x96.wav");
  for (int recording = 0; recording < 2; ++recording) {
    SCOPED_TRACE(recording);
    EXPECT_EQ(start(Wide(path).c_str()), 1);
    EXPECT_EQ(ReadFileBytes(path).size(), 44u);  // the placeholder
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(ReadFileBytes(path), RecordingHeader(0));
  }
}

// Runs where a capture device is present: scripts/cross-test.sh gives Wine's
// ALSA driver a silent virtual device. Capture goes through waveInOpen,
// WIM_DATA and the callback's waveInAddBuffer; stop through waveInStop. What
// the samples hold is the device's business; the file must hold whole seconds
// behind the header that counts them.
TEST_F(DllTest, RecorderCapturesWholeSecondsFromTheDevice) {
  if (waveInGetNumDevs() == 0) GTEST_SKIP() << "no capture device";
  constexpr size_t kSeconds = 2;
  const auto start = Get<StartFunction>("RuvoSoundRecorderStart");
  const auto stop = Get<StopFunction>("RuvoSoundRecorderStop");
  ASSERT_NE(start, nullptr);
  ASSERT_NE(stop, nullptr);
  TempDir dir;
  const std::string path = dir.File("device.wav");

  ASSERT_EQ(start(Wide(path).c_str()), 999);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadFileBytes(path).size() < 44 + kSeconds * 16000 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const int seconds = stop();

  ASSERT_GE(seconds, static_cast<int>(kSeconds));
  const std::vector<uint8_t> file = ReadFileBytes(path);
  EXPECT_EQ(file.size(), 44 + size_t{16000} * static_cast<size_t>(seconds));
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 44),
            RecordingHeader(static_cast<uint32_t>(seconds)));
}

}  // namespace
}  // namespace ruvo_test
