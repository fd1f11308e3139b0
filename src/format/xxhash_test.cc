// Both hashes give the published values, whatever pieces the bytes come in.
#include "format/xxhash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruvo {
namespace {

// Byte i is i * step + start cut to 8 bits: step 7 and start 3 give 3, 10, 17, ..., 255, then 6 at
// i = 37.
std::vector<uint8_t> Pattern(size_t size, unsigned step, unsigned start) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * step + start);
  return bytes;
}

TEST(XxhashTest, PublishedValuesInAnyPieces) {
  const struct {
    std::vector<uint8_t> bytes;
    uint32_t h32;
    uint64_t h64;
  } cases[] = {
      {{}, 0x02cc5d05u, 0xef46db3751d8e999ull},
      {{'a'}, 0x550d7456u, 0xd24ec4f1a98c6e5bull},
      {{'a', 'b', 'c'}, 0x32d153ffu, 0x44bc2cf5ad770999ull},
      // Past one stripe of each, with a tail of every kind.
      {Pattern(100, 7, 3), 0x73091a4du, 0xa61f8d4c170fe531ull},
      {Pattern(100003, 131, 17), 0x648aa670u, 0x21ffd9d93e9d5c56ull},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HashXxh32(c.bytes.data(), c.bytes.size()), c.h32) << c.bytes.size();
    EXPECT_EQ(HashXxh64(c.bytes.data(), c.bytes.size()), c.h64) << c.bytes.size();
    // Piece sizes fall below, across and above the 16-byte stripe of Xxh32 and the 32-byte stripe
    // of Xxh64, so held-back bytes get joined in every way; the empty case feeds nothing at all.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{15}, size_t{33}, size_t{4096}}) {
      Xxh32 h32;
      Xxh64 h64;
      for (size_t at = 0; at < c.bytes.size(); at += piece) {
        // The last piece takes what is left: 100 bytes in pieces of 33 go in as 33, 33, 33 and 1.
        const size_t take = c.bytes.size() - at < piece ? c.bytes.size() - at : piece;
        h32.Update(c.bytes.data() + at, take);
        h64.Update(c.bytes.data() + at, take);
      }
      EXPECT_EQ(h32.Digest(), c.h32) << c.bytes.size() << " in pieces of " << piece;
      EXPECT_EQ(h64.Digest(), c.h64) << c.bytes.size() << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace ruvo
