// The console report of an encode or decode: every engine event printed as
// the file functions have always printed it, to standard error or to another
// stream, and the message that ends a failed call.
#ifndef RUVO_API_CONSOLE_LISTENER_H_
#define RUVO_API_CONSOLE_LISTENER_H_

#include <cstdint>
#include <cstdio>

#include "api/console.h"
#include "driver/engine_result.h"

namespace ruvo {

class ConsoleListener : public EngineListener {
 public:
  ConsoleListener(Side side, FILE* out) : side_(side), out_(out) {}
  ~ConsoleListener() = default;

  void OnWavAccepted() override;
  void OnStreamProperties(int32_t sample_rate, int16_t bits_per_sample,
                          int channel_count) override;
  void OnWavMetadata(const InfoMetadata& metadata, bool has_info_chunk) override;
  void OnTagLine(TagLine line, const uint8_t* text, uint32_t length) override;
  void OnNoMetadata() override;
  void OnProgress(int32_t frames_done, uint32_t estimated_frame_count) override;
  void OnFramesEnd() override;
  void OnEncodeStatistics(int32_t frames, int32_t sample_rate, uint64_t input_bytes,
                          uint64_t output_bytes) override;
  void OnDecodeStatistics(int32_t frames, int32_t sample_rate) override;

 private:
  Side side_;
  FILE* out_;
};

// The message that ends a failed call (none for success, for a read error of
// the input, and for arguments the engine refused).
void PrintFailure(EngineResult result, FILE* out);

}  // namespace ruvo

#endif  // RUVO_API_CONSOLE_LISTENER_H_
