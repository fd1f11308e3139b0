// Helpers shared by the tests: temporary folders, whole-file reads and writes,
// WAV files made in memory, and the library's standard-error text.
#ifndef RUVO_TESTS_TEST_SUPPORT_H_
#define RUVO_TESTS_TEST_SUPPORT_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "codec/simd.h"
#include "ruvo/ruvo.h"

namespace ruvo_test {

// A struct of the library's C interface with its struct_size set and every
// other member zero (the defaults).
template <typename T>
T Sized() {
  T value{};
  value.struct_size = sizeof(T);
  return value;
}

// A fresh folder under the system's temporary folder, removed with its files.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Bytes in memory handed front to back to the library's read callback, as a
// pipe gives them: `ruvo_source_callback(&ForwardReader::Read, &reader)`.
struct ForwardReader {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
  static size_t Read(void* user, void* buffer, size_t size);
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);

// UTF-8 to a wide path: one wchar_t per code point, or UTF-16 where wchar_t
// has 16 bits (Windows).
std::wstring Wide(const std::string& utf8);

// Appends little-endian fields to a byte vector.
void PutU16(std::vector<uint8_t>* out, uint16_t v);
void PutU32(std::vector<uint8_t>* out, uint32_t v);
void PutText(std::vector<uint8_t>* out, const std::string& text);

// The parts one after the other.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts);
// A RIFF chunk: id, declared size, body and, for an odd size, a pad byte
// (unless pad is false).
std::vector<uint8_t> Chunk(const std::string& id, const std::vector<uint8_t>& body,
                           bool pad = true);

// A fmt chunk of integer PCM at 48000 Hz: format tag 1, or the extensible
// format (valid bits equal to bits, a channel mask of every channel, the PCM
// sub-format).
std::vector<uint8_t> FormatChunk(int channels, int bits_per_sample, bool extensible);
// "RIFF", its size, "WAVE" and the chunks.
std::vector<uint8_t> RiffWave(const std::vector<uint8_t>& chunks);
// Interleaved samples as a data chunk's bytes, little-endian.
std::vector<uint8_t> SampleBytes(const std::vector<int16_t>& samples);

// A canonical 44-byte-header WAV file holding the interleaved samples.
std::vector<uint8_t> MakeWav(const std::vector<int16_t>& samples, int channels, int sample_rate,
                             int bits_per_sample = 16);

// The sample bytes behind a canonical 44-byte header, as 16-bit values.
std::vector<int16_t> WavSamples(const std::vector<uint8_t>& wav);

// Runs `convert` from a memory source over `in` into a memory sink; *out
// receives what it wrote. RUVO_ERROR_OUT_OF_MEMORY when either cannot be made.
ruvo_result ConvertInMemory(const std::function<ruvo_result(ruvo_source*, ruvo_sink*)>& convert,
                            const std::vector<uint8_t>& in, std::vector<uint8_t>* out);

// An encode or decode through the library's entry points, with what it printed.
struct CallResult {
  int code;
  std::string text;  // everything printed on standard error
};
// The kernels run at `level`.
CallResult Encode(const std::string& wav_path, const std::string& ruvo_path,
                  ruvo::SimdLevel level = ruvo::SupportedSimdLevel());
CallResult Decode(const std::string& ruvo_path, const std::string& wav_path,
                  ruvo::SimdLevel level = ruvo::SupportedSimdLevel());

// Where each frame's sync word begins in a stream, as the library's decoder
// finds the frames (up to the first damaged one).
std::vector<size_t> StreamFrameOffsets(const std::vector<uint8_t>& stream);

// The reference vectors directory of the repository (tests/data/golden).
std::string GoldenDir();
std::string TestDataDir();

}  // namespace ruvo_test

#endif  // RUVO_TESTS_TEST_SUPPORT_H_
