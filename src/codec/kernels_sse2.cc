// The lag sums of the autocorrelation with 128-bit vectors: two lags per
// register, one lane per lag, so each lag's sum keeps its own order.
#include "codec/kernels.h"

#if defined(RUVO_HAVE_SSE2_KERNELS)

#include <emmintrin.h>

namespace ruvo {
namespace {

// Lags first .. first + 2 * V - 1. Lane g of vector v holds lag L = first +
// 2v + g; at step j it adds d[j] * d[j + L], the term of i = j + L, so every
// lag runs through its terms in increasing i. Terms with j + L >= n read the
// zero padding.
template <int V>
void LagPass(const double* d, int n, int first, double* sums) {
  __m128d acc[V];
#pragma GCC unroll 16
  for (int v = 0; v < V; ++v) acc[v] = _mm_setzero_pd();
  const double* lagged = d + first;
  const int steps = n - first;
  for (int j = 0; j < steps; ++j) {
    const __m128d dj = _mm_set1_pd(d[j]);
#pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
      acc[v] = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(lagged + j + 2 * v), dj), acc[v]);
    }
  }
#pragma GCC unroll 16
  for (int v = 0; v < V; ++v) _mm_storeu_pd(sums + first + 2 * v, acc[v]);
}

// Twelve accumulators fill the sixteen registers with room for the operands.
constexpr int kMaxVectorsPerPass = 12;

void RunPass(int vectors, const double* d, int n, int first, double* sums) {
  switch (vectors) {
    case 1: LagPass<1>(d, n, first, sums); break;
    case 2: LagPass<2>(d, n, first, sums); break;
    case 3: LagPass<3>(d, n, first, sums); break;
    case 4: LagPass<4>(d, n, first, sums); break;
    case 5: LagPass<5>(d, n, first, sums); break;
    case 6: LagPass<6>(d, n, first, sums); break;
    case 7: LagPass<7>(d, n, first, sums); break;
    case 8: LagPass<8>(d, n, first, sums); break;
    case 9: LagPass<9>(d, n, first, sums); break;
    case 10: LagPass<10>(d, n, first, sums); break;
    case 11: LagPass<11>(d, n, first, sums); break;
    default: LagPass<12>(d, n, first, sums); break;
  }
}

}  // namespace

void LagSumsSse2(const double* d, int n, int lags, double* sums) {
  // The vectors are spread evenly over the passes, so that no pass is left
  // with too few independent sums to hide the latency of the additions.
  const int vectors = (lags + 1) / 2;
  const int passes = (vectors + kMaxVectorsPerPass - 1) / kMaxVectorsPerPass;
  int first_vector = 0;
  for (int p = 0; p < passes; ++p) {
    const int count = (vectors - first_vector) / (passes - p);
    RunPass(count, d, n, 2 * first_vector, sums);
    first_vector += count;
  }
}

}  // namespace ruvo

#endif  // RUVO_HAVE_SSE2_KERNELS
