// The encoder: a 16-bit PCM WAV file to a complete compressed stream.
#ifndef RUVO_DRIVER_ENCODER_H_
#define RUVO_DRIVER_ENCODER_H_

namespace ruvo {

// Work behind RUVOEncode: 999 when the stream was written, -1 on failure.
// Not re-entrant: the encoder's work arrays are static.
int EncodeFile(const wchar_t* wav_path, const wchar_t* ruvo_path);

}  // namespace ruvo

#endif  // RUVO_DRIVER_ENCODER_H_
