// Where the text is cut: the whole buffer, byte for byte, after each call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "karvelint.h"
#include "support/buffer.hpp"
#include "support/past_the_head.hpp"

namespace {

using karvelint_test::as_text;
using karvelint_test::bytes_of;
using karvelint_test::PastTheHead;
using karvelint_test::show;
using namespace std::string_view_literals;

struct SplitCase {
  std::string_view before;  // the buffer, NULs and bytes past the terminator included
  std::int32_t slots;
  std::int32_t total;
  std::string_view after;
};

// clang-format off
const SplitCase split_cases[] = {
    {"1,2,3"sv, 3, 6, "1\0" "2\0" "3"sv},
    {",,5,,7,"sv, 2, 12, ",,5\0,7\0"sv},
    {"5"sv, 1, 5, "5"sv},
    {"5,"sv, 1, 5, "5\0"sv},
    {"1,2,3,"sv, 3, 6, "1\0" "2\0" "3\0"sv},
    {"-4,+4,9"sv, 3, 9, "-4\0+4\0" "9"sv},
    // tokens made of white space or junk are still tokens
    {" , ,"sv, 2, 0, " \0 \0"sv},
    {"7;8,9 9,;"sv, 3, 16, "7;8\0" "9 9\0;"sv},
    // empty texts and texts of commas only give no token and stay as they are
    {""sv, 0, 0, ""sv},
    {""sv, 4, 0, ""sv},
    {",,,"sv, 0, 0, ",,,"sv},
    {",,,"sv, 3, 0, ",,,"sv},
    // fewer tokens than slots: the missing ones count as 0
    {"1,2"sv, 5, 3, "1\0" "2"sv},
    {",,9,,"sv, 1000, 9, ",,9\0,"sv},
    // more tokens than slots: splitting stops after the last stored token
    {"1,2,3"sv, 2, 3, "1\0" "2\0" "3"sv},
    {"1,,2,,3"sv, 2, 3, "1\0,2\0,3"sv},
    {"5,6"sv, 1, 5, "5\0" "6"sv},
    {"5,6,7"sv, 0, 0, "5,6,7"sv},
    {",,5,6"sv, 0, 0, ",,5,6"sv},
    // the terminating NUL ends the text: nothing after it is read or written
    {"1,2\0,3,4"sv, 4, 3, "1\0" "2\0,3,4"sv},
    {"\0,1,2"sv, 2, 0, "\0,1,2"sv},
    {",\0" "5,"sv, 1, 0, ",\0" "5,"sv},
    {"5\0" "\xAC" "9,\xB1,"sv, 3, 5, "5\0" "\xAC" "9,\xB1,"sv},
    // Bytes 0x80..0xFF are negative where char is signed (x86) and not
    // where it is unsigned (ARM, s390x); those one bit away from ',', NUL
    // or a digit (0xAC, 0x80, 0xB0..0xB9) are none of them, on any CPU.
    {"\xAC" "1,2\xAC,\xAC"sv, 3, 2, "\xAC" "1\0" "2\xAC\0\xAC"sv},
    {"12\xAC" "34,5"sv, 2, 17, "12\xAC" "34\0" "5"sv},
    {"\x80,7\x80,\x80"sv, 3, 7, "\x80\0" "7\x80\0\x80"sv},
    {"\xB1,1\xB9,\xB9" "9,\xB0"sv, 4, 1, "\xB1\0" "1\xB9\0\xB9" "9\0\xB0"sv},
    {"\xFF,\xFF" "1,1\xFF,-\xFF" "1"sv, 4, 1, "\xFF\0\xFF" "1\0" "1\xFF\0-\xFF" "1"sv},
    {"\xA0,\x89" "3,\x8A" "3,\x8D-3"sv, 4, 0, "\xA0\0\x89" "3\0\x8A" "3\0\x8D-3"sv},
    // Bytes one below or above ',' (0x2B '+', 0x2D '-') and NUL (0x01)
    // just before and just after commas and the terminator. A word-wide
    // mask that lets a carry or a borrow leak into the next more
    // significant byte errs on the byte after a match on a little-endian
    // CPU and on the byte before it on a big-endian one: with both here,
    // either fault fails on both.
    {"1-,-2,+3+,4"sv, 4, 6, "1-\0-2\0+3+\0" "4"sv},
    {"\x01,1\x01,\x01\0\x01,5"sv, 3, 1, "\x01\0" "1\x01\0\x01\0\x01,5"sv},
    {"4,-"sv, 2, 4, "4\0-"sv},
    {"-,+"sv, 2, 0, "-\0+"sv},
    {"9\x01"sv, 1, 9, "9\x01"sv},
};
// clang-format on

TEST(Splitting, WholeBufferAfterTheCall) {
  for (const auto& c : split_cases) {
    auto buffer = bytes_of(c.before);
    SCOPED_TRACE(show(buffer) + " slots " + std::to_string(c.slots));
    EXPECT_EQ(Szummaz(as_text(buffer), c.slots), c.total);
    EXPECT_EQ(show(buffer), show(bytes_of(c.after)));
  }
}

// The same cases past the byte-at-a-time head, starting at every offset
// from a 64-byte boundary: the block and word scanners then meet each case's
// bytes at every place in their words and blocks.
TEST(Splitting, WholeBufferPastTheHeadAtEveryOffset) {
  for (const auto& c : split_cases) {
    for (std::size_t offset = 0; offset < PastTheHead::block; ++offset) {
      PastTheHead placed(bytes_of(c.before), offset);
      SCOPED_TRACE(show(bytes_of(c.before)) + " slots " + std::to_string(c.slots) + " offset " +
                   std::to_string(offset));
      EXPECT_EQ(Szummaz(placed.data(), placed.zeros() + c.slots), c.total);
      EXPECT_EQ(show(placed.text()), show(bytes_of(c.after)));
      EXPECT_TRUE(placed.lead_in_split());
    }
  }
}

// A buffer that an earlier call split ends where its first token ended.
TEST(Splitting, SecondCallSeesOnlyTheFirstToken) {
  auto buffer = bytes_of("1,2,3");
  EXPECT_EQ(Szummaz(as_text(buffer), 3), 6);
  const auto split = buffer;
  EXPECT_EQ(Szummaz(as_text(buffer), 3), 1);
  EXPECT_EQ(show(buffer), show(split));
}

TEST(Splitting, NullTextReadsAsEmpty) {
  EXPECT_EQ(Szummaz(nullptr, 0), 0);
  EXPECT_EQ(Szummaz(nullptr, 1), 0);
  EXPECT_EQ(Szummaz(nullptr, 1000), 0);
}

}  // namespace
