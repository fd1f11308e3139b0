// The codec's kernels, one channel block (2048 samples) per iteration, over 64
// different blocks of a music-like signal. Kernels with vector versions run
// at each instruction-set level the processor has (the argument "level":
// 0 scalar, 1 SSE2, 2 AVX2); the prediction kernels also at several orders.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_signal.h"
#include "codec/analysis.h"
#include "codec/limits.h"
#include "codec/prediction.h"
#include "codec/predictor.h"
#include "codec/rice.h"
#include "codec/simd.h"

namespace ruvo_bench {
namespace {

using namespace ruvo;

constexpr int kBlocks = 64;
// Indexed by the benchmarks' order_index argument, 0 to 2.
const int kOrders[] = {8, 32, 100};

// Inputs prepared once per block so each benchmark times one stage on the outputs of the stages
// before it.
struct Block {
  std::vector<int16_t> samples16;
  // The same samples widened for the residual and reconstruction kernels.
  std::vector<int32_t> samples;
  std::vector<double> scaled;
  std::vector<double> autocorrelation;
  std::vector<double> reflection;
  // The order ComputeReflectionCoefficients returns for this block, used for the residuals below.
  int order;
  std::vector<std::vector<int64_t>> predictors;  // one per kOrders entry
  // Rice benchmarks start from these residuals at the block's own order.
  std::vector<int32_t> residuals;                // at the analysis order
  std::vector<uint32_t> codes;
  uint32_t parameter;
  std::vector<uint32_t> words;
  uint16_t word_count;
};

// Round-trips the coefficients through quantization, so the taps come from the quantized values
// rather than the exact analysis.
std::vector<int64_t> PredictorOfOrder(const std::vector<double>& analysis, int order) {
  // One matrix shared by every call, overwritten by each.
  static PredictorMatrix matrix;
  int32_t quantized[kMaxOrder];
  double reflection[kMaxOrder];
  QuantizeReflectionCoefficients(analysis.data(), order, quantized);
  DequantizeReflectionCoefficients(quantized, order, reflection);
  SynthesizePredictors(order, reflection, &matrix);
  // The taps always span kFixedPredictorSize entries, whatever the order.
  std::vector<int64_t> taps(kFixedPredictorSize);
  BuildFixedPredictor(matrix, order, taps.data());
  return taps;
}

// The blocks are built on first use, and each benchmark calls this before its timed loop, so setup
// falls outside the timing.
const std::vector<Block>& Blocks() {
  static const std::vector<Block> blocks = [] {
    // The left channel of a seed-7 stereo signal, 64 blocks long.
    const std::vector<int16_t> mono =
        Channel(MakePluckSignal(2, kBlocks * kFrameLength, 7), 2, 0);
    std::vector<Block> out(kBlocks);
    for (int b = 0; b < kBlocks; ++b) {
      Block& k = out[b];
      // Block b holds samples b * kFrameLength up to (b + 1) * kFrameLength.
      k.samples16.assign(mono.begin() + b * kFrameLength, mono.begin() + (b + 1) * kFrameLength);
      k.samples.assign(k.samples16.begin(), k.samples16.end());
      k.scaled.resize(kFrameLength);
      k.autocorrelation.resize(kMaxLag + 1);
      k.reflection.resize(kMaxOrder);
      ScaleSamples(k.samples16.data(), kFrameLength, k.scaled.data());
      // Setup runs at the best level the processor has; only the timed loops vary the level.
      ComputeAutocorrelation(SupportedSimdLevel(), k.scaled.data(), kFrameLength, kMaxLag, 1, k.autocorrelation.data());
      k.order = ComputeReflectionCoefficients(k.autocorrelation.data(), kMaxOrder,
                                              k.reflection.data());
      // Predictors at 8, 32 and 100 feed the residual and reconstruction benchmarks; own, at the
      // analysis order, feeds the Rice setup.
      for (const int order : kOrders) k.predictors.push_back(PredictorOfOrder(k.reflection, order));
      const std::vector<int64_t> own = PredictorOfOrder(k.reflection, k.order);
      k.residuals.resize(kFrameLength);
      ComputeResiduals(SupportedSimdLevel(), k.samples.data(), kFrameLength, k.order, PredictionShift, own.data(),
                       k.residuals.data());
      k.codes.resize(kFrameLength);
      MapToRiceCodes(kFrameLength, k.residuals.data(), k.codes.data());
      uint64_t bits = 0;
      k.parameter = ChooseRiceParameter(k.codes.data(), kFrameLength, &bits);
      k.words.resize(kMaxResidualWords + 1);
      // Setup runs the pack once to record the word count the unpack benchmark reads back.
      k.word_count = RiceWordCount(PackRice(k.parameter, k.codes.data(), kFrameLength,
                                            k.words.data()));
    }
    return out;
  }();
  return blocks;
}

// Runs the benchmark at the level of its argument, or skips it when the
// processor lacks that level.
class LevelScope {
 public:
  // Levels compare as integers: AVX2 (2) asked of an SSE2-only processor (1) is skipped, and the
  // caller returns before its loop.
  LevelScope(benchmark::State& state, int64_t level) : state_(state) {
    const SimdLevel wanted = static_cast<SimdLevel>(level);
    if (static_cast<int>(wanted) > static_cast<int>(SupportedSimdLevel())) {
      state.SkipWithError("the processor lacks this instruction-set level");
      skipped_ = true;
      return;
    }
    level_ = wanted;
    state.SetLabel(SimdLevelName(wanted));
  }
  bool skipped() const { return skipped_; }
  SimdLevel level() const { return level_; }

 private:
  benchmark::State& state_;
  bool skipped_ = false;
  // Stays scalar when the level was skipped.
  SimdLevel level_ = SimdLevel::kScalar;
};

void Finish(benchmark::State& state) {
  // Each iteration covers one block of kFrameLength samples.
  state.SetItemsProcessed(state.iterations() * kFrameLength);
}

void BM_Autocorrelation(benchmark::State& state) {
  LevelScope level(state, state.range(0));
  if (level.skipped()) return;
  const std::vector<Block>& blocks = Blocks();
  double out[kMaxLag + 1];
  int b = 0;
  for (auto _ : state) {
    ComputeAutocorrelation(level.level(), blocks[b].scaled.data(), kFrameLength, kMaxLag, 1, out);
    benchmark::DoNotOptimize(out);
    // Cycling through 64 blocks keeps the data varied from one iteration to the next.
    b = (b + 1) % kBlocks;
  }
  Finish(state);
}
BENCHMARK(BM_Autocorrelation)->ArgName("level")->DenseRange(0, 2);

// Takes no level, so it is registered with no arguments.
void BM_ReflectionCoefficients(benchmark::State& state) {
  const std::vector<Block>& blocks = Blocks();
  double out[kMaxOrder];
  int b = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ComputeReflectionCoefficients(blocks[b].autocorrelation.data(), kMaxOrder, out));
    b = (b + 1) % kBlocks;
  }
  Finish(state);
}
BENCHMARK(BM_ReflectionCoefficients);

void BM_Residuals(benchmark::State& state) {
  // Argument 1 is the level and argument 0 the order index.
  LevelScope level(state, state.range(1));
  if (level.skipped()) return;
  const std::vector<Block>& blocks = Blocks();
  const int order_index = static_cast<int>(state.range(0));
  int32_t out[kFrameLength];
  int b = 0;
  for (auto _ : state) {
    ComputeResiduals(level.level(), blocks[b].samples.data(), kFrameLength, kOrders[order_index],
                     PredictionShift, blocks[b].predictors[order_index].data(), out);
    benchmark::DoNotOptimize(out);
    b = (b + 1) % kBlocks;
  }
  Finish(state);
}
// Order index 0, 1, 2: orders 8, 32, 100.
BENCHMARK(BM_Residuals)->ArgNames({"order_index", "level"})->ArgsProduct({{0, 1, 2}, {0, 2}});

void BM_Reconstruct(benchmark::State& state) {
  LevelScope level(state, state.range(1));
  if (level.skipped()) return;
  const std::vector<Block>& blocks = Blocks();
  const int order_index = static_cast<int>(state.range(0));
  const int order = kOrders[order_index];
  // The residuals of each block at this order, made once.
  static std::vector<std::vector<int32_t>> residuals[3];
  if (residuals[order_index].empty()) {
    for (const Block& k : blocks) {
      std::vector<int32_t> r(kFrameLength);
      // Computed at the processor's best level, so every timed level reconstructs the same
      // residuals.
      ComputeResiduals(SupportedSimdLevel(), k.samples.data(), kFrameLength, order, PredictionShift,
                       k.predictors[order_index].data(), r.data());
      residuals[order_index].push_back(r);
    }
  }
  int32_t out[kFrameLength];
  int b = 0;
  for (auto _ : state) {
    // Uses the same predictor and shift that produced the residuals.
    ReconstructSamples(level.level(), residuals[order_index][b].data(), kFrameLength, order, PredictionShift,
                       blocks[b].predictors[order_index].data(), out);
    benchmark::DoNotOptimize(out);
    b = (b + 1) % kBlocks;
  }
  Finish(state);
}
// Only levels 0 and 2 are registered here, with each of the three orders.
BENCHMARK(BM_Reconstruct)->ArgNames({"order_index", "level"})->ArgsProduct({{0, 1, 2}, {0, 2}});

void BM_ChooseRiceParameter(benchmark::State& state) {
  const std::vector<Block>& blocks = Blocks();
  int b = 0;
  for (auto _ : state) {
    // bits is reset each iteration and its value is not read.
    uint64_t bits = 0;
    benchmark::DoNotOptimize(ChooseRiceParameter(blocks[b].codes.data(), kFrameLength, &bits));
    b = (b + 1) % kBlocks;
  }
  Finish(state);
}
BENCHMARK(BM_ChooseRiceParameter);

// Mapping and packing are timed together, using the residuals and the parameter chosen during
// setup.
void BM_MapAndPackRice(benchmark::State& state) {
  const std::vector<Block>& blocks = Blocks();
  uint32_t codes[kFrameLength];
  uint32_t words[kMaxResidualWords + 1];
  int b = 0;
  for (auto _ : state) {
    MapToRiceCodes(kFrameLength, blocks[b].residuals.data(), codes);
    benchmark::DoNotOptimize(PackRice(blocks[b].parameter, codes, kFrameLength, words));
    b = (b + 1) % kBlocks;
  }
  Finish(state);
}
BENCHMARK(BM_MapAndPackRice);

void BM_UnpackAndMapRice(benchmark::State& state) {
  const std::vector<Block>& blocks = Blocks();
  uint32_t codes[kFrameLength];
  int32_t values[kFrameLength];
  int b = 0;
  for (auto _ : state) {
    // overrun is reset each iteration and its value is not read.
    bool overrun = false;
    UnpackRice(blocks[b].parameter, blocks[b].words.data(), blocks[b].word_count, kFrameLength,
               codes, &overrun);
    // The unpacked codes are mapped back to signed values in the same timed iteration.
    MapFromRiceCodes(kFrameLength, codes, values);
    benchmark::DoNotOptimize(values);
    b = (b + 1) % kBlocks;
  }
  Finish(state);
}
BENCHMARK(BM_UnpackAndMapRice);

}  // namespace
}  // namespace ruvo_bench
