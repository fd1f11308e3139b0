// Reads the header of a WAV file to be encoded: stream properties, the text
// fields of a LIST/INFO chunk, and where the sample data starts and ends.
#ifndef RUVO_FORMAT_WAV_READER_H_
#define RUVO_FORMAT_WAV_READER_H_

#include <cstdint>

#include "format/byte_source.h"

namespace ruvo {

enum WavHeaderResult : int {
  WavNoRiff = 0,        // the file begins neither with "RIFF" nor with "RF64" and its ds64 chunk
  WavNoWave = 1,        // the RIFF form type is not "WAVE"
  WavNoFormat = 2,      // no "fmt" chunk before the "data" chunk or the end of the file
  WavNotPcm = 3,        // neither format tag 1 nor extensible with 16-bit PCM
  WavPcm = 4,           // PCM, no LIST/INFO chunk
  WavPcmWithInfo = 5,   // PCM with a LIST/INFO chunk, whether or not it held a field
};

// One text field. The value buffer holds exactly `length` bytes: the text up to
// its first zero byte, then zeros; a text without a zero byte has no terminator,
// so it is never to be read past `length`.
struct InfoField {
  uint8_t* value;   // heap buffer owned by the InfoMetadata while present, or null
  uint8_t present;  // 1 once a sub-chunk with this id was stored
  uint32_t length;  // declared size of the sub-chunk
};

// Member order is the order of the tag items and of the printed lines.
struct InfoMetadata {
  InfoField title;    // INAM
  InfoField artist;   // IART
  InfoField album;    // IPRD
  InfoField genre;    // IGNR
  InfoField year;     // ICRD
  InfoField comment;  // ICMT
};

// Where the samples are. `data_found` is false when no "data" chunk stands
// where the reader looks for it; then the other fields are 0.
struct WavData {
  bool data_found;
  uint32_t data_size;     // declared size of the data chunk (for the frame estimate);
                          // an RF64 size beyond 32 bits saturates at 0xFFFFFFFF
  uint64_t data_bytes;    // bytes of samples to read: the declared size, or up to the
                          // end of the input when the chunk claims more than it holds
                          // (reading stops at the end of an input of unknown length)
  bool out_of_memory;     // a text field the input holds could not be kept
};

struct WavFormat {
  int32_t sample_rate;
  int16_t channel_count;
  int16_t bits_per_sample;
};

// Sets every member to null / 0 / 0; frees nothing.
void ClearInfoMetadata(InfoMetadata* metadata);
// Frees the value of every present member; does not reset the members.
void ReleaseInfoMetadata(InfoMetadata* metadata);

// Parses from the source's first byte, reading forward only. On 4 and 5 the
// source stands at the first sample byte when data->data_found. *format is
// written once the fmt body was accepted (codes 4 and 5 always); *metadata
// only on code 5 (text fields read before a refusal are released). Values are
// held in memory from Allocate.
WavHeaderResult ParseWavHeader(ByteSource* source, WavFormat* format, WavData* data,
                               InfoMetadata* metadata);

}  // namespace ruvo

#endif  // RUVO_FORMAT_WAV_READER_H_
