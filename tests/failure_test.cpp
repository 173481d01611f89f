// Slot counts the store cannot be taken for: std::bad_alloc, text untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "karvelint.h"
#include "support/buffer.hpp"

namespace {

using karvelint_test::as_text;
using karvelint_test::bytes_of;
using karvelint_test::show;

TEST(Failure, NegativeSlotCountThrowsBadAllocAndLeavesTheText) {
  for (const std::int32_t slots : {-1, -2, -1000, INT32_MIN}) {
    SCOPED_TRACE(slots);
    auto buffer = bytes_of(",1,2,3,");
    const auto before = buffer;
    EXPECT_THROW(Szummaz(as_text(buffer), slots), std::bad_alloc);
    EXPECT_EQ(show(buffer), show(before));
  }
}

TEST(Failure, NegativeSlotCountThrowsEvenForNullText) {
  EXPECT_THROW(Szummaz(nullptr, -1), std::bad_alloc);
}

// Where size_t is 32 bits, 2^30 slots and more overflow the byte size.
TEST(Failure, SlotCountBeyondTheAddressSpaceThrows) {
  if (sizeof(void*) > 4) GTEST_SKIP() << "every int32 slot count is expressible here";
  for (const std::int32_t slots : {1 << 30, (1 << 30) + 1, INT32_MAX}) {
    SCOPED_TRACE(slots);
    auto buffer = bytes_of("1,2,3");
    const auto before = buffer;
    EXPECT_THROW(Szummaz(as_text(buffer), slots), std::bad_alloc);
    EXPECT_EQ(show(buffer), show(before));
  }
}

}  // namespace
