// Helpers shared by the tests.
#include "test_support.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>

#include <filesystem>
#include <system_error>
#else
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "api/file_codec.h"
#include "driver/stream_decoder.h"
#include "format/byte_source.h"

namespace ruvo_test {

// Copies what remains of `bytes` from `at` onward, capped at `size`, and advances `at` by the
// amount copied. Because `take` never exceeds what remains, `at` stays within the vector, and a
// return of 0 marks the end of the data.
size_t ForwardReader::Read(void* user, void* buffer, size_t size) {
  ForwardReader* self = static_cast<ForwardReader*>(user);
  const size_t take = std::min(size, self->bytes->size() - self->at);
  // The copy is skipped when nothing remains, so `data()` of an empty vector is never passed to
  // memcpy.
  if (take > 0) std::memcpy(buffer, self->bytes->data() + self->at, take);
  self->at += take;
  return take;
}

#if defined(_WIN32)
// Windows: the tests' names are UTF-8, while the narrow file calls take the
// ANSI code page, so every file is reached by its wide path, as the library's
// conversion of the same wide path reaches it.
namespace {

// Goes through Wide, so each Windows call below receives the UTF-16 form of the test's UTF-8 path.
std::filesystem::path FsPath(const std::string& utf8) { return std::filesystem::path(Wide(utf8)); }

}  // namespace

// Builds folder names from the process id, the tick count and an attempt number. create_directory
// returns false when the name already exists, so up to 1000 names are tried before the constructor
// gives up. The chosen path is stored as UTF-8 with forward slashes.
TempDir::TempDir() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) throw std::runtime_error("no temporary folder");
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::filesystem::path candidate =
        base / ("ruvo_test_" + std::to_string(GetCurrentProcessId()) + "_" +
                std::to_string(GetTickCount()) + "_" + std::to_string(attempt));
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate.generic_u8string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

// The error_code overload keeps the destructor from throwing; a folder that cannot be removed is
// left behind without notice.
TempDir::~TempDir() {
  std::error_code error;
  std::filesystem::remove_all(FsPath(path_), error);
}

// A file that cannot be opened yields an empty vector, the same result as an empty file. The file
// is read in 64 KiB pieces until fread returns 0.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = _wfopen(Wide(path).c_str(), L"rb");
  if (file == nullptr) return bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(file);
  return bytes;
}

// Does nothing if the file cannot be opened. An empty vector still creates or truncates the file.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = _wfopen(Wide(path).c_str(), L"wb");
  if (file == nullptr) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// Any existing entry counts, directories included.
bool FileExists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}
#else
namespace {

// remove() deletes both files and empty directories. A nonzero return stops the nftw walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return ::remove(path);
}

}  // namespace

// TMPDIR is used only when it is set and non-empty; otherwise /tmp. mkdtemp rewrites the XXXXXX in
// place, so it needs a writable, NUL-terminated copy of the pattern.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/ruvo_test_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

// FTW_DEPTH visits each directory after its contents, so it is already empty when RemoveEntry
// reaches it. FTW_PHYS removes symbolic links themselves instead of following them. At most 16
// descriptors are held open.
TempDir::~TempDir() { ::nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

// istreambuf_iterator takes every byte unformatted. A missing file gives an empty vector.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Counts anything stat can reach, directories included.
bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}
#endif

// The lead byte's high bits choose how many continuation bytes follow (3, 2 or 1), and each of
// those adds its low six bits. For example, C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
// Continuation bytes are not checked, and a sequence cut off at the string's end keeps only the
// bits read so far.
std::wstring Wide(const std::string& utf8) {
  std::wstring out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = c;
    int extra = 0;
    if (c >= 0xF0) { cp = c & 0x07; extra = 3; }
    else if (c >= 0xE0) { cp = c & 0x0F; extra = 2; }
    else if (c >= 0xC0) { cp = c & 0x1F; extra = 1; }
    ++i;
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    }
    // Example: U+1F600 becomes 0xF600 after subtracting 0x10000, which splits into 0xD83D and
    // 0xDE00. Where wchar_t is four bytes, the code point is stored as it is.
    if (sizeof(wchar_t) == 2 && cp >= 0x10000 && cp <= 0x10FFFF) {
      // UTF-16 (Windows): a surrogate pair.
      out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      continue;
    }
    out.push_back(static_cast<wchar_t>(cp));
  }
  return out;
}

// Little-endian, low byte first, as RIFF requires; PutU32 below uses the same order.
void PutU16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutText(std::vector<uint8_t>* out, const std::string& text) {
  out->insert(out->end(), text.begin(), text.end());
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t>& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The size field counts only the body. The optional pad byte, added for an odd-sized body, is not
// included in it. The id is written as given, with no length check.
std::vector<uint8_t> Chunk(const std::string& id, const std::vector<uint8_t>& body, bool pad) {
  std::vector<uint8_t> out;
  PutText(&out, id);
  PutU32(&out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (pad && (body.size() & 1)) out.push_back(0);
  return out;
}

// Produces the 44-byte canonical PCM header followed by the samples. data_size always counts two
// bytes per sample, while the byte rate and block align follow bits_per_sample. For stereo at
// 44100 Hz with 16 bits, that is 176400 and 4. With no samples, only the header is produced, and
// its size fields sit at offsets 4 and 40.
std::vector<uint8_t> MakeWav(const std::vector<int16_t>& samples, int channels, int sample_rate,
                             int bits_per_sample) {
  std::vector<uint8_t> wav;
  const uint32_t data_size = static_cast<uint32_t>(samples.size() * 2);
  PutText(&wav, "RIFF");
  PutU32(&wav, 36 + data_size);
  PutText(&wav, "WAVE");
  PutText(&wav, "fmt ");
  PutU32(&wav, 16);
  PutU16(&wav, 1);
  PutU16(&wav, static_cast<uint16_t>(channels));
  PutU32(&wav, static_cast<uint32_t>(sample_rate));
  PutU32(&wav, static_cast<uint32_t>(sample_rate * channels * bits_per_sample / 8));
  PutU16(&wav, static_cast<uint16_t>(channels * bits_per_sample / 8));
  PutU16(&wav, static_cast<uint16_t>(bits_per_sample));
  PutText(&wav, "data");
  PutU32(&wav, data_size);
  for (int16_t s : samples) PutU16(&wav, static_cast<uint16_t>(s));
  return wav;
}

// The rate is fixed at 48000. The plain body is 16 bytes. The extensible body is 40 bytes: 22
// extra bytes, the valid bits, a channel mask with the lowest `channels` bits set (2 channels give
// 0x3), and a fixed 16-byte subformat.
std::vector<uint8_t> FormatChunk(int channels, int bits_per_sample, bool extensible) {
  constexpr uint32_t kRate = 48000;
  const uint16_t block_align = static_cast<uint16_t>(channels * bits_per_sample / 8);
  std::vector<uint8_t> body;
  PutU16(&body, extensible ? 0xFFFE : 1);
  PutU16(&body, static_cast<uint16_t>(channels));
  PutU32(&body, kRate);
  PutU32(&body, kRate * block_align);
  PutU16(&body, block_align);
  PutU16(&body, static_cast<uint16_t>(bits_per_sample));
  if (extensible) {
    PutU16(&body, 22);
    PutU16(&body, static_cast<uint16_t>(bits_per_sample));
    PutU32(&body, (1u << channels) - 1);
    body.insert(body.end(), {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00,
                             0xAA, 0x00, 0x38, 0x9B, 0x71});
  }
  return Chunk("fmt ", body);
}

// The RIFF size is the chunks plus the four bytes of "WAVE".
std::vector<uint8_t> RiffWave(const std::vector<uint8_t>& chunks) {
  std::vector<uint8_t> out;
  PutText(&out, "RIFF");
  PutU32(&out, static_cast<uint32_t>(chunks.size() + 4));
  PutText(&out, "WAVE");
  return Cat({out, chunks});
}

std::vector<uint8_t> SampleBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes;
  for (int16_t s : samples) PutU16(&bytes, static_cast<uint16_t>(s));
  return bytes;
}

// `out` receives whatever the sink holds, even after a failed conversion, so partial output can be
// inspected.
ruvo_result ConvertInMemory(const std::function<ruvo_result(ruvo_source*, ruvo_sink*)>& convert,
                            const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
  ruvo_source* source = ruvo_source_memory(in.data(), in.size());
  ruvo_sink* sink = ruvo_sink_memory();
  // Either can fail to be made when allocations are being refused.
  const ruvo_result result =
      source != nullptr && sink != nullptr ? convert(source, sink) : RUVO_ERROR_OUT_OF_MEMORY;
  size_t size = 0;
  const uint8_t* data = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
  // The bytes are copied before ruvo_sink_destroy because `data` was obtained from the sink.
  out->assign(data, data + size);
  ruvo_sink_destroy(sink);
  ruvo_source_destroy(source);
  return result;
}

// Skips exactly 44 bytes without reading the header, so this fits only MakeWav's layout. A
// trailing odd byte is dropped.
std::vector<int16_t> WavSamples(const std::vector<uint8_t>& wav) {
  std::vector<int16_t> samples;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) {
    samples.push_back(static_cast<int16_t>(wav[i] | (wav[i + 1] << 8)));
  }
  return samples;
}

// Captures stderr around the call so a test can check both the exit code and the messages.
CallResult Encode(const std::string& wav_path, const std::string& ruvo_path,
                  ruvo::SimdLevel level) {
  const std::wstring in = Wide(wav_path);
  const std::wstring out = Wide(ruvo_path);
  testing::internal::CaptureStderr();
  const int code = ruvo::EncodeFile(in.c_str(), out.c_str(), level);
  return {code, testing::internal::GetCapturedStderr()};
}

CallResult Decode(const std::string& ruvo_path, const std::string& wav_path,
                  ruvo::SimdLevel level) {
  const std::wstring in = Wide(ruvo_path);
  const std::wstring out = Wide(wav_path);
  testing::internal::CaptureStderr();
  const int code = ruvo::DecodeFile(in.c_str(), out.c_str(), level);
  return {code, testing::internal::GetCapturedStderr()};
}

// RUVO_SOURCE_DIR must be defined when the tests are compiled.
std::string TestDataDir() { return std::string(RUVO_SOURCE_DIR) + "/tests/data"; }
std::string GoldenDir() { return TestDataDir() + "/golden"; }

// Verification is off, so frames are only parsed. The source position taken just before each
// DecodeFrame is that frame's start, and it is recorded only if the frame decodes. The first frame
// that fails, or the end of the stream, ends the list; if Open fails, the list is empty.
std::vector<size_t> StreamFrameOffsets(const std::vector<uint8_t>& stream) {
  std::vector<size_t> offsets;
  ruvo::Owned<ruvo::ByteSource> source = ruvo::NewMemorySource(stream.data(), stream.size());
  ruvo::Owned<ruvo::StreamDecoder> decoder = ruvo::StreamDecoder::Create();
  decoder->set_verify(false);
  if (decoder->Open(source.get()) != ruvo::EngineResult::kOk) return offsets;
  for (;;) {
    const size_t at = static_cast<size_t>(source->position());
    if (decoder->DecodeFrame() != ruvo::EngineResult::kOk) break;
    offsets.push_back(at);
  }
  return offsets;
}

}  // namespace ruvo_test
