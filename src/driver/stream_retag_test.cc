// Tags whose items add up to more than a metadata block holds: the encoder
// and the tag rewriter refuse them before a byte of the block is written,
// rather than write a size field that wrapped around. The values are claimed
// lengths over a small buffer, which is never read, so no test needs 4 GiB.
#include "driver/stream_retag.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/wav_transcode.h"
#include "format/tag_edit.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo {
namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kSmall[16] = {'x'};

// Two values of 2 GiB and 256 bytes each: their sum wraps around 32 bits.
std::vector<TagEdit> HugeEdits() {
  return {TagEdit{"Comment", 7, kSmall, 0x80000100u, false},
          TagEdit{"Lyrics", 6, kSmall, 0x80000100u, false}};
}

Bytes Wav() {
  return ruvo_test::MakeWav(ruvo_test::MakeSignal(ruvo_test::Signal::kMixedSines, 1, 3000, 8000, 5),
                            1, 8000);
}

Bytes Encode(const Bytes& wav, const WavEncodeOptions& options, EngineResult* result) {
  Owned<ByteSource> source = NewMemorySource(wav.data(), wav.size());
  Owned<MemorySink> sink = NewMemorySink();
  *result = EncodeWav(source.get(), sink.get(), nullptr, options);
  return Bytes(sink->data(), sink->data() + sink->size());
}

TEST(TagSizeLimitTest, EncoderAndRewriterRefuseItemsBeyondABlock) {
  const Bytes wav = Wav();
  const std::vector<TagEdit> huge = HugeEdits();

  WavEncodeOptions options;
  options.tag_edits = huge.data();
  options.tag_edit_count = huge.size();
  EngineResult encoded = EngineResult::kOk;
  const Bytes refused = Encode(wav, options, &encoded);
  EXPECT_EQ(encoded, EngineResult::kInvalidArgument);
  // The stream header at most: no metadata block, no frame.
  EXPECT_LT(refused.size(), 64u);

  // A stream with a small tag, to rewrite.
  options.tag_edit_count = 1;
  const std::vector<TagEdit> one = {TagEdit{"Comment", 7, kSmall, 16, false}};
  options.tag_edits = one.data();
  const Bytes stream = Encode(wav, options, &encoded);
  ASSERT_EQ(encoded, EngineResult::kOk);

  Owned<ByteSource> source = NewMemorySource(stream.data(), stream.size());
  Owned<MemorySink> sink = NewMemorySink();
  EXPECT_EQ(RetagStream(source.get(), sink.get(), huge.data(), huge.size()),
            EngineResult::kInvalidArgument);
  EXPECT_EQ(sink->size(), 0u);
  // A small edit of the same stream goes through.
  Owned<ByteSource> again = NewMemorySource(stream.data(), stream.size());
  Owned<MemorySink> edited = NewMemorySink();
  EXPECT_EQ(RetagStream(again.get(), edited.get(), one.data(), one.size()), EngineResult::kOk);
}

}  // namespace
}  // namespace ruvo
