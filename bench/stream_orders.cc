// ruvo_stream_orders STREAM...: for each stream, its channel blocks and their
// mean predictor order (reconstruction costs in proportion to the order), read
// from the blocks' fields without decoding, for the comparison script.
#include <cstdio>

#include "driver/stream_decoder.h"
#include "format/byte_source.h"
#include "format/stream.h"

namespace {

// Sums the orders of the blocks of the stream in `path`; false when it does
// not open as a stream.
bool SumOrders(const char* path, uint64_t* blocks, uint64_t* orders) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  bool opened = false;
  {
    ruvo::Owned<ruvo::ByteSource> source = ruvo::NewFileSource(file);
    ruvo::Owned<ruvo::StreamDecoder> decoder = ruvo::StreamDecoder::Create();
    opened = source != nullptr && decoder != nullptr &&
             decoder->Open(source.get()) == ruvo::EngineResult::kOk;
    static uint32_t coefficient_words[ruvo::kMaxCoefficientWords];
    static uint32_t residual_words[ruvo::kMaxResidualWords];
    const uint32_t channels = opened ? decoder->header().channel_count : 0;
    while (opened && ruvo::ReadFrameSync(source.get()) == ruvo::ReadResult::kOk) {
      for (uint32_t c = 0; c < channels; ++c) {
        ruvo::ChannelBlock block;
        block.coefficient_words = coefficient_words;
        block.residual_words = residual_words;
        if (ruvo::ReadChannelBlock(source.get(), &block) != ruvo::ReadResult::kOk) break;
        ++*blocks;
        *orders += block.order;
      }
    }
  }
  std::fclose(file);
  return opened;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ruvo_stream_orders STREAM...\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    uint64_t blocks = 0;
    uint64_t orders = 0;
    if (!SumOrders(argv[i], &blocks, &orders)) {
      std::fprintf(stderr, "ruvo_stream_orders: %s: not a stream\n", argv[i]);
      status = 1;
      continue;
    }
    std::printf("%s %llu %.1f\n", argv[i], static_cast<unsigned long long>(blocks),
                blocks > 0 ? static_cast<double>(orders) / static_cast<double>(blocks) : 0.0);
  }
  return status;
}
