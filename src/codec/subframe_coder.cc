// Subframe choice and coding. Every candidate is priced in exact bits (its
// header, warm-up samples, coefficients and planned residual); only the order
// of the LPC is first narrowed by the recursion's error estimate.
#include "codec/subframe_coder.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/integer_predictor.h"
#include "codec/lpc_analysis.h"
#include "codec/partitioned_rice.h"

namespace ruvo {
namespace {

// These field widths must match what WriteSubframe writes and ReadSubframe reads. If they differ,
// the prices used to choose a subframe stop equalling the bits actually written.
constexpr int kTypeBits = 2;
constexpr int kWastedFlagBits = 1;
constexpr int kWastedCountBits = 5;
constexpr int kFixedOrderBits = 3;
constexpr int kLpcOrderBits = 5;
constexpr int kPrecisionBits = 4;
constexpr int kShiftBits = 5;

// The type and flag fields always cost 3 bits; the 5-bit count follows only when bits are shifted
// out. For example, 3 wasted bits give 8 header bits and none give 3.
uint64_t HeaderBits(int wasted_bits) {
  return kTypeBits + kWastedFlagBits + (wasted_bits > 0 ? kWastedCountBits : 0);
}

// Prices one predictor exactly; returns false when it cannot be coded.
bool PricePredictor(const IntegerPredictor& predictor, const int64_t* x, int n, int stored_width,
                    int max_partition_order, std::vector<int64_t>* residual, ResidualPlan* plan,
                    uint64_t* bits) {
  // Each warm-up sample is a stored sample, so an order above the block length has nothing to
  // store.
  if (predictor.order > n) return false;
  residual->resize(static_cast<size_t>(n));
  if (!ComputeResidual(predictor, x, n, residual->data())) return false;
  // PlanResidual prices only the residual after the warm-up samples. The warm-up samples then add
  // stored_width bits each, so order 2 at width 16 adds 32 bits.
  uint64_t total = PlanResidual(residual->data(), n, predictor.order, max_partition_order, plan);
  total += static_cast<uint64_t>(predictor.order) * static_cast<uint64_t>(stored_width);
  // Precision 0 marks a fixed predictor, which pays only its 3-bit order. An LPC predictor pays 14
  // bits of order, precision and shift, plus order × precision bits of coefficients.
  if (predictor.precision == 0) {
    total += kFixedOrderBits;
  } else {
    total += kLpcOrderBits + kPrecisionBits + kShiftBits +
             static_cast<uint64_t>(predictor.order) * static_cast<uint64_t>(predictor.precision);
  }
  *bits = total;
  return true;
}

// The fixed order with the least sum of absolute residuals (0..4).
int GuessFixedOrder(const int64_t* x, int n) {
  uint64_t sum[kMaxFixedOrder + 1] = {0, 0, 0, 0, 0};
  // The loop starts at index 4 so that x[i - 4] exists. Each e_k removes one more difference term
  // from e_{k-1}. On the ramp 1,2,3,4,5 at i = 4, e1 is 1 and e2 is 0.
  for (int i = kMaxFixedOrder; i < n; ++i) {
    const int64_t e0 = x[i];
    const int64_t e1 = e0 - x[i - 1];
    const int64_t e2 = e1 - (x[i - 1] - x[i - 2]);
    const int64_t e3 = e2 - (x[i - 1] - 2 * x[i - 2] + x[i - 3]);
    const int64_t e4 = e3 - (x[i - 1] - 3 * x[i - 2] + 3 * x[i - 3] - x[i - 4]);
    sum[0] += static_cast<uint64_t>(std::llabs(e0));
    sum[1] += static_cast<uint64_t>(std::llabs(e1));
    sum[2] += static_cast<uint64_t>(std::llabs(e2));
    sum[3] += static_cast<uint64_t>(std::llabs(e3));
    sum[4] += static_cast<uint64_t>(std::llabs(e4));
  }
  int best = 0;
  for (int k = 1; k <= kMaxFixedOrder; ++k) {
    // The strict comparison gives ties to the lower order.
    if (sum[k] < sum[best]) best = k;
  }
  // Too short to compare: the samples themselves.
  return n <= kMaxFixedOrder ? 0 : best;
}

// An estimate of a predictor's bits: half a bit per sample for every halving
// of the error energy, plus its coefficients. Only exact operations
// (frexp gives the exponent exactly) so the estimate is the same everywhere.
double EstimateLpcBits(double error, int n, int order, int precision, int stored_width) {
  int exponent = 0;
  // An error of zero or below is treated as 1, so its log term is 0.
  const double fraction = std::frexp(error > 0.0 ? error : 1.0, &exponent);
  const double log2_error = static_cast<double>(exponent) + (fraction - 1.0) * 2.0;
  return 0.5 * log2_error * static_cast<double>(n - order) +
         static_cast<double>(order * (precision + stored_width));
}

}  // namespace

void ChooseSubframe(const int64_t* x, int n, int width, const SubframeSearch& search,
                    SubframeChoice* choice) {
  // A single pass both tests for a constant block and ORs every sample's bit pattern, so the count
  // of low bits zero in all samples is ready afterwards.
  bool constant = true;
  uint64_t ored = 0;
  for (int i = 0; i < n; ++i) {
    constant = constant && x[i] == x[0];
    ored |= static_cast<uint64_t>(x[i]);
  }
  if (constant) {
    choice->type = SubframeType::kConstant;
    choice->wasted_bits = 0;
    // A constant block stores one full-width sample and carries no wasted count.
    choice->bits = HeaderBits(0) + static_cast<uint64_t>(width);
    choice->shifted.assign(1, x[0]);
    return;
  }
  // A block that is not constant has a nonzero sample, so ored is nonzero and the bit count is
  // defined. The clamp keeps at least one stored bit. For samples 8, -16 and 24, wasted is 3.
  int wasted = __builtin_ctzll(ored);
  if (wasted > width - 1) wasted = width - 1;
  const int stored_width = width - wasted;
  choice->shifted.resize(static_cast<size_t>(n));
  int64_t* s = choice->shifted.data();
  // The shifted-out bits are zero in every sample, so this shift loses nothing.
  for (int i = 0; i < n; ++i) s[i] = x[i] >> wasted;
  choice->wasted_bits = wasted;

  const uint64_t header = HeaderBits(wasted);
  choice->type = SubframeType::kVerbatim;
  // Verbatim is the baseline, and every predictor must come in strictly under it.
  choice->bits = header + static_cast<uint64_t>(n) * static_cast<uint64_t>(stored_width);

  // The scratch buffers are per thread and live across calls. A winning residual is swapped into
  // the choice rather than copied, and the old buffer returns for reuse.
  thread_local std::vector<int64_t> trial_residual;
  thread_local ResidualPlan trial_plan;
  auto consider = [&](const IntegerPredictor& predictor, SubframeType type) {
    uint64_t bits = 0;
    if (!PricePredictor(predictor, s, n, stored_width, search.max_partition_order, &trial_residual,
                        &trial_plan, &bits)) {
      return;
    }
    bits += header;
    // On a tie the earlier candidate stays, so verbatim beats fixed and fixed beats LPC at equal
    // cost.
    if (bits < choice->bits) {
      choice->bits = bits;
      choice->type = type;
      choice->predictor = predictor;
      choice->plan = trial_plan;
      choice->residual.swap(trial_residual);
    }
  };

  const int fixed_order = GuessFixedOrder(s, n);
  if (fixed_order <= n) consider(FixedPredictor(fixed_order), SubframeType::kFixed);

  // The LPC search runs only above 8 samples, with the order capped at n / 2. For example, n = 20
  // with a limit of 32 searches orders 1 to 10.
  if (search.max_lpc_order > 0 && n > 2 * 4) {
    thread_local LpcSolutions solutions;
    int max_order = search.max_lpc_order;
    if (max_order > n / 2) max_order = n / 2;
    SolveLpc(s, n, max_order, &solutions);
    if (solutions.max_order > 0) {
      int candidates[kMaxLpcOrder];
      int count = 0;
      // In exhaustive mode every order is priced exactly. Otherwise the estimate picks one order,
      // and the highest solved order is added, so at most two candidates are quantized and priced.
      if (search.every_order) {
        for (int p = 1; p <= solutions.max_order; ++p) candidates[count++] = p;
      } else {
        int best = 1;
        double best_bits = 0.0;
        for (int p = 1; p <= solutions.max_order; ++p) {
          const double b = EstimateLpcBits(solutions.error[p], n, p, search.precision, stored_width);
          // Order 1 seeds the comparison, and the strict comparison gives ties to the lower order.
          if (p == 1 || b < best_bits) {
            best = p;
            best_bits = b;
          }
        }
        candidates[count++] = best;
        if (best != solutions.max_order) candidates[count++] = solutions.max_order;
      }
      int best_lpc_order = 0;
      uint64_t best_lpc_bits = ~uint64_t{0};
      for (int c = 0; c < count; ++c) {
        IntegerPredictor predictor;
        if (!QuantizeLpc(solutions, candidates[c], search.precision, &predictor)) continue;
        // consider changes the choice only when the new price is lower overall. Comparing the
        // price before and after tells whether this LPC candidate won. best_lpc_order stays 0 when
        // no candidate beat verbatim or fixed.
        const uint64_t before = choice->bits;
        consider(predictor, SubframeType::kLpc);
        if (choice->bits < before && choice->bits < best_lpc_bits) {
          best_lpc_bits = choice->bits;
          best_lpc_order = candidates[c];
        }
      }
      // The winning order is tried again with 3 fewer coefficient bits, for example 12 down to 9
      // bits per tap. The cheaper coefficients can outweigh a larger residual.
      if (search.second_precision && best_lpc_order > 0) {
        IntegerPredictor predictor;
        if (QuantizeLpc(solutions, best_lpc_order, search.precision - 3, &predictor)) {
          consider(predictor, SubframeType::kLpc);
        }
      }
    }
  }
}

double EstimateSubframeBits(const int64_t* x, int n, int width, const SubframeSearch& search) {
  // Low bits zero in every sample are not coded: the error energy, measured
  // at the samples' scale, overstates every residual by that many bits.
  uint64_t ored = 0;
  for (int i = 0; i < n; ++i) ored |= static_cast<uint64_t>(x[i]);
  if (ored == 0) return 0.0;
  int wasted = __builtin_ctzll(ored);
  if (wasted > width - 1) wasted = width - 1;
  // Each order's estimate is lowered by the wasted bits across the block. For example, 2 wasted
  // bits over 100 samples remove 200 bits.
  const double wasted_bits = static_cast<double>(wasted) * static_cast<double>(n);
  const double verbatim = static_cast<double>(n) * static_cast<double>(width - wasted);
  if (search.max_lpc_order <= 0 || n <= 2 * 4) return verbatim;
  thread_local LpcSolutions solutions;
  int max_order = search.max_lpc_order;
  if (max_order > n / 2) max_order = n / 2;
  SolveLpc(x, n, max_order, &solutions);
  // No solved order means the block has no energy, and it is priced like a constant at 0 bits.
  if (solutions.max_order == 0) return 0.0;  // no energy: a constant
  double best = verbatim;
  for (int p = 1; p <= solutions.max_order; ++p) {
    const double b = EstimateLpcBits(solutions.error[p], n, p, search.precision, width) - wasted_bits;
    if (b < best) best = b;
  }
  return best;
}

void WriteSubframe(const SubframeChoice& choice, int n, int width, BitWriter* writer) {
  // This field order is the exact order in which ReadSubframe reads. The wasted count is stored
  // minus one, so 5 bits cover 1 to 32.
  writer->Put(static_cast<uint64_t>(choice.type), kTypeBits);
  writer->Put(choice.wasted_bits > 0 ? 1 : 0, kWastedFlagBits);
  if (choice.wasted_bits > 0) writer->Put(static_cast<uint64_t>(choice.wasted_bits - 1), kWastedCountBits);
  const int stored_width = width - choice.wasted_bits;
  const int64_t* s = choice.shifted.data();
  switch (choice.type) {
    case SubframeType::kConstant: writer->PutSigned(s[0], stored_width); return;
    case SubframeType::kVerbatim:
      for (int i = 0; i < n; ++i) writer->PutSigned(s[i], stored_width);
      return;
    case SubframeType::kFixed:
    case SubframeType::kLpc: {
      const IntegerPredictor& p = choice.predictor;
      if (choice.type == SubframeType::kFixed) {
        writer->Put(static_cast<uint64_t>(p.order), kFixedOrderBits);
      } else {
        // Order and precision are stored minus one, giving orders 1 to 32 and precisions 1 to 16.
        // The shift is stored as is, from 0 to 31.
        writer->Put(static_cast<uint64_t>(p.order - 1), kLpcOrderBits);
        writer->Put(static_cast<uint64_t>(p.precision - 1), kPrecisionBits);
        writer->Put(static_cast<uint64_t>(p.shift), kShiftBits);
      }
      // The warm-up samples come first, then the LPC coefficients, then the residual from index
      // order onward, matching the price PricePredictor computed.
      for (int i = 0; i < p.order; ++i) writer->PutSigned(s[i], stored_width);
      if (choice.type == SubframeType::kLpc) {
        for (int j = 0; j < p.order; ++j) writer->PutSigned(p.coefficient[j], p.precision);
      }
      WriteResidual(choice.residual.data(), n, p.order, choice.plan, writer);
      return;
    }
  }
}

bool ReadSubframe(BitReader* reader, int n, int width, int64_t* x, int64_t* residual) {
  const SubframeType type = static_cast<SubframeType>(reader->Get(kTypeBits));
  int wasted = 0;
  if (reader->Get(kWastedFlagBits) != 0) wasted = static_cast<int>(reader->Get(kWastedCountBits)) + 1;
  // At least one stored bit must remain, which keeps the range shifts below valid.
  if (wasted >= width) return false;
  const int stored_width = width - wasted;
  // This is the signed range of a stored_width-bit sample, for example -32768 to 32767 at width
  // 16. RestoreSamples is given this range.
  const int64_t high = (int64_t{1} << (stored_width - 1)) - 1;
  const int64_t low = -(int64_t{1} << (stored_width - 1));
  switch (type) {
    case SubframeType::kConstant: {
      const int64_t v = reader->GetSigned(stored_width);
      for (int i = 0; i < n; ++i) x[i] = v;
      break;
    }
    case SubframeType::kVerbatim:
      for (int i = 0; i < n; ++i) x[i] = reader->GetSigned(stored_width);
      break;
    case SubframeType::kFixed:
    case SubframeType::kLpc: {
      IntegerPredictor p;
      if (type == SubframeType::kFixed) {
        const int order = static_cast<int>(reader->Get(kFixedOrderBits));
        if (order > kMaxFixedOrder) return false;
        p = FixedPredictor(order);
      } else {
        p.order = static_cast<int>(reader->Get(kLpcOrderBits)) + 1;
        p.precision = static_cast<int>(reader->Get(kPrecisionBits)) + 1;
        p.shift = static_cast<int>(reader->Get(kShiftBits));
      }
      if (p.order > n) return false;
      for (int i = 0; i < p.order; ++i) x[i] = reader->GetSigned(stored_width);
      if (type == SubframeType::kLpc) {
        for (int j = 0; j < p.order; ++j) p.coefficient[j] = static_cast<int32_t>(reader->GetSigned(p.precision));
      }
      if (!ReadResidual(reader, n, p.order, residual)) return false;
      if (!RestoreSamples(p, residual, n, low, high, x)) return false;
      break;
    }
  }
  // Reads past the end are checked once, after all fields are read, so a truncated subframe fails
  // before any samples are scaled back up.
  if (reader->overrun()) return false;
  if (wasted > 0) {
    // The shift is done on unsigned values to put the zero low bits back. For example, -3 with 2
    // wasted bits becomes -12.
    for (int i = 0; i < n; ++i) x[i] = static_cast<int64_t>(static_cast<uint64_t>(x[i]) << wasted);
  }
  return true;
}

}  // namespace ruvo
