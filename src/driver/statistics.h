// The encoder's closing figures, computed in the widths and precisions the
// stream's tools have always printed them with.
#ifndef RUVO_DRIVER_STATISTICS_H_
#define RUVO_DRIVER_STATISTICS_H_

#include <cstdint>

namespace ruvo {

// (frames * 2048) / sample_rate in 32-bit arithmetic: every frame counts as a
// full 2048 samples. REQUIRES: sample_rate > 0.
int32_t DurationSeconds(int32_t frames, int32_t sample_rate);

// Stream size as a percentage of the WAV size, in single precision.
double CompressionRatio(int64_t input_size, int64_t output_size);

// (output_size * 8) / (seconds * 1000), truncated; 0 for audio shorter than a
// second, where the divisor would be 0.
uint32_t BitrateKbps(int64_t output_size, int32_t seconds);

}  // namespace ruvo

#endif  // RUVO_DRIVER_STATISTICS_H_
