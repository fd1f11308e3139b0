// A frame coded into an array sink, block after block.
#include "driver/frame_coder.h"

#include "format/byte_sink.h"
#include "format/stream.h"
#include "platform/allocation.h"

namespace ruvo {

// Both allocations are tried before either is checked. Whichever one succeeded is then given back
// by ReleaseFrameCoder, which resets the coder to null pointers, a state it accepts again.
bool AllocateFrameCoder(FrameCoder* coder) {
  coder->work = static_cast<EncoderWork*>(Allocate(sizeof(EncoderWork)));
  coder->search = New<SearchWork>();
  if (coder->work != nullptr && coder->search != nullptr) {
    // FrameBatch::Code copies the calling thread's coder's level onto every helper coder, so this
    // level holds only until a batch codes on several threads.
    coder->work->simd_level = SupportedSimdLevel();
    return true;
  }
  ReleaseFrameCoder(coder);
  return false;
}

void ReleaseFrameCoder(FrameCoder* coder) {
  Release(coder->work);
  Delete(coder->search);
  *coder = FrameCoder();
}

size_t CodeFrame(const FrameCoder& coder, EncoderEffort effort, const int16_t* interleaved,
                 uint32_t channel_count, uint16_t samples_per_channel, uint8_t* out) {
  // The array holds the largest frame, so no write fails.
  ArraySink frame(out, MaxFrameSize(channel_count));
  WriteFrameSync(&frame);
  for (uint32_t channel = 0; channel < channel_count; ++channel) {
    ChannelBlock block;
    // Only kBest passes the search arrays, and it passes null as the last argument. Default effort
    // codes from the work arrays alone.
    if (effort == EncoderEffort::kBest) {
      SearchChannelBlock(coder.work, coder.search, interleaved, channel_count, channel,
                         samples_per_channel, &block, nullptr);
    } else {
      CodeChannelBlock(coder.work, interleaved, channel_count, channel, samples_per_channel,
                       &block);
    }
    WriteChannelBlock(&frame, block);
  }
  // The sink's size is every byte written: the sync word plus one block per channel, at most
  // MaxFrameSize(channel_count). FrameBatch keeps it as the frame's size.
  return frame.size();
}

}  // namespace ruvo
