// Codes one channel of one frame into a ChannelBlock and writes it.
#ifndef RUVO_DRIVER_CHANNEL_ENCODER_H_
#define RUVO_DRIVER_CHANNEL_ENCODER_H_

#include <cstdint>
#include <cstdio>

#include "format/stream.h"

namespace ruvo {

// Encodes channel `channel` of the interleaved frame in pcm (channel_count
// samples per instant, samples_per_channel instants, at most 2048) into *block,
// whose word pointers are set to the encoder's static arrays. Not re-entrant.
void CodeChannelBlock(const int16_t* pcm, uint32_t channel_count, uint32_t channel,
                      uint16_t samples_per_channel, ChannelBlock* block);

// Codes n samples with the given quantised coefficients instead of those the
// analysis would choose, as CodeChannelBlock does after its analysis; for tests
// of predictors the analysis rarely produces.
void CodeChannelBlockWithCoefficients(const int16_t* samples, uint16_t n,
                                      const int32_t* quantized, uint8_t order,
                                      ChannelBlock* block);

// CodeChannelBlock, then writes the block to output.
void EncodeChannelBlock(FILE* output, const int16_t* pcm, uint32_t channel_count,
                        uint32_t channel, uint16_t samples_per_channel);

}  // namespace ruvo

#endif  // RUVO_DRIVER_CHANNEL_ENCODER_H_
