// The signal handler and the temporary names it removes. Everything the
// handler touches is a fixed array or a lock-free atomic; it calls only
// unlink, write and _exit, which are safe in a signal handler. Jobs on other
// threads claim slots under a mutex that the handler never takes.
#include "interrupt.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace ruvo {
namespace cli {
namespace {

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kMaxLine = 1024;

struct Slot {
  char path[PATH_MAX];
  char line[kMaxLine];
  size_t line_length;
  std::atomic<bool> active;
};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads the flags");

Slot g_slots[kMaxTempSlots];
std::mutex g_slots_mutex;
volatile sig_atomic_t g_stop_mode = 0;
volatile sig_atomic_t g_interrupted = 0;

void WriteAll(const char* text, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

void HandleSignal(int signal_number) {
  g_interrupted = 1;
  if (g_stop_mode) return;
  // A progress line may stand unfinished.
  WriteAll("\n", 1);
  bool said = false;
  for (Slot& slot : g_slots) {
    if (!slot.active.load()) continue;
    ::unlink(slot.path);
    WriteAll(slot.line, slot.line_length);
    said = true;
  }
  if (!said) WriteAll("ruvo: interrupted\n", 18);
  ::_exit(128 + signal_number);
}

sigset_t HandledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kHandledSignals) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = HandleSignal;
  action.sa_mask = HandledSet();  // one signal at a time runs the handler
  for (int signal_number : kHandledSignals) ::sigaction(signal_number, &action, nullptr);
}

int RegisterTempPath(const std::string& path, const std::string& line) {
  if (path.size() >= PATH_MAX) return -1;
  SignalBlock block;
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  for (int index = 0; index < kMaxTempSlots; ++index) {
    Slot& slot = g_slots[index];
    if (slot.active.load()) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.line_length = line.size() < kMaxLine ? line.size() : kMaxLine;
    std::memcpy(slot.line, line.data(), slot.line_length);
    slot.active.store(true);
    return index;
  }
  return -1;
}

void ReleaseTempSlot(int slot) {
  if (slot < 0 || slot >= kMaxTempSlots) return;
  SignalBlock block;
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  g_slots[slot].active.store(false);
}

void SetStopMode(bool stop_mode) { g_stop_mode = stop_mode ? 1 : 0; }

bool Interrupted() { return g_interrupted != 0; }

SignalBlock::SignalBlock() {
  const sigset_t set = HandledSet();
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

// Restores the mask as it was, so that blocks nest.
SignalBlock::~SignalBlock() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace cli
}  // namespace ruvo
