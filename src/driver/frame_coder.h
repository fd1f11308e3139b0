// One whole frame coded into memory: the sync word, then one channel block per
// channel. The encoder writes the bytes to its sink when the frame's turn
// comes, which lets frames be coded on several threads at once.
#ifndef RUVO_DRIVER_FRAME_CODER_H_
#define RUVO_DRIVER_FRAME_CODER_H_

#include <cstddef>
#include <cstdint>

#include "driver/block_search.h"
#include "driver/channel_encoder.h"

namespace ruvo {

// How hard the encoder works at each block. Every effort writes standard
// streams; kDefault writes the bytes the file functions always have.
enum class EncoderEffort {
  kDefault,  // the analysis's own predictor for every block
  kBest,     // a search over predictors for the smallest block
};

// The work arrays one thread codes frames with. Frames do not depend on each
// other, and the search's state between blocks (its window, its first Rice
// guess) changes its speed only, so any coder gives a frame the same bytes.
struct FrameCoder {
  EncoderWork* work = nullptr;
  SearchWork* search = nullptr;  // its pages are touched only by kBest
};

// Both arrays, or false (and nothing held) when memory is short. The coder
// runs the processor's best kernels until work->simd_level is set.
bool AllocateFrameCoder(FrameCoder* coder);
// Gives both back; a coder never allocated is allowed.
void ReleaseFrameCoder(FrameCoder* coder);

// Codes the frame of samples_per_channel instants (at most 2048) of
// channel_count interleaved channels into out, which holds
// MaxFrameSize(channel_count) bytes. Returns the bytes coded.
size_t CodeFrame(const FrameCoder& coder, EncoderEffort effort, const int16_t* interleaved,
                 uint32_t channel_count, uint16_t samples_per_channel, uint8_t* out);

}  // namespace ruvo

#endif  // RUVO_DRIVER_FRAME_CODER_H_
