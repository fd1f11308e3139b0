// 256-bit kernels for processors with AVX2, compiled for that instruction set
// function by function (the rest of the library keeps the baseline). Only
// reached when the processor reports AVX2 (simd.h).
//
// WATCHOUT: no fused multiply-add anywhere: the target names avx2 alone, and
// every product and sum of doubles is its own instruction, as in the portable
// code.
#include "codec/kernels.h"

#if defined(RUVO_HAVE_AVX2_KERNELS)

#include <immintrin.h>

#include "codec/limits.h"

#define RUVO_AVX2 __attribute__((target("avx2")))

namespace ruvo {
namespace {

// ---------------------------------------------------------------------------
// Autocorrelation

// Lags first .. first + 4 * V - 1, lane g of vector v holding lag L = first +
// 4v + g. At step j each lane adds d[j] * d[j + L], the term of i = j + L, so
// every lag runs through its own terms in increasing i; terms with j + L >= n
// read the zero padding.
template <int V>
RUVO_AVX2 void LagPass(const double* d, int n, int first, double* sums) {
  __m256d acc[V];
#pragma GCC unroll 16
  for (int v = 0; v < V; ++v) acc[v] = _mm256_setzero_pd();
  const double* lagged = d + first;
  const int steps = n - first;
  for (int j = 0; j < steps; ++j) {
    const __m256d dj = _mm256_broadcast_sd(d + j);
#pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
      acc[v] = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(lagged + j + 4 * v), dj), acc[v]);
    }
  }
#pragma GCC unroll 16
  for (int v = 0; v < V; ++v) _mm256_storeu_pd(sums + first + 4 * v, acc[v]);
}

// Nine accumulators keep both adders busy through the latency of an addition
// and leave registers for the operands.
constexpr int kMaxVectorsPerPass = 9;

RUVO_AVX2 void RunLagPass(int vectors, const double* d, int n, int first, double* sums) {
  switch (vectors) {
    case 1: LagPass<1>(d, n, first, sums); break;
    case 2: LagPass<2>(d, n, first, sums); break;
    case 3: LagPass<3>(d, n, first, sums); break;
    case 4: LagPass<4>(d, n, first, sums); break;
    case 5: LagPass<5>(d, n, first, sums); break;
    case 6: LagPass<6>(d, n, first, sums); break;
    case 7: LagPass<7>(d, n, first, sums); break;
    case 8: LagPass<8>(d, n, first, sums); break;
    default: LagPass<9>(d, n, first, sums); break;
  }
}

// ---------------------------------------------------------------------------
// Prediction
//
// A 64-bit tap t is split as t = hi * 2^32 + lo with lo its low 32 bits read
// as a signed value, so that x * t = x * lo + (x * hi) * 2^32 modulo 2^64 for
// a 32-bit sample x. _mm256_mul_epi32 forms the exact product of two signed
// 32-bit values, which is x * lo exactly; of x * hi only the low 32 bits
// survive the shift, and those depend only on the low 32 bits of hi. So each
// sum is sum(x * lo) + (sum(x * hi) << 32), wrapping like the portable sum.
// Most taps of a predictor lie within 32 bits (hi = 0), and their hi products
// are skipped.

struct SplitTap {
  int64_t lo;  // low 32 bits, sign-extended
  int64_t hi;  // bits 32..63 of t - lo, sign-extended (only the low 32 bits count)
};

inline SplitTap Split(int64_t tap) {
  const uint64_t t = static_cast<uint64_t>(tap);
  const int64_t lo = static_cast<int32_t>(static_cast<uint32_t>(t));
  const uint64_t rest = t - static_cast<uint64_t>(lo);
  return {lo, static_cast<int32_t>(static_cast<uint32_t>(rest >> 32))};
}

// Zero samples before a block, so that the warm-up sums (fewer than order
// terms) are the full sums over a history of zeros, and the taps can be
// padded to a multiple of four.
constexpr int kHistory = kMaxOrder + 4;

// (v >> shift) as a signed 64-bit value in each lane. AVX2 has no arithmetic
// 64-bit shift: the sign is shifted in by hand. A shift of 0 gives v.
RUVO_AVX2 inline __m256i ShiftRightArithmetic(__m256i v, __m128i count, __m128i back_count) {
  const __m256i negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), v);
  return _mm256_or_si256(_mm256_srl_epi64(v, count), _mm256_sll_epi64(negative, back_count));
}

RUVO_AVX2 inline __m256i Load4(const int64_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// (a[1], a[2], a[3], b[0]): a window of four samples moved on by one.
RUVO_AVX2 inline __m256i ShiftIn(__m256i a, __m256i b) {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(a, b, 0x21), a, 8);
}

// A vector holding v in lane 0.
RUVO_AVX2 inline __m256i Lane0(uint64_t v) {
  return _mm256_castsi128_si256(_mm_cvtsi64_si128(static_cast<int64_t>(v)));
}

// The sum over the four lanes of lo + (hi << 32), modulo 2^64.
RUVO_AVX2 inline uint64_t FoldSum(__m256i lo, __m256i hi) {
  const __m256i sum = _mm256_add_epi64(lo, _mm256_slli_epi64(hi, 32));
  __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  half = _mm_add_epi64(half, _mm_unpackhi_epi64(half, half));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(half));
}

// The low 32 bits of the four lanes of v, in order, in a 128-bit vector.
RUVO_AVX2 inline __m128i LowHalves(__m256i v) {
  const __m256i picked = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
  return _mm256_castsi256_si128(picked);
}

}  // namespace

RUVO_AVX2 void LagSumsAvx2(const double* d, int n, int lags, double* sums) {
  // The vectors are spread evenly over the passes (26 for 101 lags: 9, 9, 8),
  // so that no pass is left with few independent sums.
  const int vectors = (lags + 3) / 4;
  const int passes = (vectors + kMaxVectorsPerPass - 1) / kMaxVectorsPerPass;
  int first_vector = 0;
  for (int p = 0; p < passes; ++p) {
    const int count = (vectors - first_vector) / (passes - p);
    RunLagPass(count, d, n, 4 * first_vector, sums);
    first_vector += count;
  }
}

// Eight residuals at a time, one lane per sample: every tap is broadcast and
// multiplied into the eight sums at once, so no sum is ever reduced across
// lanes. The samples are independent, so nothing is carried between them.
RUVO_AVX2 void ComputeResidualsAvx2(const int32_t* samples, int count, int order, int shift,
                                    const int64_t* predictor, int32_t* residuals) {
  if (count <= 0) return;
  alignas(32) int64_t lo[kMaxOrder + 1];
  alignas(32) int64_t hi[kMaxOrder + 1];
  int wide_taps[kMaxOrder];  // taps whose hi part is not zero
  int wide_count = 0;
  for (int j = 1; j <= order; ++j) {
    const SplitTap s = Split(predictor[j]);
    lo[j] = s.lo;
    hi[j] = s.hi;
    if (s.hi != 0) wide_taps[wide_count++] = j;
  }

  // The samples widened to 64-bit lanes behind kHistory zeros, with zeros
  // past the end for the lanes of the last group.
  alignas(32) int64_t x[kHistory + kFrameLength + 8];
  for (int i = 0; i < kHistory; ++i) x[i] = 0;
  for (int i = 0; i < count; ++i) x[kHistory + i] = samples[i];
  for (int i = count; i < count + 8; ++i) x[kHistory + i] = 0;
  const int64_t* xs = x + kHistory;

  const __m256i rounding = _mm256_set1_epi64x(shift > 0 ? int64_t{1} << (shift - 1) : 0);
  const __m128i count_right = _mm_cvtsi32_si128(shift);
  const __m128i count_back = _mm_cvtsi32_si128(64 - shift);
  for (int i = 0; i < count; i += 8) {
    __m256i lo0 = _mm256_setzero_si256();
    __m256i lo1 = _mm256_setzero_si256();
    for (int j = 1; j <= order; ++j) {
      const __m256i t = _mm256_set1_epi64x(lo[j]);
      const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + i - j));
      const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + i + 4 - j));
      lo0 = _mm256_add_epi64(lo0, _mm256_mul_epi32(x0, t));
      lo1 = _mm256_add_epi64(lo1, _mm256_mul_epi32(x1, t));
    }
    __m256i hi0 = _mm256_setzero_si256();
    __m256i hi1 = _mm256_setzero_si256();
    for (int w = 0; w < wide_count; ++w) {
      const int j = wide_taps[w];
      const __m256i t = _mm256_set1_epi64x(hi[j]);
      const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + i - j));
      const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + i + 4 - j));
      hi0 = _mm256_add_epi64(hi0, _mm256_mul_epi32(x0, t));
      hi1 = _mm256_add_epi64(hi1, _mm256_mul_epi32(x1, t));
    }
    const __m256i sum0 = _mm256_add_epi64(lo0, _mm256_slli_epi64(hi0, 32));
    const __m256i sum1 = _mm256_add_epi64(lo1, _mm256_slli_epi64(hi1, 32));
    const __m128i p0 =
        LowHalves(ShiftRightArithmetic(_mm256_add_epi64(sum0, rounding), count_right, count_back));
    const __m128i p1 =
        LowHalves(ShiftRightArithmetic(_mm256_add_epi64(sum1, rounding), count_right, count_back));
    const __m128i s0 = LowHalves(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + i)));
    const __m128i s1 = LowHalves(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + i + 4)));
    const __m128i r0 = _mm_sub_epi32(s0, p0);
    const __m128i r1 = _mm_sub_epi32(s1, p1);
    if (i + 8 <= count) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(residuals + i), r0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(residuals + i + 4), r1);
    } else {
      alignas(16) int32_t last[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(last), r0);
      _mm_store_si128(reinterpret_cast<__m128i*>(last + 4), r1);
      for (int k = 0; i + k < count; ++k) residuals[i + k] = last[k];
    }
  }
  // Sample 0 has only the zero history, so its prediction is 0 and its
  // residual the sample itself, as the format requires.
}

namespace {

// Sample by sample, as each prediction needs the samples just made. The taps
// 1 to 4, which weigh the newest samples, are applied in scalar registers so
// that the chain from one sample to the next is one multiplication, two
// additions and a shift; the rest of the sum reads samples at least five
// places back, already stored, four lanes at a time, off that chain.
template <int kShift>
RUVO_AVX2 void Reconstruct(const int32_t* residuals, int count, int order, int shift,
                           const int64_t* predictor, int32_t* samples) {
  // The shift is a constant in the usual case (kShift = 35); kShift = -1 takes
  // it from the argument.
  const int s = kShift >= 0 ? kShift : shift;
  const uint64_t rounding = s > 0 ? uint64_t{1} << (s - 1) : 0u;
  uint64_t near[5] = {0, 0, 0, 0, 0};  // taps 1..4, zero above the order
  for (int j = 1; j <= 4 && j <= order; ++j) near[j] = static_cast<uint64_t>(predictor[j]);
  uint64_t x1 = 0, x2 = 0, x3 = 0, x4 = 0;  // the samples 1 to 4 places back
  // The low 32 bits of the rounded prediction: an arithmetic shift of the
  // 64-bit sum (GCC and Clang shift signed values arithmetically).
  auto next = [&](int i, uint64_t far_sum) {
    const uint64_t older = far_sum + rounding + near[4] * x4 + near[3] * x3 + near[2] * x2;
    const uint64_t weighted = older + near[1] * x1;
    const uint32_t prediction = static_cast<uint32_t>(static_cast<int64_t>(weighted) >> s);
    const int32_t sample = static_cast<int32_t>(static_cast<uint32_t>(residuals[i]) + prediction);
    samples[i] = sample;
    x4 = x3;
    x3 = x2;
    x2 = x1;
    x1 = static_cast<uint64_t>(static_cast<int64_t>(sample));
    return sample;
  };
  if (order <= 4) {
    for (int i = 0; i < count; ++i) next(i, 0);
    return;
  }

  // Taps 5..padded in reverse, padded with zero taps up to a multiple of 4:
  // far_lo[m] and far_hi[m] belong to tap padded - m, which weighs the sample
  // padded - m places back. Group g holds m = 4g .. 4g + 3.
  const int padded = (order + 3) / 4 * 4;
  const int far_taps = padded - 4;
  const int groups = far_taps / 4;
  alignas(32) int64_t far_lo[kMaxOrder];
  alignas(32) int64_t far_hi[kMaxOrder];
  for (int m = 0; m < far_taps; ++m) {
    const int j = padded - m;
    const SplitTap split = Split(j <= order ? predictor[j] : 0);
    far_lo[m] = split.lo;
    far_hi[m] = split.hi;
  }
  const __m256i* lo_taps = reinterpret_cast<const __m256i*>(far_lo);
  const __m256i* hi_taps = reinterpret_cast<const __m256i*>(far_hi);

  // The two newest groups (samples 5 to 12 back) live in registers and are
  // shifted along by one sample per step: a vector load of samples stored
  // only a few steps earlier would wait for those stores to reach the cache.
  // Older groups are read from the history; of those, only the ones with
  // high parts run the second multiplication.
  const int memory_groups = groups > 2 ? groups - 2 : 0;
  int hi_first = memory_groups;
  int hi_end = 0;
  for (int g = 0; g < memory_groups; ++g) {
    for (int l = 0; l < 4; ++l) {
      if (far_hi[4 * g + l] != 0) {
        if (g < hi_first) hi_first = g;
        hi_end = g + 1;
      }
    }
  }
  if (hi_first > hi_end) hi_first = hi_end = 0;
  const __m256i newest_lo = lo_taps[groups - 1];
  const __m256i newest_hi = hi_taps[groups - 1];
  const __m256i second_lo = groups >= 2 ? lo_taps[groups - 2] : _mm256_setzero_si256();
  const __m256i second_hi = groups >= 2 ? hi_taps[groups - 2] : _mm256_setzero_si256();

  alignas(32) int64_t x[kHistory + kFrameLength];
  for (int i = 0; i < kHistory; ++i) x[i] = 0;
  int64_t* xs = x + kHistory;
  __m256i newest = _mm256_setzero_si256();  // samples 8, 7, 6, 5 back
  __m256i second = _mm256_setzero_si256();  // samples 12, 11, 10, 9 back
  // Two samples per step: the far sums of samples i and i + 1 need only
  // samples 5 or more places back from each, all known before sample i is
  // made, so the two sums share every load of a tap. At high orders the
  // step is bound by the multiplications' throughput, not by the chain from
  // one sample to the next (starting the sums from the oldest samples gained
  // nothing), and the shared loads still pay: 5% at order 100 on an Intel
  // Xeon with AVX-512, where one sample per step had been faster beyond
  // order 56 on an AMD EPYC. Every order now steps by two; the one-sample
  // step makes the last sample of an odd count.
  const int pair_end = count - 1;
  int i = 0;
  for (; i < pair_end; i += 2) {
    const int64_t* history0 = xs + i - padded;  // history0[m] is the sample padded - m back
    const int64_t* history1 = history0 + 1;     // the same for sample i + 1
    const __m256i newest1 = ShiftIn(newest, Lane0(x4));  // the windows of sample i + 1
    const __m256i second1 = ShiftIn(second, newest);
    __m256i lo0 = _mm256_add_epi64(_mm256_mul_epi32(newest, newest_lo),
                                   _mm256_mul_epi32(second, second_lo));
    __m256i hi0 = _mm256_add_epi64(_mm256_mul_epi32(newest, newest_hi),
                                   _mm256_mul_epi32(second, second_hi));
    __m256i lo1 = _mm256_add_epi64(_mm256_mul_epi32(newest1, newest_lo),
                                   _mm256_mul_epi32(second1, second_lo));
    __m256i hi1 = _mm256_add_epi64(_mm256_mul_epi32(newest1, newest_hi),
                                   _mm256_mul_epi32(second1, second_hi));
    int g = 0;
    for (; g < hi_first; ++g) {
      const __m256i t = lo_taps[g];
      lo0 = _mm256_add_epi64(lo0, _mm256_mul_epi32(Load4(history0 + 4 * g), t));
      lo1 = _mm256_add_epi64(lo1, _mm256_mul_epi32(Load4(history1 + 4 * g), t));
    }
    for (; g < hi_end; ++g) {
      const __m256i v0 = Load4(history0 + 4 * g);
      const __m256i v1 = Load4(history1 + 4 * g);
      const __m256i t = lo_taps[g];
      const __m256i u = hi_taps[g];
      lo0 = _mm256_add_epi64(lo0, _mm256_mul_epi32(v0, t));
      lo1 = _mm256_add_epi64(lo1, _mm256_mul_epi32(v1, t));
      hi0 = _mm256_add_epi64(hi0, _mm256_mul_epi32(v0, u));
      hi1 = _mm256_add_epi64(hi1, _mm256_mul_epi32(v1, u));
    }
    for (; g < memory_groups; ++g) {
      const __m256i t = lo_taps[g];
      lo0 = _mm256_add_epi64(lo0, _mm256_mul_epi32(Load4(history0 + 4 * g), t));
      lo1 = _mm256_add_epi64(lo1, _mm256_mul_epi32(Load4(history1 + 4 * g), t));
    }
    const uint64_t far0 = FoldSum(lo0, hi0);
    const uint64_t far1 = FoldSum(lo1, hi1);
    const uint64_t third_back = x3;  // leaves the near taps after sample i + 1
    xs[i] = next(i, far0);
    xs[i + 1] = next(i + 1, far1);
    newest = ShiftIn(newest1, Lane0(third_back));
    second = ShiftIn(second1, newest1);
  }
  for (; i < count; ++i) {
    const int64_t* history = xs + i - padded;  // history[m] is the sample padded - m back
    __m256i lo_a = _mm256_mul_epi32(newest, newest_lo);
    __m256i lo_b = _mm256_mul_epi32(second, second_lo);
    __m256i hi_sum =
        _mm256_add_epi64(_mm256_mul_epi32(newest, newest_hi), _mm256_mul_epi32(second, second_hi));
    int g = 0;
    for (; g + 2 <= hi_first; g += 2) {
      lo_a = _mm256_add_epi64(lo_a, _mm256_mul_epi32(Load4(history + 4 * g), lo_taps[g]));
      lo_b = _mm256_add_epi64(lo_b, _mm256_mul_epi32(Load4(history + 4 * g + 4), lo_taps[g + 1]));
    }
    for (; g < hi_first; ++g) {
      lo_a = _mm256_add_epi64(lo_a, _mm256_mul_epi32(Load4(history + 4 * g), lo_taps[g]));
    }
    for (; g < hi_end; ++g) {
      const __m256i v = Load4(history + 4 * g);
      lo_b = _mm256_add_epi64(lo_b, _mm256_mul_epi32(v, lo_taps[g]));
      hi_sum = _mm256_add_epi64(hi_sum, _mm256_mul_epi32(v, hi_taps[g]));
    }
    for (; g + 2 <= memory_groups; g += 2) {
      lo_a = _mm256_add_epi64(lo_a, _mm256_mul_epi32(Load4(history + 4 * g), lo_taps[g]));
      lo_b = _mm256_add_epi64(lo_b, _mm256_mul_epi32(Load4(history + 4 * g + 4), lo_taps[g + 1]));
    }
    for (; g < memory_groups; ++g) {
      lo_a = _mm256_add_epi64(lo_a, _mm256_mul_epi32(Load4(history + 4 * g), lo_taps[g]));
    }
    const uint64_t far_sum = FoldSum(_mm256_add_epi64(lo_a, lo_b), hi_sum);
    const __m256i leaving = Lane0(x4);
    xs[i] = next(i, far_sum);
    second = ShiftIn(second, newest);
    newest = ShiftIn(newest, leaving);
  }
}

// Reconstruction of a block whose samples all fit in 16 bits, as the samples
// of every stream made from a 16-bit WAV file do, with taps below 2^47 in
// magnitude. Each far tap (5 and up) is written in four signed 12-bit digits,
// t = a0 + a1 * 2^12 + a2 * 2^24 + a3 * 2^36, and _mm256_madd_epi16 forms
// sixteen products of a 16-bit sample and a digit per instruction (where the
// exact kernel forms four 64-bit products with two instructions per wide
// tap). Every digit product lies within 2^26; a lane adds two per group of
// sixteen taps, at most 12 over the 96 far taps, so no 32-bit sum can wrap,
// and the digit sums are widened to 64 bits before they are shifted into
// place: the far sum is exact, and so, modulo 2^64, is the whole sum.
// Returns false, with samples written only in part, when a tap lies beyond
// the digits' range or a sample leaves 16 bits; the exact kernel then
// decodes the block, with the same values as ever.
constexpr int kDigits = 4;
constexpr int kDigitBits = 12;
constexpr int kNarrowHistory = 112;  // zero samples before the block: 4 near + 96 far taps, rounded

// Whether tap fits four signed digits, and those digits.
inline bool SplitDigits(int64_t tap, int16_t* digits) {
  int64_t rest = tap;
  for (int k = 0; k < kDigits; ++k) {
    // The digit is rest's low 12 bits taken as a signed value.
    const int64_t low = rest & ((int64_t{1} << kDigitBits) - 1);
    const int64_t digit = low >= (int64_t{1} << (kDigitBits - 1)) ? low - (int64_t{1} << kDigitBits)
                                                                 : low;
    digits[k] = static_cast<int16_t>(digit);
    // Modulo 2^64 (a tap near the 64-bit limits wraps here, and its
    // leftover then rules it out): only the sum modulo 2^64 counts.
    rest = static_cast<int64_t>(static_cast<uint64_t>(rest) - static_cast<uint64_t>(digit)) >>
           kDigitBits;
  }
  return rest == 0;
}

// The lanes of pairs widened to 64 bits, the low 32-bit lane of each 64-bit
// lane and the high one each multiplied by the lane's weight, and added.
RUVO_AVX2 inline __m256i WidenPairs(__m256i pairs, __m256i weights) {
  return _mm256_add_epi64(_mm256_mul_epi32(pairs, weights),
                          _mm256_mul_epi32(_mm256_srli_epi64(pairs, 32), weights));
}

// (x0 + x1, y0 + y1, x2 + x3, y2 + y3): the 64-bit lanes of two samples'
// vectors, each sample's halves added, the samples in alternate lanes.
RUVO_AVX2 inline __m256i Interleave(__m256i x, __m256i y) {
  return _mm256_add_epi64(_mm256_unpacklo_epi64(x, y), _mm256_unpackhi_epi64(x, y));
}

// The far sums of two samples from their digit sums: lane 0 of the result
// holds sum over k of (sum of a[k]'s lanes) * 2^(12k), lane 1 the same for b,
// each modulo 2^64. A horizontal addition pairs neighbouring 32-bit lanes (two
// lanes of at most 2^30 still fit 32 bits) and places two digit vectors side by
// side in alternate 64-bit lanes; _mm256_mul_epi32 then widens the low pair of
// each 64-bit lane and, after a 32-bit shift, the high one, multiplied by
// its digit's weight in the same instruction. About ten instructions per
// sample, where widening each digit on its own took about twenty.
template <int kUsed>
RUVO_AVX2 inline __m128i FoldDigitSumsOfTwo(const __m256i* a, const __m256i* b) {
  // Digits k and k + 1 alternate in the lanes of a horizontal addition.
  const __m256i alternate = _mm256_setr_epi64x(1, 1 << kDigitBits, 1, 1 << kDigitBits);
  __m256i sums = Interleave(WidenPairs(_mm256_hadd_epi32(a[0], a[1]), alternate),
                            WidenPairs(_mm256_hadd_epi32(b[0], b[1]), alternate));
  if (kUsed == 3) {
    // Digit 2 of both samples in one addition: its lanes alternate a and b.
    const __m256i weight = _mm256_set1_epi64x(int64_t{1} << (2 * kDigitBits));
    sums = _mm256_add_epi64(sums, WidenPairs(_mm256_hadd_epi32(a[2], b[2]), weight));
  } else if (kUsed == 4) {
    // 2^36 does not fit a 32-bit factor: digits 2 and 3 are weighted as 0
    // and 1 are, and shifted into place together (modulo 2^64).
    const __m256i high = Interleave(WidenPairs(_mm256_hadd_epi32(a[2], a[3]), alternate),
                                    WidenPairs(_mm256_hadd_epi32(b[2], b[3]), alternate));
    sums = _mm256_add_epi64(sums, _mm256_slli_epi64(high, 2 * kDigitBits));
  }
  return _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
}

// (window[1 .. 15], sample): a group of sixteen samples moved on by one.
RUVO_AVX2 inline __m256i ShiftInSample(__m256i window, uint64_t sample) {
  const __m256i entering = _mm256_castsi128_si256(_mm_cvtsi32_si128(static_cast<int>(sample)));
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(window, entering, 0x21), window, 2);
}

// What the steps of the 16-bit kernel share: the near taps, the far taps'
// digits in groups of sixteen, and how many groups there are.
struct NarrowTaps {
  uint64_t near[5];  // taps 1..4, zero above the order
  const __m256i* digits[kDigits];  // digits[k][g]: digit k of group g's taps
  int groups;
};

// Adds the digit products of the far taps with the samples of `window`
// (window[m] the sample 4 + 16 * groups - m back) to acc, the newest group
// taken from `newest` rather than memory.
template <int kUsed>
RUVO_AVX2 inline void AddDigitProducts(const NarrowTaps& taps, const int16_t* window,
                                       __m256i newest, __m256i* acc) {
  const int groups = taps.groups;
  for (int g = 0; g + 1 < groups; ++g) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 16 * g));
#pragma GCC unroll 4
    for (int k = 0; k < kUsed; ++k) {
      acc[k] = _mm256_add_epi32(acc[k], _mm256_madd_epi16(v, taps.digits[k][g]));
    }
  }
  if (groups > 0) {  // orders up to 4 have no far taps
#pragma GCC unroll 4
    for (int k = 0; k < kUsed; ++k) {
      acc[k] = _mm256_add_epi32(acc[k], _mm256_madd_epi16(newest, taps.digits[k][groups - 1]));
    }
  }
}

// The samples from the residuals, two per step; false when one leaves 16
// bits. Only digits 0 .. kUsed - 1 are added: the others are zero. The far
// sums of samples i and i + 1 need only samples five or more places back
// from each, all known before sample i is made, so they are formed together
// and folded together.
template <int kShift, int kUsed>
RUVO_AVX2 bool NarrowSteps(const int32_t* residuals, int count, int shift, const NarrowTaps& taps,
                           int32_t* samples) {
  const int s = kShift >= 0 ? kShift : shift;
  const uint64_t rounding = s > 0 ? uint64_t{1} << (s - 1) : 0u;
  const uint64_t* near = taps.near;
  const int padded = 16 * taps.groups;
  alignas(32) int16_t history[kNarrowHistory + kFrameLength];
  for (int i = 0; i < kNarrowHistory; ++i) history[i] = 0;
  int16_t* xs = history + kNarrowHistory;
  uint64_t x1 = 0, x2 = 0, x3 = 0, x4 = 0;
  auto make = [&](int i, uint64_t far_sum) {
    const uint64_t older = far_sum + rounding + near[4] * x4 + near[3] * x3 + near[2] * x2;
    const uint64_t weighted = older + near[1] * x1;
    const uint32_t prediction = static_cast<uint32_t>(static_cast<int64_t>(weighted) >> s);
    const int32_t sample = static_cast<int32_t>(static_cast<uint32_t>(residuals[i]) + prediction);
    if (sample != static_cast<int16_t>(sample)) return false;
    samples[i] = sample;
    xs[i] = static_cast<int16_t>(sample);
    x4 = x3;
    x3 = x2;
    x2 = x1;
    x1 = static_cast<uint64_t>(static_cast<int64_t>(sample));
    return true;
  };
  // The newest group (samples 20 to 5 back) lives in a register, moved on by
  // one sample per sample made: a load of samples stored a few steps before
  // would wait for the stores to reach the cache. Older groups are read back.
  __m256i newest = _mm256_setzero_si256();
  int i = 0;
  for (; i + 1 < count; i += 2) {
    const int16_t* window = xs + i - 4 - padded;
    const __m256i newest1 = ShiftInSample(newest, x4);  // the sample 4 back is 5 back from i + 1
    __m256i a[kDigits], b[kDigits];
#pragma GCC unroll 4
    for (int k = 0; k < kDigits; ++k) a[k] = b[k] = _mm256_setzero_si256();
    AddDigitProducts<kUsed>(taps, window, newest, a);
    AddDigitProducts<kUsed>(taps, window + 1, newest1, b);
    const __m128i far = FoldDigitSumsOfTwo<kUsed>(a, b);
    const uint64_t third_back = x3;  // 5 back from i + 2
    if (!make(i, static_cast<uint64_t>(_mm_cvtsi128_si64(far)))) return false;
    if (!make(i + 1, static_cast<uint64_t>(_mm_extract_epi64(far, 1)))) return false;
    newest = ShiftInSample(newest1, third_back);
  }
  if (i < count) {  // the last sample of an odd count
    __m256i a[kDigits];
#pragma GCC unroll 4
    for (int k = 0; k < kDigits; ++k) a[k] = _mm256_setzero_si256();
    AddDigitProducts<kUsed>(taps, xs + i - 4 - padded, newest, a);
    if (!make(i, static_cast<uint64_t>(_mm_cvtsi128_si64(FoldDigitSumsOfTwo<kUsed>(a, a))))) {
      return false;
    }
  }
  return true;
}

template <int kShift>
RUVO_AVX2 bool ReconstructNarrow(const int32_t* residuals, int count, int order, int shift,
                                 const int64_t* predictor, int32_t* samples) {
  NarrowTaps taps;
  for (int j = 0; j <= 4; ++j) taps.near[j] = j >= 1 && j <= order ? predictor[j] : 0;
  // Far taps 5..order in groups of sixteen, in the order of the samples in
  // memory: entry m of the padded run is tap 4 + padded - m.
  const int far_taps = order - 4;
  taps.groups = far_taps > 0 ? (far_taps + 15) / 16 : 0;
  const int padded = 16 * taps.groups;
  alignas(32) int16_t digits[kDigits][96];
  int used = 2;  // digits that are not zero in every tap, at least two
  for (int m = 0; m < padded; ++m) {
    const int j = 4 + padded - m;
    int16_t d[kDigits];
    if (!SplitDigits(j <= order ? predictor[j] : 0, d)) return false;
    for (int k = 0; k < kDigits; ++k) {
      digits[k][m] = d[k];
      if (d[k] != 0 && k + 1 > used) used = k + 1;
    }
  }
  for (int k = 0; k < kDigits; ++k) taps.digits[k] = reinterpret_cast<const __m256i*>(digits[k]);
  // Far taps below 2^35 or so (coefficients below 1) leave the top digit
  // zero: a quarter less work.
  switch (used) {
    case 2: return NarrowSteps<kShift, 2>(residuals, count, shift, taps, samples);
    case 3: return NarrowSteps<kShift, 3>(residuals, count, shift, taps, samples);
    default: return NarrowSteps<kShift, 4>(residuals, count, shift, taps, samples);
  }
}

// Orders from which the 16-bit kernel is tried first. Widening and folding
// the digit sums costs it about as much as the exact kernel spends at low
// orders; per block of 2048 on an Intel Xeon, with three digits: order 20,
// 7.9 against 7.0 us; order 36, 9.4 against 10.9 us; order 48, 11.3 against
// 13.7 us; order 100, 15.9 against 33 us.
constexpr int kNarrowFromOrder = 28;

template <int kShift>
RUVO_AVX2 void ReconstructAnyWidth(const int32_t* residuals, int count, int order, int shift,
                                   const int64_t* predictor, int32_t* samples) {
  if (order >= kNarrowFromOrder &&
      ReconstructNarrow<kShift>(residuals, count, order, shift, predictor, samples)) {
    return;
  }
  Reconstruct<kShift>(residuals, count, order, shift, predictor, samples);
}

}  // namespace

RUVO_AVX2 bool ReconstructSixteenBitSamplesAvx2(const int32_t* residuals, int count, int order,
                                                int shift, const int64_t* predictor,
                                                int32_t* samples) {
  return ReconstructNarrow<-1>(residuals, count, order, shift, predictor, samples);
}

RUVO_AVX2 void ReconstructSamplesAvx2(const int32_t* residuals, int count, int order, int shift,
                                      const int64_t* predictor, int32_t* samples) {
  if (count <= 0) return;
  if (shift == kPredictionShift) {
    ReconstructAnyWidth<kPredictionShift>(residuals, count, order, shift, predictor, samples);
  } else {
    ReconstructAnyWidth<-1>(residuals, count, order, shift, predictor, samples);
  }
}

}  // namespace ruvo

#endif  // RUVO_HAVE_AVX2_KERNELS
