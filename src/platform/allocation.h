// The one way the library takes memory from the heap. Every allocation of the
// codec goes through Allocate, so that a caller can give an object a heap of
// its own (AllocatorScope) and a test can make the N-th allocation fail and
// check that each caller turns the failure into a clean result.
#ifndef RUVO_PLATFORM_ALLOCATION_H_
#define RUVO_PLATFORM_ALLOCATION_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace ruvo {

// A caller's heap: allocate(user, size) gives size bytes aligned for any
// type, or null; release(user, memory) gives them back.
struct AllocatorHooks {
  void* user;
  void* (*allocate)(void* user, size_t size);
  void (*release)(void* user, void* memory);
};

// While it lives, Allocate on this thread takes from hooks (null: the C
// library's heap). Every block remembers the heap it came from, so Release
// gives it back there whichever scope is active then.
class AllocatorScope {
 public:
  explicit AllocatorScope(const AllocatorHooks* hooks);
  ~AllocatorScope();
  AllocatorScope(const AllocatorScope&) = delete;
  AllocatorScope& operator=(const AllocatorScope&) = delete;

 private:
  const AllocatorHooks* previous_;
};

// size bytes aligned for any type, or null when the heap (or an injected
// failure) refuses. Never throws; a size of 0 takes 1 byte.
void* Allocate(size_t size);
// Gives back what Allocate returned; null is allowed.
void Release(void* memory);

// Test seam: the n-th allocation from now (1 = the next one) fails, and every
// one after it succeeds again; 0 switches injection off. Counts every thread's
// allocations. Returns how many allocations were made since the last call.
uint64_t FailAllocationAfter(uint64_t n);

// One object constructed in memory from Allocate; null on failure.
template <typename T, typename... Args>
T* New(Args&&... args) {
  void* memory = Allocate(sizeof(T));
  return memory == nullptr ? nullptr : new (memory) T(std::forward<Args>(args)...);
}

// Destroys an object made by New (through a base class with a virtual
// destructor, too) and gives back its memory.
template <typename T>
void Delete(T* object) {
  if (object == nullptr) return;
  object->~T();
  Release(object);
}

struct ReleaseDeleter {
  void operator()(void* memory) const { Release(memory); }
};
struct DeleteDeleter {
  template <typename T>
  void operator()(T* object) const { Delete(object); }
};

// An object made by New.
template <typename T>
using Owned = std::unique_ptr<T, DeleteDeleter>;
// An array of trivial values from AllocateArray.
template <typename T>
using OwnedArray = std::unique_ptr<T[], ReleaseDeleter>;

// count values of a trivial type, uninitialised; null on failure or when the
// byte count would overflow.
template <typename T>
OwnedArray<T> AllocateArray(size_t count) {
  if (count > SIZE_MAX / sizeof(T)) return OwnedArray<T>();
  return OwnedArray<T>(static_cast<T*>(Allocate(count * sizeof(T))));
}

}  // namespace ruvo

#endif  // RUVO_PLATFORM_ALLOCATION_H_
