// How the slots add up: wrapping 32-bit arithmetic, unfilled slots as 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "karvelint.h"
#include "support/buffer.hpp"
#if defined(KARVELINT_TEST_MAPPED_ARRAY_NEW)
#  include "support/mapped_array_new.hpp"
#endif

namespace {

using karvelint_test::as_text;
using karvelint_test::bytes_of;

struct TotalCase {
  std::string_view text;
  std::int32_t slots;
  std::int32_t total;
};

// clang-format off
const TotalCase wrap_cases[] = {
    {"2147483647,1", 2, INT32_MIN},
    {"-2147483648,-1", 2, INT32_MAX},
    {"2147483647,2147483647,2", 3, 0},
    {"2147483647,2147483647,2147483647,2147483647", 4, -4},
    {"-2147483648,-2147483648", 2, 0},
    {"99999999999,99999999999", 2, -2},
    {"-99999999999,1,-1", 3, INT32_MIN},
    {"4,8,15", 3, 27},
};
// clang-format on

TEST(Total, WrapsModuloTwoToThe32) {
  for (const auto& c : wrap_cases) {
    SCOPED_TRACE(std::string(c.text));
    auto buffer = bytes_of(c.text);
    EXPECT_EQ(Szummaz(as_text(buffer), c.slots), c.total);
  }
}

TEST(Total, ManyTokensWrapRepeatedly) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "2147483647,";
  auto buffer = bytes_of(text);
  // 10000 * (2^31 - 1) mod 2^32 = -10000 + 2^31 * 10000 mod 2^32 = -10000.
  EXPECT_EQ(Szummaz(as_text(buffer), 10000), -10000);
}

// Unfilled slots must not pick up what the heap held before: fill freed
// blocks of the same size with a pattern so that a store which read them
// would show it.
TEST(Total, UnfilledSlotsCountAsZeroOnDirtyHeap) {
  for (const std::int32_t slots : {1, 2, 16, 1000, 100000}) {
    SCOPED_TRACE(slots);
    for (int round = 0; round < 4; ++round) {
      {
        std::unique_ptr<std::int32_t[]> dirty(new std::int32_t[static_cast<std::size_t>(slots)]);
        std::memset(dirty.get(), 0x5A, static_cast<std::size_t>(slots) * sizeof(std::int32_t));
        auto sink = dirty.get();
        __asm__ __volatile__("" : : "r"(sink) : "memory");
      }
      auto buffer = bytes_of("3,,4");
      EXPECT_EQ(Szummaz(as_text(buffer), slots), slots == 1 ? 3 : 7);
      auto empty = bytes_of("");
      EXPECT_EQ(Szummaz(as_text(empty), slots), 0);
    }
  }
}

// A huge slot count with one token stays exact, and the store is touched
// only where the token lands: of the 400 MB the call takes, one page.
TEST(Total, HugeSlotCountWithOneToken) {
  constexpr std::int32_t slots = 100000000;
  auto buffer = bytes_of("7");
#if defined(KARVELINT_TEST_MAPPED_ARRAY_NEW)
  // The store comes from a region mapped for it alone, whose pages are
  // counted when the library frees it: a library that cleared or read every
  // slot would leave all of them resident.
  karvelint_test::MappedArrayNews mapped;
  if (mapped.in_effect()) {
    EXPECT_EQ(Szummaz(as_text(buffer), slots), 7);
    const karvelint_test::MappedRegions seen = mapped.seen();
    ASSERT_EQ(seen.allocated, 1) << "the library's operator new[] did not reach the mapped one";
    EXPECT_EQ(seen.last_size, static_cast<std::size_t>(slots) * sizeof(std::int32_t));
    ASSERT_EQ(seen.freed, 1) << "the library did not free its store";
    EXPECT_EQ(seen.last_resident, 1U) << "resident pages of the store's " << seen.last_pages;
    EXPECT_TRUE(seen.last_first_resident) << "slot 0, where the token lands, was never written";
    return;
  }
  EXPECT_EQ(Szummaz(as_text(buffer), slots), 7);
  GTEST_SKIP() << "a tool running this test replaces operator new[] (Valgrind does), so only "
                  "the total was checked, not the store's pages";
#else
  // Here the library's array new cannot be replaced by a mapped one (a
  // Windows DLL imports it from the C++ runtime), so this proves only that
  // the store of 100 million slots is taken and that the total stays exact
  // with every slot but one unfilled; which pages the call touched is
  // observed on Linux.
  EXPECT_EQ(Szummaz(as_text(buffer), slots), 7);
#endif
}

}  // namespace
