// The decoder: a compressed stream back to a WAV file with a 44-byte header.
#ifndef RUVO_DRIVER_DECODER_H_
#define RUVO_DRIVER_DECODER_H_

namespace ruvo {

// Work behind RuvoDecode: 999 when the whole stream was decoded, -1 when a file
// cannot be opened, the input is not a stream or the stream is damaged.
// Not re-entrant: the decoder's work arrays are static.
int DecodeFile(const wchar_t* ruvo_path, const wchar_t* wav_path);

}  // namespace ruvo

#endif  // RUVO_DRIVER_DECODER_H_
