// Threads, the lock and its conditions on Win32: a critical section and
// condition variables.
#include "platform/system_threads.h"

#include <windows.h>

#include "platform/allocation.h"

namespace ruvo {

// A critical section plus two condition variables, picked by index 0 or 1 as in WaitMonitor and
// WakeMonitor.
struct SystemMonitor {
  CRITICAL_SECTION lock;
  CONDITION_VARIABLE conditions[2];
};

// handle is kept so that JoinSystemThread can wait on the thread and then close it.
struct SystemThread {
  void (*main)(void*);
  void* argument;
  HANDLE handle;
};

namespace {

// The entry point handed to CreateThread: it unpacks the SystemThread and runs the caller's
// function; the exit code 0 is never read.
DWORD WINAPI ThreadMain(void* thread) {
  SystemThread* self = static_cast<SystemThread*>(thread);
  self->main(self->argument);
  return 0;
}

}  // namespace

SystemMonitor* NewSystemMonitor() {
  SystemMonitor* monitor = New<SystemMonitor>();
  if (monitor == nullptr) return nullptr;
  InitializeCriticalSection(&monitor->lock);
  InitializeConditionVariable(&monitor->conditions[0]);
  InitializeConditionVariable(&monitor->conditions[1]);
  return monitor;
}

void DeleteSystemMonitor(SystemMonitor* monitor) {
  if (monitor == nullptr) return;
  // Win32 condition variables need no destroy call, so only the critical section is deleted before
  // the memory is freed.
  DeleteCriticalSection(&monitor->lock);
  Delete(monitor);
}

void LockMonitor(SystemMonitor* monitor) { EnterCriticalSection(&monitor->lock); }
void UnlockMonitor(SystemMonitor* monitor) { LeaveCriticalSection(&monitor->lock); }

void WaitMonitor(SystemMonitor* monitor, int condition) {
  // No timeout: the critical section is left while sleeping and entered again before the call
  // returns.
  SleepConditionVariableCS(&monitor->conditions[condition], &monitor->lock, INFINITE);
}

void WakeMonitor(SystemMonitor* monitor, int condition) {
  WakeAllConditionVariable(&monitor->conditions[condition]);
}

SystemThread* StartSystemThread(void (*main)(void*), void* argument) {
  SystemThread* thread = New<SystemThread>();
  if (thread == nullptr) return nullptr;
  thread->main = main;
  thread->argument = argument;
  // Default security and stack size; flags 0 start the thread at once, and the thread id is not
  // needed.
  thread->handle = CreateThread(nullptr, 0, &ThreadMain, thread, 0, nullptr);
  // CreateThread gives null on failure; no thread ran, so the struct is freed here.
  if (thread->handle == nullptr) {
    Delete(thread);
    return nullptr;
  }
  return thread;
}

void JoinSystemThread(SystemThread* thread) {
  // Waits for the thread to end before the handle is closed and the struct it reads is freed.
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  Delete(thread);
}

}  // namespace ruvo
