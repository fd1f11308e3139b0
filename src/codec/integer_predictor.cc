// The prediction loops of format 2, one routine per direction. Sums are formed
// in uint64_t (wrapping is defined there) although they never exceed 2^53 for
// samples and coefficients within their ranges.
#include "codec/integer_predictor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace ruvo {
namespace {

constexpr int64_t kResidualLimit = int64_t{1} << 35;  // zig-zag codes below 2^36

// The prediction of x[i] by `order` taps. kOrder > 0 fixes the order at
// compile time (the loop unrolls); 0 takes it from the predictor.
template <int kOrder>
inline int64_t Predict(const IntegerPredictor& p, const int64_t* x, int i) {
  const int order = kOrder > 0 ? kOrder : p.order;
  uint64_t sum = 0;
  const int32_t* c = p.coefficient;
  const int64_t* back = x + i - 1;
  for (int j = 0; j < order; ++j) sum += static_cast<uint64_t>(static_cast<int64_t>(c[j]) * back[-j]);
  return static_cast<int64_t>(sum) >> p.shift;
}

template <int kOrder>
bool ComputeResidualOf(const IntegerPredictor& predictor, const int64_t* x, int n, int64_t* residual) {
  const int order = predictor.order;
  int64_t worst = 0;
  for (int i = order; i < n; ++i) {
    const int64_t e = x[i] - Predict<kOrder>(predictor, x, i);
    residual[i - order] = e;
    worst |= e ^ (e >> 63);
  }
  return worst < kResidualLimit;
}

template <int kOrder>
bool RestoreSamplesOf(const IntegerPredictor& predictor, const int64_t* residual, int n, int64_t low,
                      int64_t high, int64_t* x) {
  const int order = predictor.order;
  for (int i = order; i < n; ++i) {
    const int64_t v = residual[i - order] + Predict<kOrder>(predictor, x, i);
    if (v < low || v > high) return false;
    x[i] = v;
  }
  return true;
}

using ResidualRoutine = bool (*)(const IntegerPredictor&, const int64_t*, int, int64_t*);
using RestoreRoutine = bool (*)(const IntegerPredictor&, const int64_t*, int, int64_t, int64_t, int64_t*);

// Routines for orders 0..16 with the order fixed; higher orders share one.
constexpr int kUnrolledOrders = 16;

template <size_t... kOrders>
constexpr std::array<ResidualRoutine, sizeof...(kOrders)> ResidualTable(std::index_sequence<kOrders...>) {
  return {&ComputeResidualOf<static_cast<int>(kOrders)>...};
}
template <size_t... kOrders>
constexpr std::array<RestoreRoutine, sizeof...(kOrders)> RestoreTable(std::index_sequence<kOrders...>) {
  return {&RestoreSamplesOf<static_cast<int>(kOrders)>...};
}
constexpr auto kResidualRoutines = ResidualTable(std::make_index_sequence<kUnrolledOrders + 1>());
constexpr auto kRestoreRoutines = RestoreTable(std::make_index_sequence<kUnrolledOrders + 1>());

}  // namespace

IntegerPredictor FixedPredictor(int order) {
  static constexpr int32_t kTaps[kMaxFixedOrder + 1][kMaxFixedOrder] = {
      {0, 0, 0, 0}, {1, 0, 0, 0}, {2, -1, 0, 0}, {3, -3, 1, 0}, {4, -6, 4, -1}};
  IntegerPredictor p;
  p.order = order;
  for (int j = 0; j < order; ++j) p.coefficient[j] = kTaps[order][j];
  return p;
}

bool ComputeResidual(const IntegerPredictor& predictor, const int64_t* x, int n, int64_t* residual) {
  // Order 0 in the table is the generic routine (a fixed order 0 has no taps).
  if (predictor.order > 0 && predictor.order <= kUnrolledOrders) {
    return kResidualRoutines[predictor.order](predictor, x, n, residual);
  }
  return ComputeResidualOf<0>(predictor, x, n, residual);
}

bool RestoreSamples(const IntegerPredictor& predictor, const int64_t* residual, int n,
                    int64_t low, int64_t high, int64_t* x) {
  if (predictor.order > 0 && predictor.order <= kUnrolledOrders) {
    return kRestoreRoutines[predictor.order](predictor, residual, n, low, high, x);
  }
  return RestoreSamplesOf<0>(predictor, residual, n, low, high, x);
}

}  // namespace ruvo
