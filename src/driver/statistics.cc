// The encoder's closing figures.
#include "driver/statistics.h"

namespace ruvo {

int32_t DurationSeconds(int32_t frames, int32_t sample_rate) {
  const int32_t samples = static_cast<int32_t>(static_cast<uint32_t>(frames) * 2048u);
  return static_cast<int32_t>(static_cast<int64_t>(samples) / sample_rate);
}

double CompressionRatio(int64_t input_size, int64_t output_size) {
  const float ratio = static_cast<float>(output_size) / static_cast<float>(input_size) * 100.0f;
  return static_cast<double>(ratio);
}

uint32_t BitrateKbps(int64_t output_size, int32_t seconds) {
  // seconds * 1000 is formed in 32 bits, then used as an unsigned 64-bit divisor.
  const int32_t milliseconds = static_cast<int32_t>(static_cast<uint32_t>(seconds) * 1000u);
  const uint64_t divisor = static_cast<uint64_t>(static_cast<int64_t>(milliseconds));
  if (divisor == 0) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(output_size) * 8u / divisor);
}

}  // namespace ruvo
