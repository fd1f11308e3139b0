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

// A field of an INFO id beyond the six, kept under its four-character id.
struct InfoExtraField {
  char id[4];
  InfoField field;
};

// Member order is the order of the tag items and of the printed lines.
struct InfoMetadata {
  InfoField title;    // INAM
  InfoField artist;   // IART
  InfoField album;    // IPRD
  InfoField genre;    // IGNR
  InfoField year;     // ICRD
  InfoField comment;  // ICMT
  // Set by the caller before parsing: the fields of every other INFO id are
  // kept in `extras` (in the order first met) instead of being stepped over.
  bool keep_extras;
  InfoExtraField* extras;  // heap array of extra_capacity entries, or null
  uint32_t extra_count;
  uint32_t extra_capacity;
};

// The ids of chunks a WAV file holds that a stream does not carry, each once,
// in the order met; `total` counts them all, `ids` keeps the first kMaxIds.
struct ChunkIdList {
  static constexpr uint32_t kMaxIds = 16;
  char ids[kMaxIds][4];
  uint32_t count;
  uint32_t total;
};
void ClearChunkIds(ChunkIdList* list);
void AddChunkId(ChunkIdList* list, const char id[4]);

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
  uint64_t data_start;    // offset of the data chunk's first sample byte
  uint64_t data_declared; // the data chunk's declared size, 64-bit (RF64's from ds64)
  uint64_t file_size;     // the input's length, or ~0 when it is not known
  // Chunks in front of the data that the stream does not carry: any but fmt,
  // data, LIST/INFO and the padding and bookkeeping chunks (JUNK, PAD, fact,
  // ds64); an extensible fmt chunk (its channel mask) counts as one.
  ChunkIdList foreign;
};

struct WavFormat {
  int32_t sample_rate;
  int16_t channel_count;
  int16_t bits_per_sample;
  // An extensible fmt chunk of integer PCM whose valid bits are not 16: it is
  // refused as WavNotPcm (the file functions' rule), and bits_per_sample
  // holds the valid bits so that a caller can say why.
  bool extensible_other_depth;
  bool extensible;  // the accepted fmt chunk is WAVE_FORMAT_EXTENSIBLE
};

// Sets every member to null / 0 / 0 (keep_extras false); frees nothing.
void ClearInfoMetadata(InfoMetadata* metadata);
// Frees the value of every present member and the extras; does not reset the
// members.
void ReleaseInfoMetadata(InfoMetadata* metadata);

// Parses from the source's first byte, reading forward only. On 4 and 5 the
// source stands at the first sample byte when data->data_found. *format is
// written once the fmt body was accepted (codes 4 and 5 always); *metadata
// only on code 5 (text fields read before a refusal are released). Values are
// held in memory from Allocate.
WavHeaderResult ParseWavHeader(ByteSource* source, WavFormat* format, WavData* data,
                               InfoMetadata* metadata);

// Walks the chunks from `position` (an offset from the WAV file's start, at or
// after the source's position) to file_end (~0: to the input's end), reading
// forward: LIST/INFO text fields go into *metadata (null: such a chunk is
// listed in *foreign like any other), and every chunk a stream does not carry
// is added to *foreign. *info_found is set when a LIST/INFO chunk was read.
void ReadTrailingChunks(ByteSource* source, uint64_t position, uint64_t file_end,
                        InfoMetadata* metadata, bool* info_found, bool* out_of_memory,
                        ChunkIdList* foreign);

}  // namespace ruvo

#endif  // RUVO_FORMAT_WAV_READER_H_
