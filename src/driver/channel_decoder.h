// Reads and decodes one ChannelBlock into 16-bit samples of an interleaved frame.
#ifndef RUVO_DRIVER_CHANNEL_DECODER_H_
#define RUVO_DRIVER_CHANNEL_DECODER_H_

#include <cstdint>
#include <cstdio>

#include "format/stream.h"

namespace ruvo {

// Reads the next ChannelBlock from input and writes its samples, as their low 16
// bits, to pcm[channel + j * channel_count] for j < *sample_count. kDamaged when
// the block breaks a limit, its Rice codes run past their words, a quantised
// coefficient addresses no table entry, or the file ends inside it; nothing
// beyond the work arrays or the frame is touched. Not re-entrant.
ReadResult DecodeChannelBlock(FILE* input, int16_t* pcm, uint32_t channel_count,
                              uint32_t channel, uint16_t* sample_count);

// The samples of a block already read into memory (the words in *block);
// shared by the file decoder and the tests.
ReadResult ReconstructChannelBlock(const ChannelBlock& block, int16_t* pcm,
                                   uint32_t channel_count, uint32_t channel);

}  // namespace ruvo

#endif  // RUVO_DRIVER_CHANNEL_DECODER_H_
