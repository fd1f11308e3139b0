// Every text that encoding and decoding print, byte for byte. The file
// functions print it to standard error; a caller of the engine may ask for it
// on a stream of its own. Nothing else in the library prints.
#ifndef RUVO_API_CONSOLE_H_
#define RUVO_API_CONSOLE_H_

#include <cstdint>
#include <cstdio>

#include "format/ape_tag.h"
#include "format/wav_reader.h"

namespace ruvo {

enum class Side { kEncoder, kDecoder };

void PrintBanner(Side side, FILE* out = stderr);
// Heading, rate, bits, channels line with its description, metadata heading.
void PrintStreamInformation(Side side, int32_t sample_rate, int16_t bits_per_sample,
                            int channel_count, FILE* out = stderr);
// Encoder: the present fields of *metadata, or "No metadata found." when the
// WAV file had no LIST/INFO chunk.
void PrintMetadata(const InfoMetadata& metadata, bool has_info_chunk, FILE* out = stderr);
// Decoder: the stream has no metadata block.
void PrintNoMetadata(FILE* out = stderr);
// "\r[", one "=" per 4 percent, blanks up to 25 cells, "]".
void DrawProgressBar(int32_t frames_done, uint32_t estimated_frame_count, FILE* out = stderr);
// The single line break after the last frame.
void PrintProgressEnd(FILE* out = stderr);
// Duration from frames * 2048 / rate; the encoder adds ratio and bitrate.
void PrintStatistics(Side side, int32_t frame_count, int32_t sample_rate,
                     double compression_ratio, uint32_t bitrate_kbps, FILE* out = stderr);

// One listed tag item; the text is printed up to length bytes or its first zero.
void PrintTagLine(TagLine line, const uint8_t* text, uint32_t length, FILE* out = stderr);

// Messages that end an operation.
enum class Message {
  kOpenFailed,           // "Error open input or output file. Exiting.......\n"
  kNoRiff,               // "RIFF header not found. Exiting......\n"
  kNoWave,               // "WAVE header not found. Exiting......\n"
  kNoFormat,             // "No Format chunk found. Exiting......\n"
  kNotPcm,               // "Not a PCM file. Exiting.....\n"
  kWavDetected,          // "WAV file detected\n" (does not end anything)
  kOnly16Bits,           // "Supports only 16 bits/sample WAVEform audio files. Exiting.......\n"
  kNoDataChunk,          // "No data chunk found. Exiting......\n"
  kBadChannelCount,      // "Unsupported number of channels. Exiting......\n"
  kBadSampleRate,        // "Unsupported sample rate. Exiting......\n"
  kOutOfMemory,          // "Not enough memory. Exiting.......\n"
  kNotRuvo,              // "Not a ruvo file.\n"
  kCorruptStream,        // "Corrupt stream. Exiting.......\n"
  kWriteFailed,          // "Error writing output file. Exiting.......\n"
};
void PrintMessage(Message message, FILE* out = stderr);

// The integer value of a text as atoi reads it (leading blanks, sign, digits),
// reading at most length bytes; 0 when there are no digits. Saturates instead of
// overflowing.
int32_t TextToInteger(const uint8_t* text, uint32_t length);

}  // namespace ruvo

#endif  // RUVO_API_CONSOLE_H_
