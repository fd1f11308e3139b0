// Test-only faults, switched on only when RUVO_CLI_TEST_HOOKS is defined.
#include "test_hooks.h"

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "discard_sink.h"
#include "ruvo/ruvo.h"
#include "sized_struct.h"

namespace ruvo {
namespace cli {
namespace {

// The digest of the samples the stream decodes to; false when its frames do
// not decode whole (a trailer that disagrees with them does not count).
bool DecodedDigest(const std::vector<uint8_t>& stream, uint64_t* digest) {
  ruvo_source* source = ruvo_source_memory(stream.data(), stream.size());
  ruvo_sink* nothing = NewDiscardSink();
  ruvo_decode_options settings = Sized<ruvo_decode_options>();
  settings.digest = 1;
  ruvo_decode_summary summary = Sized<ruvo_decode_summary>();
  const ruvo_result result = ruvo_decode_wav(source, nothing, &settings, &summary);
  const bool decoded = result == RUVO_RESULT_OK || result == RUVO_ERROR_INTEGRITY;
  ruvo_sink_destroy(nothing);
  ruvo_source_destroy(source);
  *digest = summary.samples_digest;
  return decoded;
}

// The first byte from the middle on whose lowest bit, flipped, leaves a stream
// that decodes whole to other samples; -1 when there is none.
long FlipPosition(std::vector<uint8_t> stream) {
  uint64_t original = 0;
  if (!DecodedDigest(stream, &original)) return -1;
  for (size_t at = stream.size() / 2; at < stream.size(); ++at) {
    stream[at] ^= 1;
    uint64_t changed = 0;
    const bool decoded = DecodedDigest(stream, &changed);
    stream[at] ^= 1;
    if (decoded && changed != original) return static_cast<long>(at);
  }
  return -1;
}

}  // namespace

TestHook ActiveTestHook() {
#ifdef RUVO_CLI_TEST_HOOKS
  const char* value = std::getenv("RUVO_CLI_TEST_HOOK");
  if (value == nullptr) return TestHook::kNone;
  if (std::strcmp(value, "flip-stream-bit") == 0) return TestHook::kFlipStreamBit;
  if (std::strcmp(value, "truncate-stream") == 0) return TestHook::kTruncateStream;
  if (std::strcmp(value, "hold") == 0) return TestHook::kHoldAfterCall;
  if (std::strcmp(value, "small-wav-limit") == 0) return TestHook::kSmallWavLimit;
  if (std::strcmp(value, "stop-before-replace") == 0) return TestHook::kStopBeforeReplace;
#endif
  return TestHook::kNone;
}

bool CorruptStream(TestHook hook, FILE* file) {
  std::vector<uint8_t> stream;
  uint8_t buffer[65536];
  if (std::fflush(file) != 0 || ::fseeko(file, 0, SEEK_SET) != 0) return false;
  for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) {
    stream.insert(stream.end(), buffer, buffer + got);
  }
  if (hook == TestHook::kTruncateStream) {
    // Seven bytes short of the end lies inside the last frame's last block.
    return stream.size() > 64 &&
           ::ftruncate(::fileno(file), static_cast<off_t>(stream.size() - 7)) == 0;
  }
  if (hook != TestHook::kFlipStreamBit) return false;
  const long at = FlipPosition(stream);
  if (at < 0) return false;
  const uint8_t flipped = static_cast<uint8_t>(stream[static_cast<size_t>(at)] ^ 1);
  return ::fseeko(file, at, SEEK_SET) == 0 && std::fwrite(&flipped, 1, 1, file) == 1 &&
         std::fflush(file) == 0;
}

void HoldForSignal() {
  struct timespec pause = {0, 50 * 1000 * 1000};
  for (int step = 0; step < 600; ++step) ::nanosleep(&pause, nullptr);
}

}  // namespace cli
}  // namespace ruvo
