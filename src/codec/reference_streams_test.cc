// The whole codec chain against the reference streams, which were made by an
// independent implementation: every channel block coded from the reference
// samples must be byte for byte the stored block, and every stored block must
// decode to the reference samples. The streams hold speech, noise, a square
// wave at full scale, short and empty last frames and a block of digital
// silence (order 100, its NaN coefficients quantised to 0).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/analysis.h"
#include "codec/limits.h"
#include "codec/prediction.h"
#include "codec/predictor.h"
#include "codec/rice.h"
#include "test_support.h"

namespace ruvo {
namespace {

// Stream fields are little-endian: the first byte is the low one.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Built from two 16-bit halves, the low half first, so the four bytes are read in stream order.
uint32_t U32(const uint8_t* p) { return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16); }
// Only the low 16 bits of v are written, low byte first.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
// Each word takes four bytes, low half first, which is the layout DecodeBlock reads back with U32
// at offsets of 4 per word.
void PutWords(std::vector<uint8_t>* out, const uint32_t* words, uint16_t count) {
  for (uint16_t w = 0; w < count; ++w) {
    Put16(out, words[w] & 0xFFFFu);
    Put16(out, words[w] >> 16);
  }
}

// One channel block as the encoder codes it.
std::vector<uint8_t> EncodeBlock(uint8_t channel, const std::vector<int16_t>& samples) {
  const int n = static_cast<int>(samples.size());
  // The buffers are static so that frame-sized arrays are not placed on the stack; they are reused
  // by every call, so calls must not overlap.
  static double scaled[kFrameLength], autocorrelation[kMaxLag + 1], reflection[kMaxOrder];
  static int32_t quantized[kMaxOrder], widened[kFrameLength], residuals[kFrameLength];
  static uint32_t codes[kFrameLength], words[kMaxResidualWords];
  static PredictorMatrix matrix;
  static int64_t predictor[kFixedPredictorSize];

  // Scaling, autocorrelation up to kMaxLag and the reflection recursion decide the order; only the
  // first order coefficients are quantised.
  ScaleSamples(samples.data(), n, scaled);
  ComputeAutocorrelation(SupportedSimdLevel(), scaled, n, kMaxLag, 1, autocorrelation);
  const uint8_t order = ComputeReflectionCoefficients(autocorrelation, kMaxOrder, reflection);
  QuantizeReflectionCoefficients(reflection, order, quantized);

  // The block is the channel byte, then the coefficient section (k, 16-bit word count, order,
  // words), then the residual section (k, 16-bit word count, 16-bit sample count, words).
  std::vector<uint8_t> block = {channel};
  uint64_t bits = 0;
  MapToRiceCodes(order, quantized, codes);
  // Only the parameter is kept here; the bit total written through bits is not used.
  const uint32_t coefficient_k = ChooseRiceParameter(codes, order, &bits);
  const uint16_t coefficient_words = RiceWordCount(PackRice(coefficient_k, codes, order, words));
  block.push_back(static_cast<uint8_t>(coefficient_k));
  Put16(&block, coefficient_words);
  block.push_back(order);
  PutWords(&block, words, coefficient_words);

  // The encoder predicts from the dequantised table values rather than its own doubles, so it
  // builds the same fixed predictor the decoder rebuilds from the stream.
  DequantizeReflectionCoefficients(quantized, order, reflection);
  SynthesizePredictors(order, reflection, &matrix);
  BuildFixedPredictor(matrix, order, predictor);
  for (int i = 0; i < n; ++i) widened[i] = samples[i];
  ComputeResiduals(SupportedSimdLevel(), widened, n, order, PredictionShift, predictor, residuals);
  MapToRiceCodes(n, residuals, codes);
  const uint32_t residual_k = ChooseRiceParameter(codes, n, &bits);
  const uint16_t residual_words = RiceWordCount(PackRice(residual_k, codes, n, words));
  block.push_back(static_cast<uint8_t>(residual_k));
  Put16(&block, residual_words);
  // n is at most 2048 per frame, so it fits the 16-bit field.
  Put16(&block, static_cast<uint32_t>(n));
  PutWords(&block, words, residual_words);
  return block;
}

// Decodes the block at *p and advances *p past it.
std::vector<int16_t> DecodeBlock(const uint8_t** p) {
  static uint32_t words[kMaxResidualWords], codes[kFrameLength];
  static int32_t quantized[kMaxOrder], residuals[kFrameLength], samples[kFrameLength];
  static double reflection[kMaxOrder];
  static PredictorMatrix matrix;
  static int64_t predictor[kFixedPredictorSize];
  const uint8_t* b = *p;
  bool overrun = false;

  // b[0] is the channel byte, which the decoder does not need.
  const uint8_t coefficient_k = b[1];
  const uint16_t coefficient_words = U16(b + 2);
  const uint8_t order = b[4];
  // The words begin after the section's 5 header bytes.
  for (int w = 0; w < coefficient_words; ++w) words[w] = U32(b + 5 + 4 * w);
  UnpackRice(coefficient_k, words, coefficient_words, order, codes, &overrun);
  EXPECT_FALSE(overrun);
  MapFromRiceCodes(order, codes, quantized);
  // The range check comes before dequantisation, whose table lookup requires it.
  EXPECT_TRUE(QuantizedCoefficientsInRange(quantized, order));

  // Skips the coefficient section: 5 header bytes plus 4 per word.
  b += 5 + 4 * coefficient_words;
  const uint8_t residual_k = b[0];
  const uint16_t residual_words = U16(b + 1);
  const uint16_t n = U16(b + 3);
  for (int w = 0; w < residual_words; ++w) words[w] = U32(b + 5 + 4 * w);
  UnpackRice(residual_k, words, residual_words, n, codes, &overrun);
  EXPECT_FALSE(overrun);
  MapFromRiceCodes(n, codes, residuals);
  *p = b + 5 + 4 * residual_words;

  DequantizeReflectionCoefficients(quantized, order, reflection);
  SynthesizePredictors(order, reflection, &matrix);
  BuildFixedPredictor(matrix, order, predictor);
  ReconstructSamples(SupportedSimdLevel(), residuals, n, order, PredictionShift, predictor, samples);
  return std::vector<int16_t>(samples, samples + n);  // the low 16 bits of each
}

TEST(ReferenceStreamsTest, EveryBlockCodesAndDecodesAsStored) {
  for (const char* name :
       {"stereo_metadata", "speech_8k_mono", "three_channels_22k", "exactly_2048_mono"}) {
    SCOPED_TRACE(name);
    const std::string base = ruvo_test::GoldenDir() + "/" + name;
    const std::vector<uint8_t> stream = ruvo_test::ReadFileBytes(base + ".ruvo");
    // The decoded files hold the input samples behind a canonical header.
    const std::vector<int16_t> pcm =
        ruvo_test::WavSamples(ruvo_test::ReadFileBytes(base + ".decoded.wav"));
    // At least the 15 header bytes and one 32-bit marker, which the loop below reads.
    ASSERT_GE(stream.size(), 19u);
    const int channels = stream[10];
    ASSERT_GT(channels, 0);
    const size_t per_channel = pcm.size() / channels;

    const uint8_t* p = stream.data() + 15;
    const uint8_t* const end = stream.data() + stream.size();
    // A stream may carry a chunk tagged by this word before the first frame; it is skipped as 8
    // header bytes plus its stated length.
    if (U32(p) == 0xAA5500FFu) p += 8 + U32(p + 4);
    size_t done = 0;
    int blocks = 0;
    while (p < end) {
      ASSERT_EQ(U32(p), 0xAA55FF00u) << "frame sync after " << done << " samples";
      p += 4;
      // Frames hold 2048 samples per channel and the last one holds the rest: 5000 samples per
      // channel give frames of 2048, 2048 and 904.
      const size_t n = per_channel - done < 2048 ? per_channel - done : 2048;
      for (int c = 0; c < channels; ++c) {
        std::vector<int16_t> samples(n);
        // The WAV samples are interleaved: sample j of channel c is at (done + j) * channels + c.
        for (size_t j = 0; j < n; ++j) samples[j] = pcm[(done + j) * channels + c];
        const std::vector<uint8_t> coded = EncodeBlock(static_cast<uint8_t>(c), samples);
        // Bounding the size first keeps the byte slice compared below inside the stream.
        ASSERT_LE(coded.size(), static_cast<size_t>(end - p));
        ASSERT_EQ(std::vector<uint8_t>(p, p + coded.size()), coded)
            << "block of channel " << c << " at sample " << done;
        // DecodeBlock moves p past this block, so the next channel's block or the next frame sync
        // follows.
        ASSERT_EQ(DecodeBlock(&p), samples) << "channel " << c << " at sample " << done;
        ++blocks;
      }
      done += n;
    }
    // Every reference sample must have been covered by the frames.
    EXPECT_EQ(done, per_channel);
    EXPECT_GT(blocks, 0);
  }
}

}  // namespace
}  // namespace ruvo
