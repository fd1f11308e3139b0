// Sizes of the codec's work arrays and the limits every stream keeps. Every
// count read from a file is checked against these before it indexes anything.
#ifndef RUVO_CODEC_LIMITS_H_
#define RUVO_CODEC_LIMITS_H_

#include <cfloat>
#include <cstdint>
#include <limits>

// The stream bytes depend on IEEE double arithmetic rounded once per operation.
#if defined(__FAST_MATH__)
#error "Ruvo must not be built with -ffast-math: it changes the codec's arithmetic"
#endif
static_assert(FLT_EVAL_METHOD == 0, "intermediate results must not carry extra precision");
static_assert(std::numeric_limits<double>::is_iec559, "IEEE-754 double precision is required");

namespace ruvo {

constexpr int kFrameLength = 2048;          // samples per channel in a full frame
constexpr int kMaxOrder = 100;              // predictor taps of one channel block
constexpr int kMaxLag = 100;                // highest autocorrelation lag analysed
constexpr int kMaxCoefficientWords = 100;   // Rice words of one block's coefficients
constexpr int kMaxResidualWords = 2048;     // Rice words of one block's residuals
constexpr int kMaxRiceParameter = 19;       // Rice parameters run from 0 to 19
constexpr int kMaxChannels = 255;           // the stream header holds 8 bits
constexpr int kPredictionShift = 35;        // taps are scaled by 2^35
constexpr int kFixedPredictorSize = kMaxOrder + 1;  // tap 0 is always 0

}  // namespace ruvo

#endif  // RUVO_CODEC_LIMITS_H_
