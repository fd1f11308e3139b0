// Partitioned Rice coding. The encoder estimates every partitioning from the
// partitions' sums of codes, then prices the chosen one exactly: each
// partition's parameter is the cheapest of its estimate's neighbours and the
// escape, so the returned cost is the bits written, not a model of them.
#include "codec/partitioned_rice.h"

#include <cstdint>

namespace ruvo {
namespace {

// The parameter field's 5 bits hold Rice parameters 0 to 30 and the escape code 31, the escape
// width's 6 bits hold 0 to 36, and the partition order's 4 bits hold 0 to 15.
constexpr int kParameterFieldBits = 5;
constexpr int kEscapeWidthFieldBits = 6;
constexpr int kPartitionOrderFieldBits = 4;

// The guard matters because __builtin_clzll is undefined for 0. For example, 5 gives 3.
int BitLength(uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

// Bits of a two's complement field that holds every value whose
// v ^ (v >> 63) is at most `magnitudes` (an OR of them); 0 for all zeros.
int EscapeWidth(uint64_t magnitudes, bool any_nonzero) {
  // The extra bit is the sign. Magnitudes ORing to 5 give width 4, whose range of -8 to 7 holds
  // every value from -6 to 5.
  return any_nonzero ? BitLength(magnitudes) + 1 : 0;
}

// The parameter whose estimated cost count * (k + 1) + (sum >> k) is least.
int EstimateParameter(uint64_t sum, uint64_t count) {
  if (count == 0 || sum == 0) return 0;
  // Starts from the bit length of the mean code and walks down on ties, then up only on strict
  // gains. Sum 100 and count 10 give a mean of 10 and k = 4 at cost 56; cost(3) = 52 moves to 3;
  // cost(2) = 55 stops there.
  int k = BitLength(sum / count);
  if (k > kMaxPartitionRiceParameter) k = kMaxPartitionRiceParameter;
  auto cost = [&](int p) { return count * static_cast<uint64_t>(p + 1) + (sum >> p); };
  while (k > 0 && cost(k - 1) <= cost(k)) --k;
  while (k < kMaxPartitionRiceParameter && cost(k + 1) < cost(k)) ++k;
  return k;
}

uint64_t EstimatedPartitionBits(uint64_t sum, uint64_t count, int escape_width) {
  const int k = EstimateParameter(sum, count);
  const uint64_t rice = count * static_cast<uint64_t>(k + 1) + (sum >> k);
  // An escape costs its 6-bit width field plus width bits per value.
  const uint64_t escape = kEscapeWidthFieldBits + count * static_cast<uint64_t>(escape_width);
  return kParameterFieldBits + (rice < escape ? rice : escape);
}

// The finest partitioning allowed: 2^p divides n and the first partition
// holds the warm-up samples.
int FinestPartitionOrder(int n, int warmup, int limit) {
  // Each partition must hold at least the warm-up, so the shortened first partition never goes
  // negative. With n = 2048, warmup 32 and limit 8, the loop goes 8 → 7 → 6, where the partitions
  // are 32 long.
  int p = limit;
  while (p > 0 && (((n >> p) << p) != n || (n >> p) < warmup)) --p;
  return p;
}

}  // namespace

uint64_t PlanResidual(const int64_t* residual, int n, int warmup, int max_partition_order,
                      ResidualPlan* plan) {
  const int finest = FinestPartitionOrder(n, warmup, max_partition_order);
  const int partitions = 1 << finest;
  const int length = n >> finest;
  // Per finest partition: the sum of codes and the OR of magnitudes.
  uint64_t sum[1 << kMaxEncoderPartitionOrder];
  uint64_t magnitude[1 << kMaxEncoderPartitionOrder];
  bool nonzero[1 << kMaxEncoderPartitionOrder];
  uint64_t count[1 << kMaxEncoderPartitionOrder];
  int index = 0;
  for (int j = 0; j < partitions; ++j) {
    // residual[0] is sample warmup, so a partition's end in residual indices is its end in samples
    // minus warmup.
    const int end = (j + 1) * length - warmup;
    uint64_t s = 0;
    uint64_t m = 0;
    const int begin = index;
    for (; index < end; ++index) {
      const int64_t v = residual[index];
      s += ZigZag(v);
      // This is v for v >= 0 and -v - 1 for v < 0, which is the magnitude EscapeWidth expects.
      m |= static_cast<uint64_t>(v ^ (v >> 63));
    }
    sum[j] = s;
    magnitude[j] = m;
    nonzero[j] = s != 0;
    count[j] = static_cast<uint64_t>(index - begin);
  }

  // Estimate each partitioning, merging neighbours on the way to order 0.
  int best_order = finest;
  // Starting at the maximum guarantees the finest order's estimate is taken.
  uint64_t best_estimate = ~uint64_t{0};
  for (int p = finest;; --p) {
    uint64_t estimate = 0;
    for (int j = 0; j < (1 << p); ++j) {
      estimate += EstimatedPartitionBits(sum[j], count[j], EscapeWidth(magnitude[j], nonzero[j]));
    }
    // With <=, a tie goes to the coarser order, since p only decreases.
    if (estimate <= best_estimate) {
      best_estimate = estimate;
      best_order = p;
    }
    if (p == 0) break;
    // Merging in place works because entry j is written only after entries 2j and 2j + 1, both at
    // or after j, have been read.
    for (int j = 0; j < (1 << (p - 1)); ++j) {
      sum[j] = sum[2 * j] + sum[2 * j + 1];
      magnitude[j] = magnitude[2 * j] | magnitude[2 * j + 1];
      nonzero[j] = nonzero[2 * j] || nonzero[2 * j + 1];
      count[j] = count[2 * j] + count[2 * j + 1];
    }
  }

  // Price the chosen partitioning exactly.
  plan->partition_order = best_order;
  // The per-partition arrays now hold order-0 sums, so the chosen partitions are summed again from
  // the residuals.
  const int best_length = n >> best_order;
  uint64_t total = kPartitionOrderFieldBits;
  index = 0;
  for (int j = 0; j < (1 << best_order); ++j) {
    const int end = (j + 1) * best_length - warmup;
    const int begin = index;
    uint64_t s = 0;
    uint64_t m = 0;
    for (int i = begin; i < end; ++i) {
      s += ZigZag(residual[i]);
      m |= static_cast<uint64_t>(residual[i] ^ (residual[i] >> 63));
    }
    const uint64_t c = static_cast<uint64_t>(end - begin);
    const int guess = EstimateParameter(s, c);
    // Only the estimate and its two neighbours are priced exactly, against the escape.
    const int low = guess > 0 ? guess - 1 : 0;
    const int high = guess < kMaxPartitionRiceParameter ? guess + 1 : guess;
    uint64_t exact[3] = {0, 0, 0};
    for (int i = begin; i < end; ++i) {
      const uint64_t u = ZigZag(residual[i]);
      for (int k = low; k <= high; ++k) exact[k - low] += u >> k;
    }
    // The escape wins unless a Rice parameter is strictly cheaper. An all-zero partition of more
    // than 6 values costs 6 bits escaped, against 1 bit per value at k = 0.
    int chosen = kRiceEscapeCode;
    const int width = EscapeWidth(m, s != 0);
    uint64_t chosen_bits = kEscapeWidthFieldBits + c * static_cast<uint64_t>(width);
    for (int k = low; k <= high; ++k) {
      const uint64_t bits = exact[k - low] + c * static_cast<uint64_t>(k + 1);
      if (bits < chosen_bits) {
        chosen_bits = bits;
        chosen = k;
      }
    }
    plan->parameter[j] = static_cast<uint8_t>(chosen);
    plan->escape_width[j] = static_cast<uint8_t>(width);
    // Adds the same 5 + chosen bits per partition that WriteResidual emits, so the total equals
    // the written length.
    total += kParameterFieldBits + chosen_bits;
    index = end;
  }
  return total;
}

void WriteResidual(const int64_t* residual, int n, int warmup, const ResidualPlan& plan,
                   BitWriter* writer) {
  // The plan must come from PlanResidual with the same n and warmup, or the partition ends won't
  // match the parameters.
  writer->Put(static_cast<uint64_t>(plan.partition_order), kPartitionOrderFieldBits);
  const int length = n >> plan.partition_order;
  int index = 0;
  for (int j = 0; j < (1 << plan.partition_order); ++j) {
    const int end = (j + 1) * length - warmup;
    const int k = plan.parameter[j];
    writer->Put(static_cast<uint64_t>(k), kParameterFieldBits);
    if (k == kRiceEscapeCode) {
      const int width = plan.escape_width[j];
      writer->Put(static_cast<uint64_t>(width), kEscapeWidthFieldBits);
      if (width > 0) {
        for (; index < end; ++index) writer->PutSigned(residual[index], width);
      }
    } else {
      for (; index < end; ++index) {
        const uint64_t u = ZigZag(residual[index]);
        // The quotient is written in unary, followed by the k low bits of the code.
        writer->PutUnary(u >> k);
        writer->Put(u, k);
      }
    }
    index = end;
  }
}

bool ReadResidual(BitReader* reader, int n, int warmup, int64_t* residual) {
  const int order = static_cast<int>(reader->Get(kPartitionOrderFieldBits));
  // This is the same rule as FinestPartitionOrder, so an order too fine for this block and warm-up
  // is rejected before any partition is read.
  if (((n >> order) << order) != n || (n >> order) < warmup) return false;
  const int length = n >> order;
  int index = 0;
  for (int j = 0; j < (1 << order); ++j) {
    const int end = (j + 1) * length - warmup;
    const int k = static_cast<int>(reader->Get(kParameterFieldBits));
    if (k == kRiceEscapeCode) {
      const int width = static_cast<int>(reader->Get(kEscapeWidthFieldBits));
      if (width > kMaxEscapeWidth) return false;
      // An escape width of 0 reads no bits and yields zeros.
      for (; index < end; ++index) residual[index] = width == 0 ? 0 : reader->GetSigned(width);
    } else {
      // This caps the quotient so any accepted code stays below 2^36. For example, k = 30 allows
      // quotients up to 63.
      const uint64_t limit = ((uint64_t{1} << kResidualCodeBits) - 1) >> k;
      for (; index < end; ++index) {
        const uint64_t u = reader->GetRice(k, limit);
        // GetRice's all-ones result is taken as a failed read.
        if (u == ~uint64_t{0}) return false;
        residual[index] = UnZigZag(u);
      }
    }
    // Overrun is checked after each partition, so a short stream stops at the first partition that
    // ran out.
    if (reader->overrun()) return false;
  }
  return true;
}

}  // namespace ruvo
