/*
 * Cuts an open WAV file down to its first pcm_frames sample frames. It walks the chunks after the
 * 12-byte RIFF header to the data chunk, which must run to the end of the file, and reads
 * block_align from the fmt chunk on the way. It then truncates the file and rewrites the RIFF and
 * data sizes through the descriptor under the FILE. For that reason, stdio's buffer is flushed
 * first and the FILE's position is moved to the new end last.
 */
#include "wav_cut.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ruvo {
namespace cli {
namespace {

uint32_t LoadU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool StoreU32At(int fd, off_t at, uint32_t value) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(value),
                                  static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16),
                                  static_cast<unsigned char>(value >> 24)};
  return ::pwrite(fd, bytes, 4, at) == 4;
}

}  // namespace

bool KeepLeadingSamples(FILE* file, uint64_t pcm_frames, std::string* reason) {
  // Without the flush, buffered bytes could reach the file after the pread calls and the
  // truncation.
  if (std::fflush(file) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  const int fd = ::fileno(file);
  unsigned char riff[12];
  if (::pread(fd, riff, sizeof(riff), 0) != 12 || std::memcmp(riff, "RIFF", 4) != 0) {
    *reason = "the WAV file is not a RIFF file";
    return false;
  }
  // The chunks up to "data", whose bytes run to the end of the file.
  off_t at = 12;
  uint32_t block_align = 0;
  for (;;) {
    unsigned char head[8 + 14];
    const ssize_t got = ::pread(fd, head, sizeof(head), at);
    if (got < 8) {
      *reason = "the WAV file has no data chunk";
      return false;
    }
    const uint32_t size = LoadU32(head + 4);
    // The fmt body starts 8 bytes into the chunk, and block_align sits at body offset 12, which
    // makes it head[20..21].
    if (std::memcmp(head, "fmt ", 4) == 0 && got >= 22) block_align = head[20] | (head[21] << 8);
    if (std::memcmp(head, "data", 4) == 0) break;
    // Chunks are padded to an even length: a 5-byte chunk moves `at` on by 8 + 5 + 1 = 14.
    at += 8 + static_cast<off_t>(size) + (size & 1);
  }
  // Stereo 16-bit has block_align 4, so 1000 frames keep 4000 data bytes.
  const uint64_t kept = pcm_frames * block_align;
  const off_t end = at + 8 + static_cast<off_t>(kept);
  if (block_align == 0 || kept > 0xFFFFFFFFull - 36 || ::ftruncate(fd, end) != 0 ||
      !StoreU32At(fd, 4, static_cast<uint32_t>(end - 8)) ||
      !StoreU32At(fd, at + 4, static_cast<uint32_t>(kept)) || ::fseeko(file, 0, SEEK_END) != 0) {
    *reason = block_align == 0 ? "the WAV file has no format chunk" : std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace cli
}  // namespace ruvo
