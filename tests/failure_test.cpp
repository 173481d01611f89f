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

// Where pointers are 32 bits, a store of 2^29 - 1 slots or more would
// reach PTRDIFF_MAX bytes, about the most array new accepts, and 2^30 or more would
// overflow the byte size itself: refused as a length, whatever memory there
// is. (Allocation, LargestCountsAreRequestedAndNoLarger pins the boundary.)
TEST(Failure, SlotCountBeyondTheAddressSpaceThrows) {
  if (sizeof(void*) > 4) GTEST_SKIP() << "every int32 slot count is expressible here";
  for (const std::int32_t slots :
       {(1 << 29) - 1, 1 << 29, (1 << 29) + 1, 1 << 30, (1 << 30) + 1, INT32_MAX}) {
    SCOPED_TRACE(slots);
    auto buffer = bytes_of("1,2,3");
    const auto before = buffer;
    EXPECT_THROW(Szummaz(as_text(buffer), slots), std::bad_array_new_length);
    EXPECT_EQ(show(buffer), show(before));
  }
}

}  // namespace
