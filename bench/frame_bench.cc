// One whole stereo frame each way, as the drivers run it: both channel blocks
// coded and written to a stream in memory, and both read back and decoded
// into an interleaved frame, over 64 different frames of a music-like signal.
// The argument "level" is the instruction-set level (0 scalar, 1 SSE2, 2 AVX2).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_signal.h"
#include "codec/limits.h"
#include "codec/simd.h"
#include "driver/channel_decoder.h"
#include "driver/channel_encoder.h"
#include "format/byte_sink.h"
#include "format/byte_source.h"
#include "format/stream.h"

namespace ruvo_bench {
namespace {

using namespace ruvo;

constexpr int kFrames = 64;
constexpr int kChannels = 2;

const std::vector<int16_t>& Pcm() {
  static const std::vector<int16_t> pcm = MakePluckSignal(kChannels, kFrames * kFrameLength, 11);
  return pcm;
}

// The level of the benchmark's argument, or false when the processor lacks it.
bool UseLevel(benchmark::State& state, SimdLevel* level) {
  const SimdLevel wanted = static_cast<SimdLevel>(state.range(0));
  if (static_cast<int>(wanted) > static_cast<int>(SupportedSimdLevel())) {
    state.SkipWithError("the processor lacks this instruction-set level");
    return false;
  }
  *level = wanted;
  state.SetLabel(SimdLevelName(wanted));
  return true;
}

// Codes frame f of the signal and appends it to sink.
void EncodeFrame(EncoderWork* work, ByteSink* sink, int f) {
  const int16_t* frame = Pcm().data() + static_cast<size_t>(f) * kFrameLength * kChannels;
  WriteFrameSync(sink);
  for (uint32_t c = 0; c < kChannels; ++c) {
    ChannelBlock block;
    CodeChannelBlock(work, frame, kChannels, c, kFrameLength, &block);
    WriteChannelBlock(sink, block);
  }
}

void BM_EncodeFrame(benchmark::State& state) {
  SimdLevel level = SimdLevel::kScalar;
  if (!UseLevel(state, &level)) return;
  auto work = std::make_unique<EncoderWork>();
  work->simd_level = level;
  Owned<MemorySink> sink;
  int f = 0;
  for (auto _ : state) {
    // A fresh sink every 64 frames keeps the memory flat.
    if (f == 0) sink = NewMemorySink();
    EncodeFrame(work.get(), sink.get(), f);
    f = (f + 1) % kFrames;
  }
  state.SetItemsProcessed(state.iterations() * kFrameLength * kChannels);
}
BENCHMARK(BM_EncodeFrame)->ArgName("level")->DenseRange(0, 2);

void BM_DecodeFrame(benchmark::State& state) {
  SimdLevel level = SimdLevel::kScalar;
  if (!UseLevel(state, &level)) return;
  // The stream of all frames, encoded once into memory.
  static Owned<MemorySink> stream;
  if (stream == nullptr) {
    auto work = std::make_unique<EncoderWork>();
    work->simd_level = SupportedSimdLevel();
    stream = NewMemorySink();
    for (int f = 0; f < kFrames; ++f) EncodeFrame(work.get(), stream.get(), f);
  }
  auto work = std::make_unique<DecoderWork>();
  work->simd_level = level;
  std::vector<int16_t> frame(kFrameLength * kChannels);
  Owned<ByteSource> in;
  int f = 0;
  for (auto _ : state) {
    if (f == 0) in = NewMemorySource(stream->data(), stream->size());
    ReadFrameSync(in.get());
    for (uint32_t c = 0; c < kChannels; ++c) {
      uint16_t count = 0;
      DecodeChannelBlock(work.get(), in.get(), frame.data(), kChannels, c, &count);
    }
    benchmark::DoNotOptimize(frame.data());
    f = (f + 1) % kFrames;
  }
  state.SetItemsProcessed(state.iterations() * kFrameLength * kChannels);
}
BENCHMARK(BM_DecodeFrame)->ArgName("level")->DenseRange(0, 2);

}  // namespace
}  // namespace ruvo_bench
