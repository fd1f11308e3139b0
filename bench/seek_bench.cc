// ruvo_seek_bench WITH_TABLE WITHOUT_TABLE [SEEKS]: random seeks, each followed
// by a read of 4096 sample frames, through the C interface on file sources.
// For the stream whose trailer has a seek table: the first seek (which reads
// the trailer) and the median, 90th percentile and largest of the rest. For
// the stream without one: the first seek (which skims the frames as far as it
// needs), a length query (which skims them all), the index's memory per
// frame, and the seeks after that. Also the table's share of the stream.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ruvo/ruvo.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Opened {
  FILE* file = nullptr;
  ruvo_source* source = nullptr;
  ruvo_decoder* decoder = nullptr;
  unsigned channels = 0;
};

Opened Open(const char* path) {
  Opened o;
  o.file = std::fopen(path, "rb");
  if (o.file == nullptr) return o;
  o.source = ruvo_source_file(o.file);
  if (ruvo_decoder_create(o.source, &o.decoder) != RUVO_RESULT_OK) return o;
  ruvo_stream_info info = {};
  info.struct_size = sizeof info;
  ruvo_decoder_info(o.decoder, &info);
  o.channels = info.channels;
  return o;
}

void Close(Opened* o) {
  ruvo_decoder_destroy(o->decoder);
  ruvo_source_destroy(o->source);
  if (o->file != nullptr) std::fclose(o->file);
}

// One seek and a read of 4096 sample frames; milliseconds.
double SeekAndRead(const Opened& o, uint64_t target, std::vector<int16_t>* piece) {
  const Clock::time_point start = Clock::now();
  size_t read = 0;
  if (ruvo_decoder_seek(o.decoder, target) != RUVO_RESULT_OK ||
      ruvo_decoder_read(o.decoder, piece->data(), 4096, &read) < 0) {
    std::fprintf(stderr, "seek to %llu failed\n", static_cast<unsigned long long>(target));
    std::exit(1);
  }
  return MillisecondsSince(start);
}

void Summarise(const char* label, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("| %s | %.3f | %.3f | %.3f |\n", label, times[times.size() / 2],
              times[times.size() * 9 / 10], times.back());
}

uint64_t RandomBelow(uint64_t* state, uint64_t bound) {
  *state ^= *state << 13;
  *state ^= *state >> 7;
  *state ^= *state << 17;
  return *state % bound;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ruvo_seek_bench WITH_TABLE WITHOUT_TABLE [SEEKS]\n");
    return 2;
  }
  const int seeks = argc > 3 ? std::atoi(argv[3]) : 500;
  uint64_t state = 88172645463325252ull;

  Opened table = Open(argv[1]);
  Opened plain = Open(argv[2]);
  if (table.decoder == nullptr || plain.decoder == nullptr) {
    std::fprintf(stderr, "cannot open the streams\n");
    return 1;
  }
  uint64_t length = 0;
  ruvo_decoder_length(table.decoder, &length);
  std::vector<int16_t> piece(4096 * table.channels);

  // The table's share: its head fields and points, from the trailer's head.
  std::fseek(table.file, -8, SEEK_END);
  uint8_t tail[8];
  std::fread(tail, 1, 8, table.file);
  const long trailer_length = tail[0] | tail[1] << 8 | tail[2] << 16 | static_cast<long>(tail[3]) << 24;
  std::fseek(table.file, -trailer_length, SEEK_END);
  uint8_t head[56];
  std::fread(head, 1, 56, table.file);
  const uint32_t frames = head[16] | head[17] << 8 | head[18] << 16 | static_cast<uint32_t>(head[19]) << 24;
  const uint32_t per_point = head[48] | head[49] << 8 | head[50] << 16 | static_cast<uint32_t>(head[51]) << 24;
  const uint64_t points = per_point == 0 ? 0 : (frames + per_point - 1) / per_point;
  const long stream_size = std::ftell(table.file) + trailer_length - 56;
  std::printf("Stream: %.0f s of audio, %u frames, %ld bytes; seek table: a point every %u frames, "
              "%llu bytes = %.4f%% of the stream\n\n",
              length / 44100.0, frames, stream_size, per_point,
              static_cast<unsigned long long>(8 + 40 * points),
              100.0 * (8 + 40 * points) / stream_size);

  std::printf("| Seek + read of 4096 sample frames | median (ms) | 90%% (ms) | largest (ms) |\n");
  std::printf("|---|---:|---:|---:|\n");
  const double first_table = SeekAndRead(table, RandomBelow(&state, length), &piece);
  std::vector<double> times;
  for (int i = 0; i < seeks; ++i) times.push_back(SeekAndRead(table, RandomBelow(&state, length), &piece));
  std::printf("| with the seek table: first (reads the trailer) | %.3f | | |\n", first_table);
  Summarise("with the seek table: the next ones", times);

  const struct mallinfo2 before = mallinfo2();
  const double first_plain = SeekAndRead(plain, RandomBelow(&state, length), &piece);
  const Clock::time_point start = Clock::now();
  uint64_t plain_length = 0;
  ruvo_decoder_length(plain.decoder, &plain_length);
  const double length_ms = MillisecondsSince(start);
  const struct mallinfo2 after = mallinfo2();
  times.clear();
  for (int i = 0; i < seeks; ++i) times.push_back(SeekAndRead(plain, RandomBelow(&state, length), &piece));
  std::printf("| without a table: first (skims as far as it needs) | %.3f | | |\n", first_plain);
  std::printf("| without a table: length (skims the rest) | %.3f | | |\n", length_ms);
  Summarise("without a table: the next ones", times);
  std::printf("\nIndex memory without a table: %.1f bytes per frame (heap in use, mapped blocks included, after the index "
              "covers all %u frames, over the frames)\n",
              static_cast<double>((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd)) / frames, frames);
  Close(&table);
  Close(&plain);
  return plain_length == length ? 0 : 1;
}
