// One whole stereo frame each way, as the drivers run it: both channel blocks
// coded and written to a stream in memory, and both read back and decoded
// into an interleaved frame, over 64 different frames of a music-like signal.
// The argument "level" is the instruction-set level (0 scalar, 1 SSE2, 2 AVX2).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench_signal.h"
#include "codec/limits.h"
#include "codec/simd.h"
#include "driver/channel_decoder.h"
#include "driver/channel_encoder.h"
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

bool UseLevel(benchmark::State& state) {
  const SimdLevel wanted = static_cast<SimdLevel>(state.range(0));
  if (static_cast<int>(wanted) > static_cast<int>(SupportedSimdLevel())) {
    state.SkipWithError("the processor lacks this instruction-set level");
    return false;
  }
  ForceSimdLevel(wanted);
  state.SetLabel(SimdLevelName(wanted));
  return true;
}

void BM_EncodeFrame(benchmark::State& state) {
  if (!UseLevel(state)) return;
  const std::vector<int16_t>& pcm = Pcm();
  FILE* sink = std::fopen("/dev/null", "wb");
  int f = 0;
  for (auto _ : state) {
    const int16_t* frame = pcm.data() + static_cast<size_t>(f) * kFrameLength * kChannels;
    WriteFrameSync(sink);
    for (uint32_t c = 0; c < kChannels; ++c) EncodeChannelBlock(sink, frame, kChannels, c, kFrameLength);
    f = (f + 1) % kFrames;
  }
  std::fclose(sink);
  ResetSimdLevel();
  state.SetItemsProcessed(state.iterations() * kFrameLength * kChannels);
}
BENCHMARK(BM_EncodeFrame)->ArgName("level")->DenseRange(0, 2);

void BM_DecodeFrame(benchmark::State& state) {
  if (!UseLevel(state)) return;
  const std::vector<int16_t>& pcm = Pcm();
  // The stream of all frames, encoded once into memory.
  static std::vector<char> stream;
  static std::vector<long> offsets;
  if (stream.empty()) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    for (int f = 0; f < kFrames; ++f) {
      offsets.push_back(std::ftell(out));
      const int16_t* frame = pcm.data() + static_cast<size_t>(f) * kFrameLength * kChannels;
      WriteFrameSync(out);
      for (uint32_t c = 0; c < kChannels; ++c) EncodeChannelBlock(out, frame, kChannels, c, kFrameLength);
    }
    std::fclose(out);
    stream.assign(buffer, buffer + size);
    std::free(buffer);
  }
  FILE* in = fmemopen(stream.data(), stream.size(), "rb");
  std::vector<int16_t> frame(kFrameLength * kChannels);
  int f = 0;
  for (auto _ : state) {
    if (f == 0) std::fseek(in, 0, SEEK_SET);
    ReadFrameSync(in);
    for (uint32_t c = 0; c < kChannels; ++c) {
      uint16_t count = 0;
      DecodeChannelBlock(in, frame.data(), kChannels, c, &count);
    }
    benchmark::DoNotOptimize(frame.data());
    f = (f + 1) % kFrames;
  }
  std::fclose(in);
  ResetSimdLevel();
  state.SetItemsProcessed(state.iterations() * kFrameLength * kChannels);
}
BENCHMARK(BM_DecodeFrame)->ArgName("level")->DenseRange(0, 2);

}  // namespace
}  // namespace ruvo_bench
