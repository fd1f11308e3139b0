// A whole read of a stream, for `info` and `test`: one decoder object gives
// the header and tag items, then decodes every frame into nothing, which finds
// the first damage, and sums up what it decoded. Reads the input once, pipes
// included.
#ifndef RUVO_TOOLS_RUVO_STREAM_CHECK_H_
#define RUVO_TOOLS_RUVO_STREAM_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "input_file.h"
#include "ruvo/ruvo.h"
#include "sized_struct.h"

namespace ruvo {
namespace cli {

struct TagEntry {
  std::string key;    // as stored
  std::string value;  // as stored, up to its declared length
  bool binary = false;  // bytes, not text (the WAV chunks item)
};

// The decoder's tag items, the trailer's mark left out.
std::vector<TagEntry> ReadTags(const ruvo_decoder* decoder);

// A tag text on one line, as `info` and `tag` show it: up to its first zero
// byte, as UTF-8 (Latin-1 when it is not), control characters shown as '?'.
std::string Printable(const std::string& stored);
// An item's value as `info` and `tag` show it: Printable text, or a binary
// item's size.
std::string TagValueText(const TagEntry& tag);

struct StreamFacts {
  // RUVO_RESULT_OK when every frame decoded; else what stopped the read.
  ruvo_result result = RUVO_RESULT_OK;
  bool head_read = false;  // the header and tag were read: info and tags hold them
  ruvo_stream_info info = Sized<ruvo_stream_info>();
  std::vector<TagEntry> tags;  // the stream's own items, the trailer's mark left out
  bool trailer_mark = false;   // the tag says a trailer was written
  ruvo_decode_summary body = Sized<ruvo_decode_summary>();  // whole frames, samples, damage
  uint64_t stream_bytes = 0;      // the input's length
};

// Reads `input` from its start. `options` carry the decode's progress and report.
void CheckStream(InputFile* input, const ruvo_decode_options& options, StreamFacts* facts);

// Why the check failed, in words ("" when it did not): the damage with its
// frame and byte offset, or the result.
std::string CheckFailureText(const StreamFacts& facts, const InputFile& input);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_STREAM_CHECK_H_
