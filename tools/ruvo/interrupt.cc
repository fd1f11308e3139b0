// The signal watcher and the temporary names it removes.
#include "interrupt.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

namespace ruvo {
namespace cli {
namespace {

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP};
// How long the watcher waits for files that were putting their output in
// place; they only rename, set modes and delete inputs.
constexpr std::chrono::seconds kFinishingWait(5);

struct Slot {
  bool active = false;
  int folder_fd = AT_FDCWD;
  std::string name;
  std::string line;
};

struct Registry {
  std::mutex mutex;  // the slots, and the stop to new temporaries
  Slot slots[kMaxTempSlots];
  std::mutex finishing_mutex;
  std::condition_variable finishing_done;
  int finishing = 0;
  std::function<void()> completed_printer;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // lives until _exit
  return *registry;
}

thread_local bool t_finishing = false;
volatile sig_atomic_t g_stop_mode = 0;
volatile sig_atomic_t g_interrupted = 0;
volatile sig_atomic_t g_stop_requested = 0;
sigset_t g_handled;  // the signals the watcher takes

void WriteAll(const char* text, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

// Ends the run for `signal_number`: nothing new is made or put in place once
// the registry's lock is taken here.
[[noreturn]] void EndRun(int signal_number) {
  Registry& registry = TheRegistry();
  std::unique_lock<std::mutex> lock(registry.mutex);
  for (Slot& slot : registry.slots) {
    if (slot.active) ::unlinkat(slot.folder_fd, slot.name.c_str(), 0);
  }
  {
    std::unique_lock<std::mutex> finishing(registry.finishing_mutex);
    registry.finishing_done.wait_for(finishing, kFinishingWait,
                                     [&] { return registry.finishing == 0; });
  }
  // A progress line may stand unfinished.
  WriteAll("\n", 1);
  if (registry.completed_printer) registry.completed_printer();
  bool said = false;
  for (const Slot& slot : registry.slots) {
    if (!slot.active) continue;
    WriteAll(slot.line.data(), slot.line.size());
    said = true;
  }
  if (!said) WriteAll("ruvo: interrupted\n", 18);
  ::_exit(128 + signal_number);
}

void Watch() {
  for (;;) {
    int signal_number = 0;
    if (::sigwait(&g_handled, &signal_number) != 0) continue;
    // A recording's stop is no interruption: its output is finished and put
    // in place as usual.
    if (g_stop_mode) {
      g_stop_requested = 1;
      continue;
    }
    g_interrupted = 1;
    EndRun(signal_number);
  }
}

}  // namespace

void InstallInterruptHandlers() {
  sigemptyset(&g_handled);
  for (int signal_number : kHandledSignals) {
    struct sigaction current;
    // nohup and shells that start jobs in the background ignore some
    // signals on purpose; those stay ignored.
    if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      continue;
    }
    sigaddset(&g_handled, signal_number);
  }
  ::pthread_sigmask(SIG_BLOCK, &g_handled, nullptr);
  TheRegistry();
  std::thread(Watch).detach();
}

std::unique_lock<std::mutex> LockTemporaries() {
  return std::unique_lock<std::mutex>(TheRegistry().mutex);
}

int RegisterTemporary(int folder_fd, const std::string& name, const std::string& line) {
  if (name.size() >= PATH_MAX || g_interrupted) return -1;
  Registry& registry = TheRegistry();
  for (int index = 0; index < kMaxTempSlots; ++index) {
    Slot& slot = registry.slots[index];
    if (slot.active) continue;
    slot.folder_fd = folder_fd;
    slot.name = name;
    slot.line = line;
    slot.active = true;
    return index;
  }
  return -1;
}

void ReleaseTempSlot(int slot, bool locked) {
  if (slot < 0 || slot >= kMaxTempSlots) return;
  std::unique_lock<std::mutex> lock;
  if (!locked) lock = LockTemporaries();
  TheRegistry().slots[slot].active = false;
}

void BeginFinishing() {
  if (t_finishing) return;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.finishing_mutex);
  ++registry.finishing;
  t_finishing = true;
}

void EndFinishing() {
  if (!t_finishing) return;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.finishing_mutex);
  --registry.finishing;
  t_finishing = false;
  registry.finishing_done.notify_all();
}

void SetCompletedLinesPrinter(std::function<void()> printer) {
  std::unique_lock<std::mutex> lock = LockTemporaries();
  TheRegistry().completed_printer = std::move(printer);
}

void SetStopMode(bool stop_mode) { g_stop_mode = stop_mode ? 1 : 0; }

bool Interrupted() { return g_interrupted != 0; }

bool StopRequested() { return g_stop_requested != 0; }

}  // namespace cli
}  // namespace ruvo
