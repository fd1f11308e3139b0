/*
 * Checks a freshly written stream by decoding it, with its digest turned on, into a sink that
 * discards the samples. The decode result is checked first, then the sample count per channel,
 * then the digest, each against the encoder's summary. The first mismatch sets *problem and
 * returns false.
 */
#include "verify.h"

#include "discard_sink.h"
#include "failure_text.h"
#include "sized_struct.h"

namespace ruvo {
namespace cli {

bool VerifyStream(ruvo_source* stream, const ruvo_encode_summary& encoded, std::string* problem) {
  ruvo_sink* nothing = NewDiscardSink();
  ruvo_decode_options settings = Sized<ruvo_decode_options>();
  settings.digest = 1;
  ruvo_decode_summary decoded = Sized<ruvo_decode_summary>();
  const ruvo_result result = ruvo_decode_wav(stream, nothing, &settings, &decoded);
  ruvo_sink_destroy(nothing);
  // Only RUVO_RESULT_OK passes; a stream that decodes whole but whose trailer disagrees still
  // fails here.
  if (result != RUVO_RESULT_OK) {
    *problem = "the stream just written does not decode: " + DecodeFailureText(result, decoded);
    return false;
  }
  // The count is compared before the digest, so a stream that decodes short is reported with both
  // numbers and not as a digest mismatch.
  if (decoded.pcm_frames != encoded.pcm_frames) {
    *problem = "the stream just written decodes to " + std::to_string(decoded.pcm_frames) +
               " samples per channel, the WAV file holds " + std::to_string(encoded.pcm_frames);
    return false;
  }
  if (decoded.samples_digest != encoded.samples_digest) {
    *problem = "the stream just written decodes to other samples than the WAV file holds";
    return false;
  }
  return true;
}

}  // namespace cli
}  // namespace ruvo
