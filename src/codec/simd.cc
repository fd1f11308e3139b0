// Run-time choice of the kernels' instruction set.
#include "codec/simd.h"

#include <atomic>

#include "codec/kernels.h"

namespace ruvo {
namespace {

SimdLevel Detect() {
#if defined(RUVO_HAVE_AVX2_KERNELS)
  __builtin_cpu_init();
  // The check covers the operating system's support for the 256-bit
  // registers as well as the instructions.
  if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
#endif
#if defined(RUVO_HAVE_SSE2_KERNELS)
  return SimdLevel::kSse2;
#else
  return SimdLevel::kScalar;
#endif
}

// -1 until the first query, then the processor's level for good. Relaxed
// atomics: every thread that races on the first query computes the same value.
std::atomic<int> g_supported{-1};

}  // namespace

SimdLevel SupportedSimdLevel() {
  int level = g_supported.load(std::memory_order_relaxed);
  if (level < 0) {
    level = static_cast<int>(Detect());
    g_supported.store(level, std::memory_order_relaxed);
  }
  return static_cast<SimdLevel>(level);
}

SimdLevel UsableSimdLevel(SimdLevel level) {
  const SimdLevel supported = SupportedSimdLevel();
  return static_cast<int>(level) > static_cast<int>(supported) ? supported : level;
}

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kScalar: return "scalar";
    case SimdLevel::kSse2: return "sse2";
    case SimdLevel::kAvx2: return "avx2";
  }
  return "?";
}

}  // namespace ruvo
