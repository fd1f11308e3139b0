// The copy-in and copy-out of structs that carry their own size, on a struct
// that has grown since its first layout: an older program's shorter struct is
// read and written only to its size, a newer program's longer one only to the
// size this library knows.
#include "api/sized_struct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace ruvo {

// A struct whose first layout ended at `first`; `added` and `also_added` came
// later.
struct GrowingStruct {
  size_t struct_size;
  int32_t first;
  int32_t added;
  uint64_t also_added;
};

template <>
struct SizedStructBaseline<GrowingStruct> {
  static constexpr size_t kSize = offsetof(GrowingStruct, first) + sizeof(int32_t);
};

namespace {

constexpr unsigned char kCanary = 0xA5;

// A caller's struct of `size` bytes followed by canary bytes, as an older
// (shorter) or a newer (longer) program lays it out.
struct CallerMemory {
  explicit CallerMemory(size_t size) {
    std::memset(bytes, kCanary, sizeof bytes);
    std::memcpy(bytes, &size, sizeof size);
  }
  GrowingStruct* as_struct() { return reinterpret_cast<GrowingStruct*>(bytes); }
  bool CanaryIntactFrom(size_t offset) const {
    for (size_t i = offset; i < sizeof bytes; ++i) {
      if (bytes[i] != kCanary) return false;
    }
    return true;
  }
  alignas(16) unsigned char bytes[64];
};

struct SizeCase {
  const char* name;
  size_t caller_size;
  bool accepted;
};

const SizeCase kSizes[] = {
    {"zero", 0, false},
    {"below the first layout", SizedStructBaseline<GrowingStruct>::kSize - 1, false},
    {"the first layout (an older program)", SizedStructBaseline<GrowingStruct>::kSize, true},
    {"up to the middle of a later member", offsetof(GrowingStruct, also_added) + 4, true},
    {"this library's layout", sizeof(GrowingStruct), true},
    {"a newer program's longer layout", sizeof(GrowingStruct) + 16, true},
};

// The bytes of the caller's struct that this library knows about.
size_t KnownBytes(size_t caller_size) {
  return caller_size < sizeof(GrowingStruct) ? caller_size : sizeof(GrowingStruct);
}

TEST(SizedStructTest, OptionsAreReadOnlyUpToTheCallersSize) {
  for (const SizeCase& c : kSizes) {
    CallerMemory caller(c.caller_size);
    caller.as_struct()->first = 7;
    GrowingStruct read;
    ASSERT_EQ(ReadSizedOptions(caller.as_struct(), &read), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(read.first, 0) << c.name;
      continue;
    }
    EXPECT_EQ(read.first, 7) << c.name;
    // The caller's bytes up to its size, and past it the defaults (zero):
    // never the canary that lies behind a shorter struct.
    GrowingStruct expected{};
    std::memcpy(&expected, caller.bytes, KnownBytes(c.caller_size));
    EXPECT_EQ(std::memcmp(&read.first, &expected.first, sizeof read - sizeof(size_t)), 0) << c.name;
  }
  CallerMemory older(SizedStructBaseline<GrowingStruct>::kSize);
  GrowingStruct read;
  ASSERT_TRUE(ReadSizedOptions(older.as_struct(), &read));
  EXPECT_EQ(read.added, 0);
  EXPECT_EQ(read.also_added, 0u);
}

TEST(SizedStructTest, NullOptionsAreTheDefaults) {
  GrowingStruct read;
  read.first = 3;
  ASSERT_TRUE(ReadSizedOptions<GrowingStruct>(nullptr, &read));
  EXPECT_EQ(read.struct_size, sizeof(GrowingStruct));
  EXPECT_EQ(read.first, 0);
  EXPECT_EQ(read.also_added, 0u);
}

TEST(SizedStructTest, FilledStructsAreWrittenOnlyUpToTheCallersSize) {
  for (const SizeCase& c : kSizes) {
    CallerMemory caller(c.caller_size);
    SizedOut<GrowingStruct> out(caller.as_struct());
    ASSERT_EQ(out.Accepted(true), c.accepted) << c.name;
    if (!c.accepted) continue;
    out->first = 0x11111111;
    out->added = 0x22222222;
    out->also_added = 0x3333333333333333u;
    out.CopyOut();
    GrowingStruct all = out.value();
    all.struct_size = c.caller_size;  // struct_size stays the caller's
    EXPECT_EQ(std::memcmp(caller.bytes, &all, KnownBytes(c.caller_size)), 0) << c.name;
    EXPECT_TRUE(caller.CanaryIntactFrom(KnownBytes(c.caller_size))) << c.name;
  }
}

TEST(SizedStructTest, NullStructToFillIsRefusedOnlyWhenRequired) {
  SizedOut<GrowingStruct> out(nullptr);
  EXPECT_FALSE(out.Accepted(true));
  EXPECT_TRUE(out.Accepted(false));
  out->first = 1;
  out.CopyOut();  // nothing to write to
}

}  // namespace
}  // namespace ruvo
