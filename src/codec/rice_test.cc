// Rice coding: the code map, the parameter choice, the exact bits of packed
// words, word counts, and unpacking of complete and of truncated word arrays.
#include "codec/rice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ruvo {
namespace {

constexpr uint32_t kSentinel = 0xDEADBEEFu;

// The definition of the cost of parameter k: the sum of (c >> k) + 1 + k.
uint64_t DefinedCost(const std::vector<uint32_t>& codes, uint32_t k) {
  uint64_t cost = 0;
  for (uint32_t c : codes) cost += uint64_t{c >> k} + 1u + k;
  return cost;
}

std::vector<uint32_t> Codes(const std::vector<int32_t>& values) {
  std::vector<uint32_t> codes(values.size());
  MapToRiceCodes(static_cast<uint32_t>(values.size()), values.data(), codes.data());
  return codes;
}

TEST(RiceMapTest, MapsValuesToCodesAndBack) {
  struct Case {
    int32_t value;
    uint32_t code;
  };
  const Case kCases[] = {
      {0, 0},
      {-1, 1},
      {1, 2},
      {-2, 3},
      {2, 4},
      {-3, 5},
      {5, 10},
      {std::numeric_limits<int32_t>::max(), 4294967294u},
      {std::numeric_limits<int32_t>::min(), 4294967295u},
      {std::numeric_limits<int32_t>::min() + 1, 4294967293u},
  };
  for (const Case& c : kCases) {
    uint32_t code = kSentinel;
    EXPECT_EQ(MapToRiceCodes(1, &c.value, &code), 0);
    EXPECT_EQ(code, c.code) << "value " << c.value;
    int32_t value = 12345;
    EXPECT_EQ(MapFromRiceCodes(1, &c.code, &value), 0);
    EXPECT_EQ(value, c.value) << "code " << c.code;
  }
}

// Arrays with their chosen parameter, packed bit count and exact words, and
// the packed sizes at the first few parameters.
struct PackCase {
  const char* name;
  std::vector<int32_t> values;
  bool k_is_chosen;  // false: k is forced to show a bit layout
  uint32_t k;
  uint64_t bits;
  std::vector<uint32_t> words;
  std::vector<uint64_t> costs_from_k0;
};

const PackCase kPackCases[] = {
    // Bits 3, 4, 7, 9, 10 and 11 set.
    {"five small values", {0, -1, 1, -2, 2}, true, 1, 14, {0xE98}, {15, 14, 16}},
    // Code 10 at k = 2 is bits 1,1,0,1,0: the low bits go most significant first.
    {"tie goes to the smallest k", {5}, true, 2, 5, {0xB}, {11, 7, 5, 5, 5, 6}},
    {"32 zero codes fill one word", std::vector<int32_t>(32, 0), true, 0, 32, {0}, {32}},
    {"33 zero codes need two words", std::vector<int32_t>(33, 0), true, 0, 33, {0, 0}, {33}},
    // Codes 29 and 5 at k = 0: a quotient run of five ones from bit 30 of word 0
    // to bit 2 of word 1, its stop bit at bit 3 of word 1.
    {"quotient run straddles words", {-15, -3}, false, 0, 36, {0xDFFFFFFF, 0x7}, {}},
    // Code 12291 = (1 << 13) | 0x1003 at k = 13: one, stop bit, then low bits
    // 12 and 1, 0 stored at bits 2, 13 and 14.
    {"thirteen low bits", {-6146}, false, 13, 15, {0x6005}, {}},
    // Code 100 at k = 0: three full words of ones and four more.
    {"quotient run spans whole words", {50}, false, 0, 101, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xF}, {}},
};

TEST(RicePackTest, ChoosesParameterAndPacksExactWords) {
  for (const PackCase& c : kPackCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> codes = Codes(c.values);
    const uint32_t count = static_cast<uint32_t>(codes.size());
    for (uint32_t k = 0; k < c.costs_from_k0.size(); ++k) {
      std::vector<uint32_t> words(c.words.size() + 8);
      EXPECT_EQ(PackRice(k, codes.data(), count, words.data()), c.costs_from_k0[k]) << "k " << k;
    }
    uint64_t bits = 0;
    const uint32_t k = ChooseRiceParameter(codes.data(), count, &bits);
    if (c.k_is_chosen) EXPECT_EQ(k, c.k);
    EXPECT_EQ(bits, DefinedCost(codes, k));

    std::vector<uint32_t> words(c.words.size() + 1, kSentinel);
    EXPECT_EQ(PackRice(c.k, codes.data(), count, words.data()), c.bits);
    EXPECT_EQ(RiceWordCount(c.bits), c.words.size());
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.end() - 1), c.words);
    EXPECT_EQ(words.back(), kSentinel) << "a word beyond the packed bits was written";

    // Unpacking from exactly the stored words gives the codes back.
    std::vector<uint32_t> unpacked(count + 1, kSentinel);
    bool overrun = true;
    EXPECT_EQ(UnpackRice(c.k, c.words.data(), static_cast<uint32_t>(c.words.size()), count,
                         unpacked.data(), &overrun),
              count);
    EXPECT_FALSE(overrun);
    EXPECT_EQ(std::vector<uint32_t>(unpacked.begin(), unpacked.end() - 1), codes);
    EXPECT_EQ(unpacked.back(), kSentinel);
  }
}

TEST(RicePackTest, LowBitsStraddleWords) {
  // Code 473 = (29 << 4) | 0b1001 at k = 4: 29 ones, the stop bit at bit 29,
  // then low bits 1, 0, 0, 1 at bits 30, 31, 32 and 33.
  const uint32_t code = 473;
  uint32_t words[3] = {kSentinel, kSentinel, kSentinel};
  EXPECT_EQ(PackRice(4, &code, 1, words), 34u);
  EXPECT_EQ(words[0], 0x5FFFFFFFu);
  EXPECT_EQ(words[1], 0x2u);
  EXPECT_EQ(words[2], kSentinel);
  uint32_t back = 0;
  bool overrun = true;
  EXPECT_EQ(UnpackRice(4, words, 2, 1, &back, &overrun), 1u);
  EXPECT_EQ(back, code);
  EXPECT_FALSE(overrun);
}

TEST(RicePackTest, EmptyArrayCostsNothingAndTouchesNoWord) {
  uint64_t bits = 99;
  EXPECT_EQ(ChooseRiceParameter(nullptr, 0, &bits), 0u);
  EXPECT_EQ(bits, 0u);
  uint32_t word = kSentinel;
  EXPECT_EQ(PackRice(0, nullptr, 0, &word), 0u);
  EXPECT_EQ(word, kSentinel);
  bool overrun = true;
  // No words and no codes: nothing is read or written.
  EXPECT_EQ(UnpackRice(3, nullptr, 0, 0, nullptr, &overrun), 0u);
  EXPECT_FALSE(overrun);
}

TEST(RiceWordCountTest, RoundsUpToWholeWords) {
  const struct {
    uint64_t bits;
    uint16_t words;
  } kCases[] = {{0, 0}, {1, 1}, {31, 1}, {32, 1}, {33, 2}, {3200, 100}, {65535, 2048}, {65536, 2048}};
  for (const auto& c : kCases) EXPECT_EQ(RiceWordCount(c.bits), c.words) << c.bits << " bits";
}

TEST(RiceUnpackTest, TruncatedWordsReportOverrunWithoutReadingPastThem) {
  // Heap copies of exactly the given length, so AddressSanitizer sees any read
  // beyond the last word.
  const std::vector<int32_t> values = {7, -300, 12, 0, 4000, -1, 2, 9999, -123456};
  const std::vector<uint32_t> codes = Codes(values);
  const uint32_t count = static_cast<uint32_t>(codes.size());
  uint64_t bits = 0;
  const uint32_t k = ChooseRiceParameter(codes.data(), count, &bits);
  std::vector<uint32_t> words(RiceWordCount(bits));
  PackRice(k, codes.data(), count, words.data());
  ASSERT_GE(words.size(), 2u);
  for (size_t kept = 0; kept < words.size(); ++kept) {
    std::vector<uint32_t> truncated(words.begin(), words.begin() + kept);
    std::vector<uint32_t> out(count);
    bool overrun = false;
    EXPECT_EQ(UnpackRice(k, truncated.empty() ? nullptr : truncated.data(),
                         static_cast<uint32_t>(kept), count, out.data(), &overrun),
              count);
    EXPECT_TRUE(overrun) << kept << " of " << words.size() << " words";
    // The values straight from the words: the same codes, mapped.
    std::vector<int32_t> values_out(count), mapped(count);
    overrun = false;
    UnpackRiceValues(k, truncated.empty() ? nullptr : truncated.data(),
                     static_cast<uint32_t>(kept), count, values_out.data(), &overrun);
    EXPECT_TRUE(overrun);
    MapFromRiceCodes(count, out.data(), mapped.data());
    EXPECT_EQ(values_out, mapped) << kept << " of " << words.size() << " words";
  }
  // With no words at all the missing bits read as zero: every code is 0.
  std::vector<uint32_t> out(count, kSentinel);
  bool overrun = false;
  UnpackRice(k, nullptr, 0, count, out.data(), &overrun);
  EXPECT_TRUE(overrun);
  EXPECT_EQ(out, std::vector<uint32_t>(count, 0));
}

TEST(RiceUnpackTest, EndlessQuotientRunEndsAtTheLastWord) {
  const std::vector<uint32_t> ones(3, 0xFFFFFFFFu);
  uint32_t code = kSentinel;
  bool overrun = false;
  EXPECT_EQ(UnpackRice(0, ones.data(), 3, 1, &code, &overrun), 1u);
  EXPECT_TRUE(overrun);
  EXPECT_EQ(code, 96u);  // the run counted up to the end, then zeros
}

TEST(RiceUnpackTest, ParameterBeyondTheLimitIsReportedNotDecoded) {
  const uint32_t word = 0x12345678u;
  uint32_t codes[2] = {kSentinel, kSentinel};
  bool overrun = false;
  EXPECT_EQ(UnpackRice(20, &word, 1, 2, codes, &overrun), 2u);
  EXPECT_TRUE(overrun);
}

// Random arrays of every size and magnitude through the whole chain: the
// chosen parameter is the cheapest of all 20 by the cost definition, packing
// writes exactly that many bits, and unpacking gives every value back.
TEST(RiceRoundTripTest, RandomArraysComeBackExactly) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (int iteration = 0; iteration < 300; ++iteration) {
    const uint32_t count = iteration < 10 ? static_cast<uint32_t>(iteration) : rng() % 2049;
    const uint32_t magnitude_bits = rng() % 32;
    std::vector<int32_t> values(count);
    for (int32_t& v : values) {
      const uint32_t r = rng();
      if (r % 97 == 0) {
        v = r % 2 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
      } else {
        const int64_t span = int64_t{1} << magnitude_bits;
        v = static_cast<int32_t>(static_cast<int64_t>(rng() % static_cast<uint64_t>(span)) - span / 2);
      }
    }
    const std::vector<uint32_t> codes = Codes(values);

    uint32_t best_k = 0;
    for (uint32_t k = 1; k <= 19; ++k) {
      if (DefinedCost(codes, k) < DefinedCost(codes, best_k)) best_k = k;
    }
    uint64_t bits = 0;
    const uint32_t k = ChooseRiceParameter(codes.data(), count, &bits);
    ASSERT_EQ(k, best_k) << "count " << count;
    ASSERT_EQ(bits, DefinedCost(codes, k));

    const size_t word_count = static_cast<size_t>((bits + 31) / 32);
    std::vector<uint32_t> words(word_count + 1, kSentinel);
    ASSERT_EQ(PackRice(k, codes.data(), count, words.data()), bits);
    ASSERT_EQ(words[word_count], kSentinel);
    if (bits % 32 != 0) ASSERT_EQ(words[word_count - 1] >> (bits % 32), 0u) << "unused bits set";

    words.pop_back();
    std::vector<uint32_t> unpacked(count);
    bool overrun = true;
    ASSERT_EQ(UnpackRice(k, words.data(), static_cast<uint32_t>(word_count), count,
                         unpacked.data(), &overrun),
              count);
    ASSERT_FALSE(overrun);
    std::vector<int32_t> back(count);
    MapFromRiceCodes(count, unpacked.data(), back.data());
    ASSERT_EQ(back, values) << "count " << count << ", k " << k;
    std::vector<int32_t> direct(count);
    overrun = true;
    ASSERT_EQ(UnpackRiceValues(k, words.data(), static_cast<uint32_t>(word_count), count,
                               direct.data(), &overrun),
              count);
    ASSERT_FALSE(overrun);
    ASSERT_EQ(direct, values) << "values unpacked directly, count " << count << ", k " << k;
  }
}

// The search encoder's cost of an array of values, from any first guess of
// the parameter: the bits and the parameter that mapping and
// ChooseRiceParameter give, whether the optimum lies below, at or above the
// guess, or at either end of the range.
TEST(CheapestRiceBitsTest, AgreesWithTheChosenParameterFromAnyGuess) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const uint32_t kGuesses[] = {0, 1, 3, 8, 15, 16, 19, 40};
  for (int iteration = 0; iteration < 200; ++iteration) {
    const uint32_t count = iteration < 4 ? static_cast<uint32_t>(iteration) : 1 + rng() % 2048;
    // Magnitudes from all zeros (parameter 0) to full 32-bit codes (parameter 19).
    const uint32_t magnitude_bits = static_cast<uint32_t>(iteration) % 33;
    std::vector<int32_t> values(count);
    for (int32_t& v : values) {
      const uint64_t span = uint64_t{1} << magnitude_bits;
      v = static_cast<int32_t>(static_cast<uint32_t>(rng() % span));
    }
    const std::vector<uint32_t> codes = Codes(values);
    uint64_t chosen_bits = 0;
    const uint32_t chosen_k = ChooseRiceParameter(codes.data(), count, &chosen_bits);
    for (const uint32_t guess : kGuesses) {
      uint32_t k = guess;
      ASSERT_EQ(CheapestRiceBits(values.data(), count, &k), chosen_bits)
          << "count " << count << ", magnitude bits " << magnitude_bits << ", guess " << guess;
      ASSERT_EQ(k, chosen_k) << "guess " << guess;
    }
  }
}

}  // namespace
}  // namespace ruvo
