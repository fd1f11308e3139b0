// Which vector instructions the codec's kernels use. The level is chosen once
// from what the processor offers (SSE2 is part of every x86-64 processor, AVX2
// is detected at run time); every level gives bit-identical results, so the
// choice changes speed only. Tests force each level in turn.
#ifndef RUVO_CODEC_SIMD_H_
#define RUVO_CODEC_SIMD_H_

namespace ruvo {

enum class SimdLevel {
  kScalar,  // portable C++, the reference every other level must match
  kSse2,    // x86 128-bit vectors
  kAvx2,    // x86 256-bit vectors, only where the processor has them
};

// The highest level this processor and build support.
SimdLevel SupportedSimdLevel();

// The level the kernels use on this thread: the supported one unless a test
// forced a lower one here.
SimdLevel ActiveSimdLevel();

// Makes the kernels on the calling thread use `level`, or the supported level
// when `level` is higher. For tests and benchmarks; other threads keep theirs.
void ForceSimdLevel(SimdLevel level);

// This thread back to the supported level.
void ResetSimdLevel();

const char* SimdLevelName(SimdLevel level);

}  // namespace ruvo

#endif  // RUVO_CODEC_SIMD_H_
