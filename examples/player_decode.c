/* A player's decode: the stream is read from a file into memory, then decoded
 * in pieces of 4096 sample frames, as an audio callback would ask for them.
 *
 *   player_decode STREAM.ruvo
 *
 * Prints the stream's properties, its tag items and the number of samples;
 * exits 1 when the stream cannot be read whole. */
#include <ruvo/ruvo.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: player_decode STREAM.ruvo\n");
    return 2;
  }
  FILE* file = fopen(argv[1], "rb");
  if (file == NULL) {
    perror(argv[1]);
    return 1;
  }
  /* The whole stream in memory, as a player that got it from the network has it. */
  size_t size = 0, capacity = 1 << 16;
  unsigned char* bytes = malloc(capacity);
  size_t got;
  while (bytes != NULL && (got = fread(bytes + size, 1, capacity - size, file)) > 0) {
    size += got;
    if (size == capacity) bytes = realloc(bytes, capacity *= 2);
  }
  fclose(file);
  if (bytes == NULL) return 1;

  ruvo_source* source = ruvo_source_memory(bytes, size);
  ruvo_decoder* decoder = NULL;
  ruvo_result result = ruvo_decoder_create(source, &decoder);
  if (result != RUVO_RESULT_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], ruvo_result_string(result));
    ruvo_source_destroy(source);
    free(bytes);
    return 1;
  }
  ruvo_stream_info info = {.struct_size = sizeof info};
  ruvo_decoder_info(decoder, &info);
  printf("%u Hz, %u channels, %u bits\n", info.sample_rate, info.channels, info.bits_per_sample);
  for (size_t i = 0; i < ruvo_decoder_tag_count(decoder); ++i) {
    ruvo_tag_item item = {.struct_size = sizeof item};
    ruvo_decoder_tag(decoder, i, &item);
    printf("%.*s: %.*s\n", (int)item.key_length, item.key, (int)item.value_length,
           (const char*)item.value);
  }

  enum { kPiece = 4096 };
  int16_t* piece = malloc(sizeof(int16_t) * kPiece * info.channels);
  uint64_t frames = 0;
  size_t read = 0;
  while ((result = ruvo_decoder_read(decoder, piece, kPiece, &read)) == RUVO_RESULT_OK) {
    frames += read; /* a player would hand piece[0 .. read * channels) to the sound device */
  }
  printf("%llu sample frames\n", (unsigned long long)frames);
  if (result != RUVO_RESULT_END) {
    ruvo_damage damage = {.struct_size = sizeof damage};
    ruvo_decoder_damage(decoder, &damage);
    fprintf(stderr, "%s: %s at byte %llu\n", argv[1], ruvo_result_string(result),
            (unsigned long long)damage.offset);
  }
  free(piece);
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  free(bytes);
  return result == RUVO_RESULT_END ? 0 : 1;
}
