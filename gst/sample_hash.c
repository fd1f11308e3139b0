/* xxHash64, the published function, seed 0, fed in pieces. */
#include "sample_hash.h"

#include <string.h>

#define P1 0x9E3779B185EBCA87ull
#define P2 0xC2B2AE3D27D4EB4Full
#define P3 0x165667B19E3779F9ull
#define P4 0x85EBCA77C2B2AE63ull
#define P5 0x27D4EB2F165667C5ull

static uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

/* Little-endian loads; memcpy becomes one load on little-endian hosts. */
static uint64_t load64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

static uint32_t load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

static uint64_t round64(uint64_t acc, uint64_t input) { return rotl64(acc + input * P2, 31) * P1; }

static uint64_t merge64(uint64_t h, uint64_t lane) { return (h ^ round64(0, lane)) * P1 + P4; }

/* Folds count whole 32-byte stripes, eight bytes per lane, into local copies of the lanes that are
   stored back once at the end; p must hold 32 * count bytes. */
static void stripes(ruvo_sample_hash* hash, const uint8_t* p, size_t count) {
  uint64_t v0 = hash->lanes[0], v1 = hash->lanes[1], v2 = hash->lanes[2], v3 = hash->lanes[3];
  for (; count > 0; --count, p += 32) {
    v0 = round64(v0, load64(p));
    v1 = round64(v1, load64(p + 8));
    v2 = round64(v2, load64(p + 16));
    v3 = round64(v3, load64(p + 24));
  }
  hash->lanes[0] = v0;
  hash->lanes[1] = v1;
  hash->lanes[2] = v2;
  hash->lanes[3] = v3;
}

/* The memset also zeroes pending, pending_size and total, so this must run before the first
   update. */
void ruvo_sample_hash_init(ruvo_sample_hash* hash) {
  memset(hash, 0, sizeof *hash);
  hash->lanes[0] = P1 + P2;
  hash->lanes[1] = P2;
  hash->lanes[2] = 0;
  hash->lanes[3] = 0 - P1;
}

/* Only whole 32-byte stripes reach the lanes, and the rest waits in pending, which holds under 32
   bytes after every call. Example: updates of 20 then 50 bytes first leave 20 pending; the second
   call tops pending up with 12 bytes, hashes it and one more stripe, and keeps 6, with total 70. */
void ruvo_sample_hash_update(ruvo_sample_hash* hash, const void* data, size_t size) {
  const uint8_t* p = data;
  hash->total += size;
  /* Complete the waiting stripe first so the bytes keep their order across calls. */
  if (hash->pending_size > 0) {
    size_t take = 32 - hash->pending_size;
    if (take > size) take = size;
    memcpy(hash->pending + hash->pending_size, p, take);
    hash->pending_size += take;
    p += take;
    size -= take;
    if (hash->pending_size < 32) return;
    stripes(hash, hash->pending, 1);
    hash->pending_size = 0;
  }
  stripes(hash, p, size / 32);
  p += size / 32 * 32;
  size %= 32;
  memcpy(hash->pending, p, size);
  hash->pending_size = size;
}

/* Takes the state as const, so a digest in mid-stream does not end the hashing and updates may
   follow. */
uint64_t ruvo_sample_hash_digest(const ruvo_sample_hash* hash) {
  uint64_t h;
  /* Under 32 bytes no stripe reached the lanes, and every byte is still in pending. */
  if (hash->total >= 32) {
    const uint64_t* v = hash->lanes;
    h = rotl64(v[0], 1) + rotl64(v[1], 7) + rotl64(v[2], 12) + rotl64(v[3], 18);
    for (int i = 0; i < 4; ++i) h = merge64(h, v[i]);
  } else {
    h = P5;
  }
  h += hash->total;
  const uint8_t* p = hash->pending;
  size_t size = hash->pending_size;
  /* With 6 pending bytes there is no 8-byte step, one 4-byte step and two single bytes. */
  for (; size >= 8; p += 8, size -= 8) h = rotl64(h ^ round64(0, load64(p)), 27) * P1 + P4;
  if (size >= 4) {
    h = rotl64(h ^ ((uint64_t)load32(p) * P1), 23) * P2 + P3;
    p += 4;
    size -= 4;
  }
  for (; size > 0; ++p, --size) h = rotl64(h ^ (*p * P5), 11) * P1;
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  h ^= h >> 32;
  return h;
}
