// Fixed-point linear prediction. Each sample is predicted from the samples
// before it with taps scaled by 2^shift; only the difference to the rounded
// prediction is kept. Encoder and decoder form the same sums in the same
// wrapping integer arithmetic, so every prediction matches bit for bit.
#include "codec/prediction.h"

#include <cstdint>

#include "codec/kernels.h"
#include "codec/simd.h"

namespace ruvo {
namespace {

// The taps in reverse, so that the weighted sum for sample i is a forward dot
// product of taps_reversed[order - terms .. order - 1] with the samples
// x[i - terms .. i - 1]: taps_reversed[order - 1] is tap 1, the weight of the
// sample just before.
void ReverseTaps(const int64_t* predictor, int order, uint64_t* taps_reversed) {
  for (int m = 0; m < order; ++m) taps_reversed[m] = static_cast<uint64_t>(predictor[order - m]);
}

// Sum of taps[m] * x[m] for m < terms, each sample sign-extended to 64 bits,
// each product and the sum kept modulo 2^64. The sum wraps by design (encoder
// and decoder wrap alike); it is formed in uint64_t because signed overflow is
// undefined in C++. Integer addition is associative modulo 2^64, so the four
// partial sums give the same result as one running sum.
inline uint64_t WeightedSum(const uint64_t* taps, const int32_t* x, int terms) {
  uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int m = 0;
  for (; m + 4 <= terms; m += 4) {
    s0 += taps[m] * static_cast<uint64_t>(static_cast<int64_t>(x[m]));
    s1 += taps[m + 1] * static_cast<uint64_t>(static_cast<int64_t>(x[m + 1]));
    s2 += taps[m + 2] * static_cast<uint64_t>(static_cast<int64_t>(x[m + 2]));
    s3 += taps[m + 3] * static_cast<uint64_t>(static_cast<int64_t>(x[m + 3]));
  }
  for (; m < terms; ++m) s0 += taps[m] * static_cast<uint64_t>(static_cast<int64_t>(x[m]));
  return (s0 + s1) + (s2 + s3);
}

// (sum + 2^(shift - 1)) >> shift as a signed 64-bit value (an arithmetic
// shift: the floor of the quotient), of which the low 32 bits are the
// prediction. This rounds to nearest with halves going up. The shift is done on
// the unsigned image: complementing a negative value, shifting and
// complementing back is the arithmetic shift.
inline uint32_t RoundedPrediction(uint64_t weighted_sum, int shift) {
  const uint64_t rounding = shift > 0 ? uint64_t{1} << (shift - 1) : 0u;
  const uint64_t v = weighted_sum + rounding;
  const uint64_t sign = 0u - (v >> 63);
  return static_cast<uint32_t>(((v ^ sign) >> shift) ^ sign);
}

// The portable residuals and reconstruction; the vector kernels (kernels.h)
// give the same values.
void ComputeResidualsScalar(const int32_t* samples, int count, int order, int shift,
                            const int64_t* predictor, int32_t* residuals) {
  uint64_t taps_reversed[kMaxOrder];
  ReverseTaps(predictor, order, taps_reversed);
  residuals[0] = samples[0];
  // Warm-up: sample i has only i samples before it.
  const int warm_up_end = order < count ? order + 1 : count;
  for (int i = 1; i < warm_up_end; ++i) {
    const uint32_t p = RoundedPrediction(WeightedSum(taps_reversed + order - i, samples, i), shift);
    residuals[i] = static_cast<int32_t>(static_cast<uint32_t>(samples[i]) - p);
  }
  for (int i = warm_up_end; i < count; ++i) {
    const uint32_t p = RoundedPrediction(WeightedSum(taps_reversed, samples + i - order, order), shift);
    residuals[i] = static_cast<int32_t>(static_cast<uint32_t>(samples[i]) - p);
  }
}

void ReconstructSamplesScalar(const int32_t* residuals, int count, int order, int shift,
                              const int64_t* predictor, int32_t* samples) {
  uint64_t taps_reversed[kMaxOrder];
  ReverseTaps(predictor, order, taps_reversed);
  samples[0] = residuals[0];
  const int warm_up_end = order < count ? order + 1 : count;
  for (int i = 1; i < warm_up_end; ++i) {
    const uint32_t p = RoundedPrediction(WeightedSum(taps_reversed + order - i, samples, i), shift);
    samples[i] = static_cast<int32_t>(static_cast<uint32_t>(residuals[i]) + p);
  }
  for (int i = warm_up_end; i < count; ++i) {
    const uint32_t p = RoundedPrediction(WeightedSum(taps_reversed, samples + i - order, order), shift);
    samples[i] = static_cast<int32_t>(static_cast<uint32_t>(residuals[i]) + p);
  }
}

}  // namespace

// Without vector kernels in the build, every level runs the portable code.
int ComputeResiduals([[maybe_unused]] SimdLevel level, const int32_t* samples, int count,
                     int order, int shift, const int64_t* predictor, int32_t* residuals) {
  if (count <= 0) return count;
#if defined(RUVO_HAVE_AVX2_KERNELS)
  if (level == SimdLevel::kAvx2) {
    ComputeResidualsAvx2(samples, count, order, shift, predictor, residuals);
    return count;
  }
#endif
  ComputeResidualsScalar(samples, count, order, shift, predictor, residuals);
  return count;
}

int ReconstructSamples([[maybe_unused]] SimdLevel level, const int32_t* residuals, int count,
                       int order, int shift, const int64_t* predictor, int32_t* samples) {
  if (count <= 0) return count;
#if defined(RUVO_HAVE_AVX2_KERNELS)
  if (level == SimdLevel::kAvx2) {
    ReconstructSamplesAvx2(residuals, count, order, shift, predictor, samples);
    return count;
  }
#endif
  ReconstructSamplesScalar(residuals, count, order, shift, predictor, samples);
  return count;
}

}  // namespace ruvo
