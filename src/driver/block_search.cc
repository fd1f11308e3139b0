// The search encoder's channel block. After the default analysis, candidates
// are costed in this order: the default's own block; order 0; order 2 from
// the default's first coefficient where the default chose order 1; the
// default's coefficients at two orders of the ladder; the coefficients of a
// Welch-windowed analysis at orders from 2 to 32, found coarse to fine; then
// the best block so far, up to order 32, with its first five quantised values
// nudged by one step while the exact bit count falls (coordinate descent). The cost of a candidate is
// the length of its block: the Rice sizes of its coefficients and of its
// residuals, with the predictor rebuilt exactly as the decoder rebuilds it.
// The smallest block wins, and among equal lengths the lower order, which
// decodes faster.
//
// Where the time goes: on music, costing about eight orders up to 32 of one
// windowed analysis finds nearly all of what costing every order up to 100 of
// several windows finds. Low orders win because the first samples of a block
// are predicted from fewer samples than the order, with a truncated predictor,
// and their large residuals cost the more the higher the order. The nudges
// pay most on the first coefficients: on the benchmark's music, coefficients
// 0 to 4 give about 0.16 points of the WAV size, all the others 0.03 more for
// as many costings again.
#include "driver/block_search.h"

#include <cmath>

#include "codec/analysis.h"
#include "codec/prediction.h"
#include "codec/rice.h"
#include "codec/window.h"

namespace ruvo {
namespace {

// Fixed bytes of a ChannelBlock around its two word arrays.
constexpr uint32_t kBlockFieldBytes = 10;
// Quantised value 26 of coefficient 1 dequantises to about 0.011: an order-2
// predictor with it is nearly the order-1 predictor of coefficient 0.
constexpr int32_t kNearZeroSecondCoefficient = 26;
// The highest order the windowed analysis looks at.
constexpr int kWindowedMaxOrder = 32;
// The orders of the coarse pass over a windowed set.
constexpr int kCoarseOrders[] = {2, 4, 8, 16, 32};
// The orders at which the default's own coefficients are tried.
constexpr int kLadderOrders[] = {16, 32};
// The quantised values nudged: coefficients 0 to kNudgedCoefficients - 1.
constexpr int kNudgedCoefficients = 5;
// The highest order whose values are nudged (the windowed analysis's highest).
constexpr int kNudgedMaxOrder = kWindowedMaxOrder;

// The exact length of the block with quantized[0..order-1], predicting with
// row order - 1 of s.predictors (synthesised from the same values), or 0 when
// its residuals do not fit in a block. Orders 0 and 1 predict nothing.
// *k: the residual parameter, a guess in and the chosen one out.
// *bits: the block's Rice bits (coefficients and residuals), when it fits.
uint32_t BytesFromSynthesis(SimdLevel level, SearchWork& s, const int32_t* samples, uint16_t n,
                            const int32_t* quantized, uint8_t order, uint32_t* k,
                            uint64_t* bits) {
  MapToRiceCodes(order, quantized, s.coefficient_codes);
  uint64_t coefficient_bits = 0;
  ChooseRiceParameter(s.coefficient_codes, order, &coefficient_bits);
  const int32_t* residuals = samples;
  if (order >= 2) {
    BuildFixedPredictor(s.predictors, order, s.fixed_predictor);
    ComputeResiduals(level, samples, n, order, PredictionShift, s.fixed_predictor, s.residuals);
    residuals = s.residuals;
  }
  const uint64_t residual_bits = CheapestRiceBits(residuals, n, k);
  if (residual_bits > kMaxResidualBits) return 0;
  *bits = coefficient_bits + residual_bits;
  return kBlockFieldBytes + 4u * (RiceWordCount(coefficient_bits) + RiceWordCount(residual_bits));
}

// Dequantises and synthesises quantized[0..order-1] into s.predictors, for
// BytesFromSynthesis at this order or any lower one from 2 up.
void Synthesize(SearchWork& s, const int32_t* quantized, int order) {
  if (order < 2) return;
  DequantizeReflectionCoefficients(quantized, order, s.dequantized);
  SynthesizePredictors(order, s.dequantized, &s.predictors);
}

// The range of quantised value i that the dequantisation table serves
// (QuantizedCoefficientsInRange): -64..319, -192..191, then -320..63.
int32_t LowestQuantized(int i) { return -64 - 128 * (i < 2 ? i : 2); }
int32_t HighestQuantized(int i) { return 319 - 128 * (i < 2 ? i : 2); }

// True when a block of `bytes` at `order` beats one of best_bytes at
// best_order: fewer bytes, or as many at a lower order. 0 bytes never wins.
bool Beats(uint32_t bytes, int order, uint32_t best_bytes, int best_order) {
  if (bytes == 0) return false;
  if (best_bytes == 0) return true;
  return bytes < best_bytes || (bytes == best_bytes && order < best_order);
}

// The block chosen so far; its quantised values are in SearchWork::best_quantized.
struct Best {
  CandidateKind kind;
  CandidateKind origin;  // see BlockChoice
  uint8_t order;
  uint32_t bytes;
  uint64_t bits;  // its Rice bits, finer than its length in words
};

class BlockSearch {
 public:
  BlockSearch(EncoderWork& w, SearchWork& s, uint16_t n) : w_(w), s_(s), n_(n) {}

  // The default's block, order 0, and order 2 where the analysis chose order 1.
  void TryFixedCandidates(uint8_t default_order) {
    Synthesize(s_, w_.quantized, default_order);
    uint64_t bits = 0;
    default_bytes_ = Cost(w_.quantized, default_order, &bits);
    // CodeQuantizedBlock's fallback.
    if (default_bytes_ == 0) default_bytes_ = Cost(w_.quantized, 1, &bits);
    Consider(CandidateKind::kDefault, w_.quantized, default_order, default_bytes_, bits);
    CostAndConsider(CandidateKind::kOrderZero, w_.quantized, 0);
    if (default_order == 1 && n_ > 2) {
      int32_t* q = s_.trial_quantized;
      q[0] = w_.quantized[0];
      q[1] = kNearZeroSecondCoefficient;
      Synthesize(s_, q, 2);
      CostAndConsider(CandidateKind::kOrderTwo, q, 2);
    }
  }

  // The analysis's own coefficients at the ladder's orders below max_order.
  void TryLadder(uint8_t default_order, int max_order) {
    QuantizeReflectionCoefficients(w_.reflection, max_order, s_.quantized);
    int highest = 0;
    for (const int order : kLadderOrders) {
      if (order <= max_order && order != default_order) highest = order;
    }
    if (highest < 2) return;
    Synthesize(s_, s_.quantized, highest);
    for (const int order : kLadderOrders) {
      if (order > highest || order == default_order) continue;
      CostAndConsider(CandidateKind::kLadder, s_.quantized, static_cast<uint8_t>(order));
    }
  }

  // The coefficients in reflection[0..max_order-1] at orders from 2 to
  // max_order: the coarse orders first, then halving steps around the best.
  void TryWindowedSet(const double* reflection, int max_order) {
    QuantizeReflectionCoefficients(reflection, max_order, s_.quantized);
    Synthesize(s_, s_.quantized, max_order);
    uint32_t bytes[kWindowedMaxOrder + 1] = {};
    bool costed[kWindowedMaxOrder + 1] = {};
    int best = 0;
    auto cost_order = [&](int order) {
      if (order < 2 || order > max_order || costed[order]) return;
      costed[order] = true;
      uint64_t bits = 0;
      bytes[order] = Cost(s_.quantized, static_cast<uint8_t>(order), &bits);
      Consider(CandidateKind::kWindowed, s_.quantized, static_cast<uint8_t>(order), bytes[order],
               bits);
      if (best == 0 || Beats(bytes[order], order, bytes[best], best)) best = order;
    };
    for (const int order : kCoarseOrders) cost_order(order);
    if (best == 0) return;
    // The neighbours of the best coarse order lie a quarter of it away; each
    // further round halves the step.
    for (int step = best / 4 > 1 ? best / 4 : 1;; step /= 2) {
      const int centre = best;
      cost_order(centre - step);
      cost_order(centre + step);
      if (step == 1) break;
    }
  }

  // Coordinate descent from the best block so far: each of its first
  // quantised values in turn moves by +1 while the block's exact bit count
  // falls, or else by -1 while it falls. The bits, not the bytes, decide each
  // step: a block's length moves in whole words. The result is a candidate.
  void Nudge() {
    const int order = best_.order;
    if (order < 2 || order > kNudgedMaxOrder) return;
    int32_t* q = s_.trial_quantized;
    for (int i = 0; i < order; ++i) q[i] = s_.best_quantized[i];
    uint64_t bits = best_.bits;
    uint32_t bytes = best_.bytes;
    const int count = order < kNudgedCoefficients ? order : kNudgedCoefficients;
    for (int i = 0; i < count; ++i) {
      const int32_t lowest = LowestQuantized(i);
      const int32_t highest = HighestQuantized(i);
      for (const int32_t step : {1, -1}) {
        bool moved = false;
        for (;;) {
          const int32_t before = q[i];
          if (before + step < lowest || before + step > highest) break;
          q[i] = before + step;
          Synthesize(s_, q, order);
          uint64_t trial_bits = 0;
          const uint32_t trial_bytes = Cost(q, static_cast<uint8_t>(order), &trial_bits);
          if (trial_bytes == 0 || trial_bits >= bits) {
            q[i] = before;
            break;
          }
          bits = trial_bits;
          bytes = trial_bytes;
          moved = true;
        }
        if (moved) break;  // a value that rose is not tried lower
      }
    }
    Consider(CandidateKind::kNudged, q, static_cast<uint8_t>(order), bytes, bits);
  }

  const Best& best() const { return best_; }
  uint32_t default_bytes() const { return default_bytes_; }

 private:
  uint32_t Cost(const int32_t* quantized, uint8_t order, uint64_t* bits) {
    return BytesFromSynthesis(w_.simd_level, s_, w_.samples, n_, quantized, order, &s_.rice_guess, bits);
  }

  // Costs quantized[0..order-1] (synthesised into s_.predictors) and considers it.
  void CostAndConsider(CandidateKind kind, const int32_t* quantized, uint8_t order) {
    uint64_t bits = 0;
    const uint32_t bytes = Cost(quantized, order, &bits);
    Consider(kind, quantized, order, bytes, bits);
  }

  void Consider(CandidateKind kind, const int32_t* quantized, uint8_t order, uint32_t bytes,
                uint64_t bits) {
    if (!Beats(bytes, order, best_.bytes, best_.order)) return;
    best_ = Best{kind, kind == CandidateKind::kNudged ? best_.origin : kind, order, bytes, bits};
    for (int i = 0; i < order; ++i) s_.best_quantized[i] = quantized[i];
  }

  EncoderWork& w_;
  SearchWork& s_;
  const uint16_t n_;
  Best best_{CandidateKind::kDefault, CandidateKind::kDefault, 0, 0, 0};
  uint32_t default_bytes_ = 0;
};

// The window for blocks of n samples, made again only when n changes.
void PrepareWindow(SearchWork& s, int n) {
  if (s.window_length == n) return;
  MakeWelchWindow(n, s.window);
  s.window_length = n;
}

}  // namespace

uint32_t PredictBlockBytes(SimdLevel level, SearchWork* search, const int32_t* samples,
                           uint16_t n, const int32_t* quantized, uint8_t order) {
  SearchWork& s = *search;
  Synthesize(s, quantized, order);
  uint32_t k = 0;
  uint64_t bits = 0;
  const uint32_t bytes = BytesFromSynthesis(level, s, samples, n, quantized, order, &k, &bits);
  // Residuals that do not fit make the encoder code order 1 (CodeQuantizedBlock).
  return bytes != 0 ? bytes : BytesFromSynthesis(level, s, samples, n, quantized, 1, &k, &bits);
}

void SearchChannelBlock(EncoderWork* work, SearchWork* search, const int16_t* pcm,
                        uint32_t channel_count, uint32_t channel, uint16_t samples_per_channel,
                        ChannelBlock* block, BlockChoice* choice) {
  EncoderWork& w = *work;
  SearchWork& s = *search;
  const uint16_t n = samples_per_channel;
  const uint8_t default_order = AnalyseChannelBlock(work, pcm, channel_count, channel, n);

  BlockSearch search_state(w, s, n);
  search_state.TryFixedCandidates(default_order);
  // The other candidates need a block with energy (otherwise every
  // coefficient is NaN) and more samples than their order.
  const int max_order = n - 1 < kMaxOrder ? n - 1 : kMaxOrder;
  if (!std::isnan(w.reflection[0]) && max_order >= 2) {
    search_state.TryLadder(default_order, max_order);
    const int windowed_order = max_order < kWindowedMaxOrder ? max_order : kWindowedMaxOrder;
    PrepareWindow(s, n);
    ComputeWindowedAutocorrelation(w.simd_level, w.scaled_samples, s.window, n, windowed_order,
                                   s.autocorrelation);
    ComputeReflectionCoefficients(s.autocorrelation, static_cast<uint8_t>(windowed_order),
                                  s.reflection);
    // The weights of a block of 2 are both 0, and the block has no energy.
    if (!std::isnan(s.reflection[0])) search_state.TryWindowedSet(s.reflection, windowed_order);
  }

  search_state.Nudge();
  const Best& best = search_state.best();
  for (int i = 0; i < best.order; ++i) w.quantized[i] = s.best_quantized[i];
  block->channel_index = static_cast<uint8_t>(channel);
  CodeQuantizedBlock(work, best.order, n, block);
  if (choice != nullptr) {
    *choice = BlockChoice{best.kind, best.origin, block->order, best.bytes, search_state.default_bytes()};
  }
}

}  // namespace ruvo
