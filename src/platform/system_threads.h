// The system's threads, and a lock with two conditions, as the worker team
// (worker_threads.h) needs them. One implementation per system: POSIX threads
// (system_threads.cc, in the C library on glibc) and Win32 threads
// (system_threads_win32.cc).
#ifndef RUVO_PLATFORM_SYSTEM_THREADS_H_
#define RUVO_PLATFORM_SYSTEM_THREADS_H_

namespace ruvo {

// A lock and two conditions waited on under it.
struct SystemMonitor;
// Null when memory is short.
SystemMonitor* NewSystemMonitor();
// REQUIRES: no thread holds or waits on it. Null is allowed.
void DeleteSystemMonitor(SystemMonitor* monitor);
void LockMonitor(SystemMonitor* monitor);
void UnlockMonitor(SystemMonitor* monitor);
// Releases the lock, sleeps until condition (0 or 1) is woken (or spuriously)
// and takes the lock again.
void WaitMonitor(SystemMonitor* monitor, int condition);
// Wakes every thread waiting on condition; the caller holds the lock.
void WakeMonitor(SystemMonitor* monitor, int condition);

struct SystemThread;
// Runs main(argument) on a new thread. Null when the system or memory refuses.
SystemThread* StartSystemThread(void (*main)(void*), void* argument);
// Waits for the thread to end and frees it.
void JoinSystemThread(SystemThread* thread);

}  // namespace ruvo

#endif  // RUVO_PLATFORM_SYSTEM_THREADS_H_
