// A whole read of a stream, for `info` and `test`: one decoder object gives
// the header and tag items, then decodes every frame into nothing, which finds
// the first damage, and sums up what it decoded. Reads the input once, pipes
// included.
#ifndef RUVO_TOOLS_RUVO_STREAM_CHECK_H_
#define RUVO_TOOLS_RUVO_STREAM_CHECK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input_file.h"
#include "ruvo/ruvo.h"
#include "sized_struct.h"

namespace ruvo {
namespace cli {

// A tag item as stored, pointing into the decoder's copy of the tag, which
// StreamFacts keeps: the tag's bytes are held once.
struct TagEntry {
  const char* key;
  size_t key_length;
  const char* value;  // up to its declared length
  size_t value_length;
  bool binary;  // bytes, not text (the WAV chunks item)
};

// The decoder's tag items, the trailer's mark left out; they point into the
// decoder, which must outlive them.
std::vector<TagEntry> ReadTags(const ruvo_decoder* decoder);

// A tag text on one line, up to its first zero byte, as `info` and `tag` show
// it. On a terminal it is shown as UTF-8 (read as Latin-1 when it is not)
// with every control character escaped; into a pipe or a file it goes as
// stored, only a newline (and the backslash) escaped.
void AppendTagText(const char* stored, size_t size, bool terminal, std::string* text);
// An item's value the same way, or a binary item's size.
void AppendTagValue(const TagEntry& tag, bool terminal, std::string* text);

struct StreamFacts {
  // RUVO_RESULT_OK when every frame decoded; else what stopped the read.
  ruvo_result result = RUVO_RESULT_OK;
  bool head_read = false;  // the header and tag were read: info and tags hold them
  ruvo_stream_info info = Sized<ruvo_stream_info>();
  std::shared_ptr<ruvo_decoder> decoder;  // holds the bytes `tags` point into
  std::vector<TagEntry> tags;  // the stream's own items, the trailer's mark left out
  bool trailer_mark = false;   // the tag says a trailer was written
  bool tag_damaged = false;    // the metadata block does not parse whole
  ruvo_decode_summary body = Sized<ruvo_decode_summary>();  // whole frames, samples, damage
  uint64_t stream_bytes = 0;      // the input's length
};

// Reads `input` from its start. `options` carry the decode's progress and
// report. The tag's items are copied only when `with_tags` (the library
// holds the tag once; `test` needs none of it).
void CheckStream(InputFile* input, const ruvo_decode_options& options, StreamFacts* facts,
                 bool with_tags = true);

// Why the check failed, in words ("" when it did not): the damage with its
// frame and byte offset, the result, or a metadata block that does not parse
// whole.
std::string CheckFailureText(const StreamFacts& facts, const InputFile& input);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_STREAM_CHECK_H_
