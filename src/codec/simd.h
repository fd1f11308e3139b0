// Which vector instructions the codec's kernels use. The processor's level is
// detected once (SSE2 is part of every x86-64 processor, AVX2 is detected at
// run time); every level gives bit-identical results, so the choice changes
// speed only. The level is not global state: each coder's work arrays carry
// the level they run at, and the kernels' dispatch takes it as an argument,
// so tests run each level on objects of their own.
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

// `level`, or the supported level when `level` is higher: what a coder asked
// to run at `level` runs at on this processor.
SimdLevel UsableSimdLevel(SimdLevel level);

const char* SimdLevelName(SimdLevel level);

}  // namespace ruvo

#endif  // RUVO_CODEC_SIMD_H_
