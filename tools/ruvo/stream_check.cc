#include "stream_check.h"

#include "discard_sink.h"
#include "failure_text.h"

namespace ruvo {
namespace cli {
namespace {

// The head through the decoder object; its bytes are kept for the decode.
ruvo_result ReadHead(InputFile* input, StreamFacts* facts) {
  input->Record();
  ruvo_decoder* decoder = nullptr;
  const ruvo_result result = ruvo_decoder_create(input->NewSource(), &decoder);
  if (result == RUVO_RESULT_OK) {
    ruvo_decoder_info(decoder, &facts->info);
    const size_t count = ruvo_decoder_tag_count(decoder);
    for (size_t index = 0; index < count; ++index) {
      ruvo_tag_item item = Sized<ruvo_tag_item>();
      if (ruvo_decoder_tag(decoder, index, &item) != RUVO_RESULT_OK) continue;
      facts->tags.push_back({std::string(item.key, item.key_length),
                             std::string(reinterpret_cast<const char*>(item.value),
                                         item.value_length)});
    }
    ruvo_decoder_destroy(decoder);
  }
  input->Replay();
  return result;
}

}  // namespace

void CheckStream(InputFile* input, const ruvo_decode_options& options, StreamFacts* facts) {
  *facts = StreamFacts();
  facts->result = ReadHead(input, facts);
  if (facts->result == RUVO_RESULT_OK) {
    facts->head_read = true;
    ruvo_sink* nothing = NewDiscardSink();
    facts->result = ruvo_decode_wav(input->NewSource(), nothing, &options, &facts->body);
    ruvo_sink_destroy(nothing);
  }
  input->ReadToEnd();
  facts->stream_bytes = input->size();
}

std::string CheckFailureText(const StreamFacts& facts, const InputFile& input) {
  if (facts.result == RUVO_RESULT_OK) return "";
  if (facts.result == RUVO_ERROR_READ) return "cannot read: " + input.read_error();
  if (facts.result == RUVO_ERROR_CORRUPT_STREAM && !facts.head_read) {
    return "the stream's header or metadata block is damaged";
  }
  return DecodeFailureText(facts.result, facts.body);
}

}  // namespace cli
}  // namespace ruvo
