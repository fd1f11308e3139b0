// The decoder object gives each tag item by its index in constant time: a
// tag of hundreds of thousands of items is listed in one pass, and the
// trailer's mark is left out wherever it stands. (tag_listing.cmake runs this
// under a tight time limit: a walk from the list's head for every index
// would take hours here.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ruvo/ruvo.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

void Put32(std::vector<uint8_t>* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutItem(std::vector<uint8_t>* block, const std::string& key, const std::string& value) {
  Put32(block, static_cast<uint32_t>(value.size()));
  Put32(block, 0);
  block->insert(block->end(), key.begin(), key.end());
  block->push_back(0);
  block->insert(block->end(), value.begin(), value.end());
}

TEST(TagListingTest, EveryItemIsFoundAtOnceByItsIndex) {
  constexpr uint32_t kItems = 300000;
  std::vector<uint8_t> items;
  for (uint32_t i = 0; i < kItems; ++i) {
    // The trailer's mark in the middle, as a hostile stream may put it.
    if (i == kItems / 2) PutItem(&items, RUVO_TRAILER_MARK_KEY, "1");
    PutItem(&items, "k", i % 1000 == 0 ? std::to_string(i) : "");
  }
  std::vector<uint8_t> block = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
  Put32(&block, 2000);
  Put32(&block, static_cast<uint32_t>(items.size()));
  Put32(&block, kItems + 1);
  Put32(&block, 0);
  block.resize(32, 0);
  block.insert(block.end(), items.begin(), items.end());

  std::vector<uint8_t> stream = ReadFileBytes(GoldenDir() + "/speech_8k_mono.ruvo");
  stream.resize(15);  // the magic and the header's fields
  for (uint8_t byte : {0xFF, 0x00, 0x55, 0xAA}) stream.push_back(byte);
  Put32(&stream, static_cast<uint32_t>(block.size()));
  stream.insert(stream.end(), block.begin(), block.end());

  ruvo_source* source = ruvo_source_memory(stream.data(), stream.size());
  ruvo_decoder* decoder = nullptr;
  ASSERT_EQ(ruvo_decoder_create(source, &decoder), RUVO_RESULT_OK);
  ASSERT_EQ(ruvo_decoder_tag_count(decoder), kItems);
  for (uint32_t i = 0; i < kItems; ++i) {
    ruvo_tag_item item;
    std::memset(&item, 0, sizeof(item));
    item.struct_size = sizeof(item);
    ASSERT_EQ(ruvo_decoder_tag(decoder, i, &item), RUVO_RESULT_OK) << i;
    ASSERT_EQ(std::string(item.key, item.key_length), "k") << i;
    const std::string value(reinterpret_cast<const char*>(item.value), item.value_length);
    ASSERT_EQ(value, i % 1000 == 0 ? std::to_string(i) : "") << i;
  }
  ruvo_tag_item past;
  std::memset(&past, 0, sizeof(past));
  past.struct_size = sizeof(past);
  EXPECT_EQ(ruvo_decoder_tag(decoder, kItems, &past), RUVO_ERROR_INVALID_ARGUMENT);
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
}

}  // namespace
}  // namespace ruvo_test
