/* xxHash64 (seed 0) over bytes given in pieces: the integrity trailer's hash
 * of a stream's samples, as interleaved little-endian 16-bit values. */
#ifndef RUVO_GST_SAMPLE_HASH_H_
#define RUVO_GST_SAMPLE_HASH_H_

#include <stddef.h>
#include <stdint.h>

typedef struct ruvo_sample_hash {
  uint64_t lanes[4];
  uint8_t pending[32];
  size_t pending_size;
  uint64_t total;
} ruvo_sample_hash;

void ruvo_sample_hash_init(ruvo_sample_hash* hash);
void ruvo_sample_hash_update(ruvo_sample_hash* hash, const void* data, size_t size);
uint64_t ruvo_sample_hash_digest(const ruvo_sample_hash* hash);

#endif
