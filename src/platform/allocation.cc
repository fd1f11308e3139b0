// Heap allocation through the active heap, with an injectable failure for
// tests. Each block carries a header that names its heap.
#include "platform/allocation.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace ruvo {
namespace {

// Allocations made since the last FailAllocationAfter, and the one that is to
// fail (0: none). Process-wide on purpose: the seam has to reach allocations
// deep inside the codec without a parameter.
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_fail_at{0};

// The heap of the call running on this thread; null: the C library's.
thread_local const AllocatorHooks* t_hooks = nullptr;

void* MallocHook(void*, size_t size) { return std::malloc(size); }
void FreeHook(void*, void* memory) { std::free(memory); }
constexpr AllocatorHooks kCHeap = {nullptr, MallocHook, FreeHook};

// In front of every block: the heap it came from. Its size keeps the block
// aligned as the heap's own blocks are.
union BlockHeader {
  AllocatorHooks hooks;
  alignas(alignof(std::max_align_t)) unsigned char bytes[32];
};
static_assert(sizeof(BlockHeader) % alignof(std::max_align_t) == 0, "blocks stay aligned");

}  // namespace

AllocatorScope::AllocatorScope(const AllocatorHooks* hooks) : previous_(t_hooks) {
  t_hooks = hooks;
}

AllocatorScope::~AllocatorScope() { t_hooks = previous_; }

void* Allocate(size_t size) {
  const uint64_t index = g_allocations.fetch_add(1, std::memory_order_relaxed) + 1;
  const uint64_t fail_at = g_fail_at.load(std::memory_order_relaxed);
  if (fail_at != 0 && index == fail_at) return nullptr;
  if (size == 0) size = 1;
  if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  const AllocatorHooks& hooks = t_hooks != nullptr ? *t_hooks : kCHeap;
  void* block = hooks.allocate(hooks.user, sizeof(BlockHeader) + size);
  if (block == nullptr) return nullptr;
  BlockHeader header;
  std::memset(&header, 0, sizeof(header));
  header.hooks = hooks;
  std::memcpy(block, &header, sizeof(header));
  return static_cast<unsigned char*>(block) + sizeof(BlockHeader);
}

void Release(void* memory) {
  if (memory == nullptr) return;
  void* block = static_cast<unsigned char*>(memory) - sizeof(BlockHeader);
  BlockHeader header;
  std::memcpy(&header, block, sizeof(header));
  header.hooks.release(header.hooks.user, block);
}

uint64_t FailAllocationAfter(uint64_t n) {
  const uint64_t made = g_allocations.exchange(0, std::memory_order_relaxed);
  g_fail_at.store(n, std::memory_order_relaxed);
  return made;
}

}  // namespace ruvo
