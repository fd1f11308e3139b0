// Reads and decodes one ChannelBlock into 16-bit samples of an interleaved frame.
#ifndef RUVO_DRIVER_CHANNEL_DECODER_H_
#define RUVO_DRIVER_CHANNEL_DECODER_H_

#include <cstdint>

#include "codec/limits.h"
#include "codec/predictor.h"
#include "codec/simd.h"
#include "format/byte_source.h"
#include "format/stream.h"

namespace ruvo {

// The work arrays of one decoder, sized by the format's limits.
struct DecoderWork {
  uint32_t coefficient_words[kMaxCoefficientWords];
  uint32_t residual_words[kMaxResidualWords];
  int32_t quantized[kMaxOrder];
  int32_t residuals[kFrameLength];
  double reflection[kMaxOrder];
  double predictor[kMaxOrder];  // the synthesised taps, before scaling
  int64_t fixed_predictor[kFixedPredictorSize];
  int32_t samples[kFrameLength];
  // The kernels' instruction-set level for this decoder; any level gives the
  // same samples.
  SimdLevel simd_level;
};


// Reads the next ChannelBlock from source and writes its samples, as their low 16
// bits, to pcm[channel + j * channel_count] for j < *sample_count. kDamaged when
// the block breaks a limit, its Rice codes run past their words, a quantised
// coefficient addresses no table entry, or the input ends inside it; nothing
// beyond *work or the frame is touched.
ReadResult DecodeChannelBlock(DecoderWork* work, ByteSource* source, int16_t* pcm,
                              uint32_t channel_count, uint32_t channel, uint16_t* sample_count);

// The samples of a block already read into memory (the words in *block);
// shared by the file decoder and the tests.
ReadResult ReconstructChannelBlock(DecoderWork* work, const ChannelBlock& block, int16_t* pcm,
                                   uint32_t channel_count, uint32_t channel);

}  // namespace ruvo

#endif  // RUVO_DRIVER_CHANNEL_DECODER_H_
