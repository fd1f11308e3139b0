// Test-only faults, compiled in only when RUVO_CLI_TEST_HOOKS is defined.
#include "test_hooks.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stream_walk.h"

namespace ruvo {
namespace cli {

TestHook ActiveTestHook() {
#ifdef RUVO_CLI_TEST_HOOKS
  const char* value = std::getenv("RUVO_CLI_TEST_HOOK");
  if (value == nullptr) return TestHook::kNone;
  if (std::strcmp(value, "flip-stream-bit") == 0) return TestHook::kFlipStreamBit;
  if (std::strcmp(value, "truncate-stream") == 0) return TestHook::kTruncateStream;
  if (std::strcmp(value, "hold") == 0) return TestHook::kHoldAfterCall;
#endif
  return TestHook::kNone;
}

bool CorruptStream(TestHook hook, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr) return false;
  struct stat st;
  StreamWalk walk;
  bool done = false;
  if (::fstat(::fileno(file), &st) == 0 &&
      WalkStream(file, static_cast<uint64_t>(st.st_size), &walk) && walk.is_stream &&
      !walk.damaged) {
    if (hook == TestHook::kFlipStreamBit && walk.first_residual_word_count > 0) {
      // Bit 0 of a word in the middle of the first residual array holds coded
      // bits in every case: only the last word of an array has unused bits, and
      // those are its high bits.
      const uint64_t at = walk.first_residual_offset + 4ull * (walk.first_residual_word_count / 2);
      uint8_t byte = 0;
      if (::fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0 &&
          std::fread(&byte, 1, 1, file) == 1) {
        byte ^= 1;
        done = ::fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0 &&
               std::fwrite(&byte, 1, 1, file) == 1;
      }
    } else if (hook == TestHook::kTruncateStream && walk.frames > 0) {
      // Seven bytes short of the end lies inside the last frame's last block.
      done = ::ftruncate(::fileno(file), static_cast<off_t>(walk.stream_end - 7)) == 0;
    }
  }
  if (std::fclose(file) != 0) done = false;
  return done;
}

void HoldForSignal() {
  struct timespec pause = {0, 50 * 1000 * 1000};
  for (int step = 0; step < 600; ++step) ::nanosleep(&pause, nullptr);
}

}  // namespace cli
}  // namespace ruvo
