// Heap allocation with an injectable failure for tests.
#include "platform/allocation.h"

#include <atomic>
#include <cstdlib>

namespace ruvo {
namespace {

// Allocations made since the last FailAllocationAfter, and the one that is to
// fail (0: none). Process-wide on purpose: the seam has to reach allocations
// deep inside the codec without a parameter.
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_fail_at{0};

}  // namespace

void* Allocate(size_t size) {
  const uint64_t index = g_allocations.fetch_add(1, std::memory_order_relaxed) + 1;
  const uint64_t fail_at = g_fail_at.load(std::memory_order_relaxed);
  if (fail_at != 0 && index == fail_at) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void Release(void* memory) { std::free(memory); }

uint64_t FailAllocationAfter(uint64_t n) {
  const uint64_t made = g_allocations.exchange(0, std::memory_order_relaxed);
  g_fail_at.store(n, std::memory_order_relaxed);
  return made;
}

}  // namespace ruvo
