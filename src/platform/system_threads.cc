// Threads, the lock and its conditions on POSIX threads.
#include "platform/system_threads.h"

#include <pthread.h>

#include "platform/allocation.h"

namespace ruvo {

// The lock and two condition variables, both tied to the one mutex; WaitMonitor and WakeMonitor
// pick a condition by its index in conditions, 0 or 1.
struct SystemMonitor {
  pthread_mutex_t mutex;
  pthread_cond_t conditions[2];
};

// Kept on the heap so that the new thread can still read main and argument after StartSystemThread
// returns; JoinSystemThread frees it.
struct SystemThread {
  void (*main)(void*);
  void* argument;
  pthread_t thread;
};

namespace {

// The entry point handed to pthread_create: it unpacks the SystemThread passed as the argument and
// runs the caller's function; the join passes null, so the result is never read.
void* ThreadMain(void* thread) {
  SystemThread* self = static_cast<SystemThread*>(thread);
  self->main(self->argument);
  return nullptr;
}

}  // namespace

SystemMonitor* NewSystemMonitor() {
  SystemMonitor* monitor = New<SystemMonitor>();
  if (monitor == nullptr) return nullptr;
  pthread_mutex_init(&monitor->mutex, nullptr);
  pthread_cond_init(&monitor->conditions[0], nullptr);
  pthread_cond_init(&monitor->conditions[1], nullptr);
  return monitor;
}

void DeleteSystemMonitor(SystemMonitor* monitor) {
  if (monitor == nullptr) return;
  // Torn down in the reverse order of NewSystemMonitor; no thread may still wait, since destroying
  // a waited-on condition is undefined.
  pthread_cond_destroy(&monitor->conditions[1]);
  pthread_cond_destroy(&monitor->conditions[0]);
  pthread_mutex_destroy(&monitor->mutex);
  Delete(monitor);
}

void LockMonitor(SystemMonitor* monitor) { pthread_mutex_lock(&monitor->mutex); }
void UnlockMonitor(SystemMonitor* monitor) { pthread_mutex_unlock(&monitor->mutex); }

void WaitMonitor(SystemMonitor* monitor, int condition) {
  // condition indexes conditions directly, so only 0 and 1 are valid; the caller holds the mutex,
  // and a wake may be spurious, so callers recheck their state in a loop.
  pthread_cond_wait(&monitor->conditions[condition], &monitor->mutex);
}

void WakeMonitor(SystemMonitor* monitor, int condition) {
  // Broadcast rather than signal, so every waiter wakes and rechecks the shared state.
  pthread_cond_broadcast(&monitor->conditions[condition]);
}

SystemThread* StartSystemThread(void (*main)(void*), void* argument) {
  SystemThread* thread = New<SystemThread>();
  if (thread == nullptr) return nullptr;
  thread->main = main;
  thread->argument = argument;
  // On failure no thread ever ran, so nothing else can reach the struct and it is freed here.
  if (pthread_create(&thread->thread, nullptr, ThreadMain, thread) != 0) {
    Delete(thread);
    return nullptr;
  }
  return thread;
}

void JoinSystemThread(SystemThread* thread) {
  // Joined before Delete, because the running thread reads main and argument from this struct.
  pthread_join(thread->thread, nullptr);
  Delete(thread);
}

}  // namespace ruvo
