// The signal handler and the temporary names it removes. Everything the
// handler touches is a fixed array or a sig_atomic_t; it calls only unlink,
// write and _exit, which are safe in a signal handler.
#include "interrupt.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace ruvo {
namespace cli {
namespace {

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kMaxLine = 1024;

char g_temp_paths[kMaxTempSlots][PATH_MAX];
volatile sig_atomic_t g_temp_active[kMaxTempSlots] = {};
char g_line[kMaxLine];
volatile sig_atomic_t g_line_length = 0;
volatile sig_atomic_t g_stop_mode = 0;
volatile sig_atomic_t g_interrupted = 0;

void HandleSignal(int signal_number) {
  g_interrupted = 1;
  if (g_stop_mode) return;
  for (int slot = 0; slot < kMaxTempSlots; ++slot) {
    if (g_temp_active[slot]) ::unlink(g_temp_paths[slot]);
  }
  // The library's progress bar may stand unfinished on the line.
  ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
  if (g_line_length > 0) ignored = ::write(STDERR_FILENO, g_line, static_cast<size_t>(g_line_length));
  (void)ignored;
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

int RegisterTempPath(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  SignalBlock block;
  for (int slot = 0; slot < kMaxTempSlots; ++slot) {
    if (g_temp_active[slot]) continue;
    std::memcpy(g_temp_paths[slot], path.c_str(), path.size() + 1);
    g_temp_active[slot] = 1;
    return slot;
  }
  return -1;
}

void ReleaseTempSlot(int slot) {
  if (slot < 0 || slot >= kMaxTempSlots) return;
  SignalBlock block;
  g_temp_active[slot] = 0;
}

void SetInterruptLine(const std::string& line) {
  SignalBlock block;
  const size_t length = line.size() < kMaxLine ? line.size() : kMaxLine;
  std::memcpy(g_line, line.data(), length);
  g_line_length = static_cast<sig_atomic_t>(length);
}

void SetStopMode(bool stop_mode) { g_stop_mode = stop_mode ? 1 : 0; }

bool Interrupted() { return g_interrupted != 0; }

SignalBlock::SignalBlock() {
  const sigset_t set = HandledSet();
  ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

// Restores the mask as it was, so that blocks nest.
SignalBlock::~SignalBlock() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace cli
}  // namespace ruvo
