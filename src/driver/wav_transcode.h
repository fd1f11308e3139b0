// Whole conversions: a WAV input to a stream, and a stream to a WAV file, with
// the checks, the order of events and the results the exported functions give.
#ifndef RUVO_DRIVER_WAV_TRANSCODE_H_
#define RUVO_DRIVER_WAV_TRANSCODE_H_

#include "driver/engine_result.h"
#include "driver/stream_encoder.h"
#include "format/byte_sink.h"
#include "format/byte_source.h"
#include "format/wav_header.h"

namespace ruvo {

// Reads a 16-bit PCM WAV file from wav and writes its stream to out, with the
// WAV file's LIST/INFO text fields as the tag. listener may be null.
EngineResult EncodeWav(ByteSource* wav, ByteSink* out, EngineListener* listener,
                       EncoderEffort effort = EncoderEffort::kDefault);

// Decodes the stream in input into a WAV file with the header of `layout`:
// the canonical 44 bytes (the exported functions' files), or room to become
// RF64 when the file passes 4 GiB. Every complete frame before damage is
// written and the header completed, so a damaged stream still gives a valid
// WAV file. On a sink that cannot seek, the header's sizes say "unknown"
// (0xFFFFFFFF). listener may be null.
EngineResult DecodeToWav(ByteSource* input, ByteSink* wav, EngineListener* listener,
                         WavLayout layout = WavLayout::kCanonical);

}  // namespace ruvo

#endif  // RUVO_DRIVER_WAV_TRANSCODE_H_
