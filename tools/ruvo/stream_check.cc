/*
 * Reads one stream from its start in a single pass. One decoder gives the header, the integrity
 * mark and, on request, the tag items. It then decodes every frame into a discard sink and takes
 * the decoder's summary of how far it got. StreamFacts keeps that decoder alive, because the
 * TagEntry pointers from ReadTags point into its copy of the tag. CheckFailureText later turns the
 * facts into words.
 */
#include "stream_check.h"

#include <cstring>

#include "discard_sink.h"
#include "failure_text.h"
#include "terminal_text.h"
#include "utf8.h"

namespace ruvo {
namespace cli {
namespace {

void ReadHead(ruvo_decoder* decoder, bool with_tags, StreamFacts* facts) {
  ruvo_decoder_info(decoder, &facts->info);
  facts->tag_damaged = ruvo_decoder_tag_damaged(decoder) != 0;
  ruvo_integrity integrity = Sized<ruvo_integrity>();
  // trailer_mark is set only when this query succeeds, so a failed query leaves it false.
  if (ruvo_decoder_integrity(decoder, &integrity) == RUVO_RESULT_OK) {
    facts->trailer_mark = integrity.trailer_expected != 0;
  }
  if (with_tags) facts->tags = ReadTags(decoder);
}

}  // namespace

std::vector<TagEntry> ReadTags(const ruvo_decoder* decoder) {
  std::vector<TagEntry> tags;
  const size_t count = ruvo_decoder_tag_count(decoder);
  for (size_t index = 0; index < count; ++index) {
    ruvo_tag_item item = Sized<ruvo_tag_item>();
    // An item the library does not return is skipped rather than failing the listing, so the list
    // can be shorter than count.
    if (ruvo_decoder_tag(decoder, index, &item) != RUVO_RESULT_OK) continue;
    tags.push_back({item.key, item.key_length, reinterpret_cast<const char*>(item.value),
                    item.value_length, item.flags == RUVO_TAG_BINARY});
  }
  return tags;
}

void AppendTagText(const char* stored, size_t size, bool terminal, std::string* text) {
  // Text stops at the first zero byte: stored "abc\0xy" with size 6 is shown as "abc".
  const void* zero = std::memchr(stored, 0, size);
  if (zero != nullptr) size = static_cast<size_t>(static_cast<const char*>(zero) - stored);
  if (terminal) {
    *text += Escaped(Utf8OrLatin1(std::string(stored, size)));
  } else {
    AppendOneLine(stored, size, text);
  }
}

void AppendTagValue(const TagEntry& tag, bool terminal, std::string* text) {
  if (tag.binary) {
    *text += "(binary, " + std::to_string(tag.value_length) + " bytes)";
  } else {
    AppendTagText(tag.value, tag.value_length, terminal, text);
  }
}

void CheckStream(InputFile* input, const ruvo_decode_options& options, StreamFacts* facts,
                 bool with_tags) {
  *facts = StreamFacts();
  ruvo_decoder* decoder = nullptr;
  // When creation fails, result keeps create's error and head_read stays false; CheckFailureText
  // uses that pair to report a damaged header rather than damage in a frame.
  facts->result = ruvo_decoder_create(input->NewSource(), &decoder);
  if (facts->result == RUVO_RESULT_OK) {
    facts->decoder.reset(decoder, &ruvo_decoder_destroy);
    facts->head_read = true;
    ReadHead(decoder, with_tags, facts);
    // Through the WAV writer, which gives the report and the progress; its
    // file goes nowhere.
    ruvo_sink* nothing = NewDiscardSink();
    facts->result = nothing == nullptr ? RUVO_ERROR_OUT_OF_MEMORY
                                       : ruvo_decoder_write_wav(decoder, nothing, &options, nullptr);
    // The summary is taken even when the write failed, so body describes the frames decoded before
    // the damage.
    ruvo_decoder_summary(decoder, &facts->body);
    ruvo_sink_destroy(nothing);
  }
  // Reading to the end after decoding makes stream_bytes the whole input's length, even when
  // decoding stopped early or never began.
  input->ReadToEnd();
  facts->stream_bytes = input->size();
}

std::string CheckFailureText(const StreamFacts& facts, const InputFile& input) {
  if (facts.result == RUVO_RESULT_OK) {
    // Sound frames do not make a stream whose tag lost items sound.
    return facts.tag_damaged
               ? "the metadata block is damaged: its tag does not parse whole (every frame "
                 "decodes)"
               : "";
  }
  if (facts.result == RUVO_ERROR_READ) return "cannot read: " + input.read_error();
  if (facts.result == RUVO_ERROR_CORRUPT_STREAM && !facts.head_read) {
    return "the stream's header or metadata block is damaged";
  }
  return DecodeFailureText(facts.result, facts.body);
}

}  // namespace cli
}  // namespace ruvo
