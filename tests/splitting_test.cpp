// Where the text is cut: the whole buffer, byte for byte, after each call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "karvelint.h"
#include "support/buffer.hpp"

namespace {

using karvelint_test::as_text;
using karvelint_test::bytes_of;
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
