// Format 2's residual code: the block's residuals split into 2^p equal
// partitions (the first one shortened by the predictor's warm-up samples),
// each with its own Rice parameter or an escape to plain signed fields.
#ifndef RUVO_CODEC_PARTITIONED_RICE_H_
#define RUVO_CODEC_PARTITIONED_RICE_H_

#include <cstdint>

#include "codec/bit_reader.h"
#include "codec/bit_writer.h"

namespace ruvo {

constexpr int kMaxPartitionOrder = 15;       // the stream's 4-bit field
constexpr int kMaxEncoderPartitionOrder = 8;  // what the encoder plans up to
constexpr int kMaxPartitionRiceParameter = 30;
constexpr int kRiceEscapeCode = 31;          // parameter field value of an escaped partition
constexpr int kMaxEscapeWidth = 36;
constexpr int kResidualCodeBits = 36;        // every zig-zag code is below 2^36

// v >= 0 -> 2v, v < 0 -> -2v - 1.
inline uint64_t ZigZag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
inline int64_t UnZigZag(uint64_t u) {
  return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
}

// How one block's residuals are coded.
struct ResidualPlan {
  int partition_order = 0;                        // 0..kMaxEncoderPartitionOrder
  uint8_t parameter[1 << kMaxEncoderPartitionOrder];  // 0..30, or kRiceEscapeCode
  uint8_t escape_width[1 << kMaxEncoderPartitionOrder];  // bits per value when escaped, 0..36
};

// Chooses the partitioning and parameters for residual[0 .. n - warmup - 1]
// (the residuals of samples warmup..n-1) and returns the exact bit count of
// the coded residual, its 4-bit partition order field included.
// REQUIRES: 0 <= warmup <= n, 1 <= n, every ZigZag(residual) < 2^36,
// max_partition_order <= kMaxEncoderPartitionOrder.
uint64_t PlanResidual(const int64_t* residual, int n, int warmup, int max_partition_order,
                      ResidualPlan* plan);

void WriteResidual(const int64_t* residual, int n, int warmup, const ResidualPlan& plan,
                   BitWriter* writer);

// Reads the residuals of samples warmup..n-1 into residual[0 .. n - warmup - 1].
// Returns false when the fields are impossible (a partitioning that does not
// divide the block, an escape wider than 36 bits, a code of 2^36 or more);
// running out of bits shows as reader->overrun().
bool ReadResidual(BitReader* reader, int n, int warmup, int64_t* residual);

}  // namespace ruvo

#endif  // RUVO_CODEC_PARTITIONED_RICE_H_
