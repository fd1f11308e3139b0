// The system's threads where there are none (WebAssembly without shared
// memory): no thread ever starts, so a worker team has no helpers and every
// round runs on the calling thread alone. The monitor is never contended, so
// locking and waking do nothing.
#include "platform/system_threads.h"

#include "platform/allocation.h"

namespace ruvo {

struct SystemMonitor {
  int unused;
};

struct SystemThread {
  int unused;
};

SystemMonitor* NewSystemMonitor() { return New<SystemMonitor>(); }

void DeleteSystemMonitor(SystemMonitor* monitor) {
  if (monitor != nullptr) Delete(monitor);
}

void LockMonitor(SystemMonitor*) {}
void UnlockMonitor(SystemMonitor*) {}
// Only a helper or a caller waiting for helpers waits, and there are none.
void WaitMonitor(SystemMonitor*, int) {}
void WakeMonitor(SystemMonitor*, int) {}

SystemThread* StartSystemThread(void (*)(void*), void*) { return nullptr; }
void JoinSystemThread(SystemThread*) {}

}  // namespace ruvo
