// How one token becomes a value: white space, sign, digits, saturation.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "karvelint.h"
#include "support/buffer.hpp"
#include "support/past_the_head.hpp"

namespace {

using karvelint_test::as_text;
using karvelint_test::bytes_of;
using karvelint_test::PastTheHead;
using karvelint_test::show;

struct ConversionCase {
  std::string_view token;
  std::int32_t value;
};

constexpr std::int32_t max32 = INT32_MAX;
constexpr std::int32_t min32 = INT32_MIN;

using namespace std::string_view_literals;

// clang-format off
const ConversionCase conversion_cases[] = {
    // plain numbers and signs
    {"0", 0}, {"7", 7}, {"+7", 7}, {"-7", -7}, {"+0", 0}, {"-0", 0},
    {"1234567890", 1234567890}, {"-1234567890", -1234567890},
    // leading white space: exactly the six ASCII bytes
    {" 12 ", 12}, {"\t7", 7}, {"\n\v\f\r 5", 5}, {" \t-3", -3},
    {"\xA0" "5", 0}, {"\x85" "5", 0}, {"\x1C" "5", 0}, {"\x1F" "5", 0}, {"\x08" "5", 0},
    {"\x0E" "5", 0}, {"\x01" "5", 0},
    // the number ends at the first non-digit; commas are the only separator
    {"7;8", 7}, {"1 2", 1}, {"12-3", 12}, {"5\xFF", 5}, {"3.9", 3}, {"1e3", 1},
    {"0x1F", 0}, {"010", 10}, {"+12abc", 12}, {"9\t9", 9},
    // no digit gives 0
    {"abc", 0}, {"+", 0}, {"-", 0}, {"+-5", 0}, {"-+5", 0}, {"++1", 0}, {"--1", 0},
    {"- 5", 0}, {"+ 5", 0}, {" ", 0}, {"\t\r\n", 0}, {";", 0}, {"\xD9\xA3", 0},
    // the top boundary
    {"2147483646", 2147483646}, {"2147483647", max32}, {"2147483648", max32},
    {"+2147483648", max32}, {"2147483650", max32}, {"4294967295", max32},
    {"4294967296", max32}, {"4294967297", max32}, {"99999999999", max32},
    {"18446744073709551617", max32}, {"9999999999999999999999999999", max32},
    // the bottom boundary: -2147483648 is exact
    {"-2147483647", -2147483647}, {"-2147483648", min32}, {"-2147483649", min32},
    {"-4294967296", min32}, {"-4294967297", min32}, {"-99999999999", min32},
    {"-18446744073709551616", min32},
    // leading zeros are ordinary zeros and do not count towards saturation
    {"0000000000002147483647", max32}, {"0000000000002147483646", 2147483646},
    {"-00000000000000002147483648", min32}, {"-0000000000000000002147483647", -2147483647},
    {"00000000000000000000000000001", 1}, {"0000000000000000000000000000", 0},
    {"000000000002147483648", max32}, {"0000000000010000000000", max32},
    // Bytes 0x80..0xFF are negative where char is signed (x86) and not where
    // it is unsigned (ARM, s390x). Those that differ from white space, a
    // sign, a digit or NUL only in the high bit are none of them: not
    // skipped, not read as a sign, and they end the digits.
    {"\x89" "5", 0}, {"\x8A" "5", 0}, {"\x8D" "5", 0}, {"\x80" "5", 0}, {" \xA0" "5", 0},
    {"\xAB" "5", 0}, {"\xAD" "5", 0}, {"-\xB5", 0}, {"+\xB0" "1", 0}, {"\xB1\xB2\xB3", 0},
    {"7\x80", 7}, {"9\xAC" "1", 9}, {"4\xFF" "9", 4}, {"123\xB9\xB9", 123}, {"-8\xC0", -8},
    {"12345678\xB9", 12345678}, {"-123456789\xB0" "1", -123456789}, {"1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9", 1},
    {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF" "1", 0}, {"2147483648\x80", max32}, {"-2147483649\xFF", min32},
    // The bytes next to the digits, ':' and '/', and to the signs, end the
    // number or are junk: a range test that is off by one lets them in.
    {"7:", 7}, {"9:9", 9}, {"/5", 0}, {"5/", 5}, {"5-", 5}, {"5+", 5}, {"*5", 0},
};
// clang-format on

std::int32_t convert_alone(std::string_view token) {
  auto buffer = bytes_of(token);
  return Szummaz(as_text(buffer), 1);
}

TEST(Conversion, TokenValues) {
  for (const auto& c : conversion_cases) {
    SCOPED_TRACE(show(bytes_of(c.token)));
    EXPECT_EQ(convert_alone(c.token), c.value);
  }
}

// The same tokens behind a comma and before one, so that the number's end
// is a separator rather than the terminator.
TEST(Conversion, TokenValuesBetweenCommas) {
  for (const auto& c : conversion_cases) {
    std::string text = ",";
    text.append(c.token);
    text.append(",1");
    SCOPED_TRACE(show(bytes_of(text)));
    auto buffer = bytes_of(text);
    const auto expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.value) + 1u);
    EXPECT_EQ(Szummaz(as_text(buffer), 2), expected);
  }
}

// The same tokens past the byte-at-a-time head, starting at every offset
// from a 64-byte boundary, once ending at a comma and once at the NUL: the
// block and word scanners then meet each token's bytes at every place in
// their words and blocks, tokens that straddle two words included.
TEST(Conversion, TokenValuesPastTheHeadAtEveryOffset) {
  for (const auto& c : conversion_cases) {
    for (const bool last : {false, true}) {
      std::string text(c.token);
      if (!last) text.append(",1");
      const std::int32_t tokens = last ? 1 : 2;
      const auto expected =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(c.value) + (last ? 0u : 1u));
      for (std::size_t offset = 0; offset < PastTheHead::block; ++offset) {
        PastTheHead placed(bytes_of(text), offset);
        SCOPED_TRACE(show(bytes_of(text)) + " offset " + std::to_string(offset));
        EXPECT_EQ(Szummaz(placed.data(), placed.zeros() + tokens), expected);
      }
    }
  }
}

// The same tokens behind three blocks of tokens that no plain-number
// converter takes (white space, signs, junk, leading zeros, empty fields),
// starting at every offset from a block boundary: a token that crosses
// into the next block is then finished there from what the block before
// it learnt of it, whichever of its white space, sign, leading zeros,
// digits or junk the boundary falls in, its comma the next block's first
// byte included.
TEST(Conversion, TokenValuesAfterMixedTokensAtEveryOffset) {
  // Four bytes a field, tokens -7, 8, 0 (and two empty fields) and 0:
  // 48 fields make three blocks, 48 tokens and a total of 12.
  constexpr std::string_view fields[] = {" -7,", "+08,", "x,,,", "0 9,"};
  std::string lead;
  for (std::size_t k = 0; k < 48; ++k) lead.append(fields[k % 4]);
  constexpr std::int32_t lead_tokens = 48;
  constexpr std::uint32_t lead_total = 12;
  ASSERT_EQ(lead.size() % PastTheHead::block, 0u);
  for (const auto& c : conversion_cases) {
    std::string text = lead;
    text.append(c.token);
    text.append(",1");
    const auto expected =
        static_cast<std::int32_t>(lead_total + static_cast<std::uint32_t>(c.value) + 1u);
    for (std::size_t offset = 0; offset < PastTheHead::block; ++offset) {
      PastTheHead placed(bytes_of(text), offset);
      SCOPED_TRACE(show(bytes_of(c.token)) + " offset " + std::to_string(offset));
      EXPECT_EQ(Szummaz(placed.data(), placed.zeros() + lead_tokens + 2), expected);
    }
  }
}

// Tokens whose white space, leading zeros or digits run over a whole block
// and more, after a long stretch of plain tokens and before short tokens of
// every form, starting at every offset from a block boundary: a converter
// that finds a run's end by carrying through the bytes of several blocks at
// once must carry through a block that lies inside the run, not only out of
// the block the run starts in. The stretch is longer than the block walk
// goes before the vector scanners try to convert many blocks at a time
// again, so that they meet the long token in that mode.
TEST(Conversion, RunsOverAWholeBlockAtEveryOffset) {
  std::string lead;
  constexpr std::int32_t lead_tokens = 500;
  for (std::int32_t k = 0; k < lead_tokens; ++k) lead.append("12345678,");
  constexpr std::uint32_t lead_total = 500u * 12345678u;
  // After the long token: tokens 1, -2, 3, 0 (junk) and 4, then 40 of 5,
  // so that slots are left for the tokens after the long one's pair.
  std::string trail = ",1, -2,+03,x,\t4";
  for (std::size_t k = 0; k < 40; ++k) trail.append(",5");
  constexpr std::int32_t trail_tokens = 45;
  constexpr std::uint32_t trail_total = 6 + 40 * 5;
  const auto spaces = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(i % 3 == 0 ? '\t' : ' ');
    return s;
  };
  for (const std::size_t run : {63u, 64u, 65u, 100u, 127u, 128u, 129u}) {
    const std::string zeros(run, '0');
    struct LongToken {
      std::string token;
      std::int32_t value;
    };
    const LongToken long_tokens[] = {
        {spaces(run) + "-42", -42},
        {"+" + zeros + "7", 7},
        {"-" + zeros + "2147483648", min32},
        {" " + zeros, 0},
        {"1" + zeros, max32},
        {spaces(run) + "-" + std::string(run, '9'), min32},
        {"\t-" + zeros + "19", -19},
    };
    for (const auto& c : long_tokens) {
      const std::string text = lead + c.token + trail;
      const auto expected =
          static_cast<std::int32_t>(lead_total + static_cast<std::uint32_t>(c.value) + trail_total);
      for (std::size_t offset = 0; offset < PastTheHead::block; ++offset) {
        PastTheHead placed(bytes_of(text), offset);
        SCOPED_TRACE(show(bytes_of(c.token)) + " offset " + std::to_string(offset));
        EXPECT_EQ(Szummaz(placed.data(), placed.zeros() + lead_tokens + 1 + trail_tokens),
                  expected);
      }
    }
  }
}

// The same tokens between blocks of plain tokens, starting at every offset
// from a block boundary: the plain converter that takes the block before a
// token that crosses into the next block sees that token's first bytes
// (white space, a sign, junk or digits), and the next block, of short plain
// tokens, goes on from what it was told of them, or must not take that token.
// Before them, three blocks of tokens, or a hundred and after them more
// than a stream keeps in reserve: a scanner that walks the text in
// stretches of blocks (64 at most) and tries its streams of blocks in
// between meets the token inside such a stream only after the first
// stretch, and only with a hundred slots or so still to fill.
TEST(Conversion, TokenValuesBetweenPlainTokensAtEveryOffset) {
  struct Surroundings {
    std::int32_t lead_blocks;  // of 16 tokens of 123
    std::int32_t trail_fives;  // tokens of 5 after a 1
  };
  for (const Surroundings around : {Surroundings{3, 40}, Surroundings{100, 200}}) {
    std::string lead;
    const std::int32_t lead_tokens = 16 * around.lead_blocks;
    for (std::int32_t k = 0; k < lead_tokens; ++k) lead.append("123,");
    const std::uint32_t lead_total = 123u * static_cast<std::uint32_t>(lead_tokens);
    ASSERT_EQ(lead.size() % PastTheHead::block, 0u);
    std::string trail = ",1";
    for (std::int32_t k = 0; k < around.trail_fives; ++k) trail.append(",5");
    const std::int32_t trail_tokens = 1 + around.trail_fives;
    const std::uint32_t trail_total = 1 + 5u * static_cast<std::uint32_t>(around.trail_fives);
    for (const auto& c : conversion_cases) {
      std::string text = lead;
      text.append(c.token);
      text.append(trail);
      const auto expected =
          static_cast<std::int32_t>(lead_total + static_cast<std::uint32_t>(c.value) + trail_total);
      for (std::size_t offset = 0; offset < PastTheHead::block; ++offset) {
        PastTheHead placed(bytes_of(text), offset);
        SCOPED_TRACE(show(bytes_of(c.token)) + " offset " + std::to_string(offset) + " after " +
                     std::to_string(around.lead_blocks) + " blocks");
        EXPECT_EQ(Szummaz(placed.data(), placed.zeros() + lead_tokens + 1 + trail_tokens),
                  expected);
      }
    }
  }
}

// The value of a token of digits `magnitude`, negated if `negative`,
// worked out in floating point rather than by the rules under test.
std::int32_t saturated_value(const std::string& magnitude, bool negative) {
  const long double exact = std::stold(magnitude) * (negative ? -1 : 1);
  if (exact > 2147483647.0L) return max32;
  if (exact < -2147483648.0L) return min32;
  return static_cast<std::int32_t>(exact);
}

// `digits` nines, or a one and then zeros.
std::string magnitude_of(std::size_t digits, bool nines) {
  std::string m(digits, nines ? '9' : '0');
  m[0] = nines ? '9' : '1';
  return m;
}

// Every digit count from 1 to 30, at and beside both saturation limits.
TEST(Conversion, DigitCountsAroundTheLimits) {
  for (std::size_t digits = 1; digits <= 30; ++digits) {
    for (const bool negative : {false, true}) {
      for (const bool nines : {true, false}) {
        const std::string magnitude = magnitude_of(digits, nines);
        std::string token = magnitude;
        if (negative) token.insert(token.begin(), '-');
        SCOPED_TRACE(token);
        EXPECT_EQ(convert_alone(token), saturated_value(magnitude, negative));
      }
    }
  }
}

// Runs of plain tokens of mixed digit counts (1 to 20, three apart from
// one token to the next) and signs, past the head at every offset: the
// block converters take such tokens four at a time and one at a time, and
// must find each one's digits and sign, give those of 16 digits and more to
// a converter that takes them, and saturate.
TEST(Conversion, DigitCountsInRunsPastTheHead) {
  constexpr std::string_view signs[] = {"", "-", "+"};
  for (std::size_t first = 0; first < 20; ++first) {
    for (const bool nines : {true, false}) {
      std::string text;
      std::uint32_t total = 0;
      constexpr std::int32_t tokens = 9;
      for (std::size_t k = 0; k < tokens; ++k) {
        const std::string magnitude = magnitude_of(1 + (first + 3 * k) % 20, nines);
        const std::string_view sign = signs[k % 3];
        if (k != 0) text += ',';
        text.append(sign);
        text += magnitude;
        total += static_cast<std::uint32_t>(saturated_value(magnitude, sign == "-"));
      }
      for (std::size_t offset = 0; offset < PastTheHead::block; ++offset) {
        PastTheHead placed(bytes_of(text), offset);
        SCOPED_TRACE(text + " offset " + std::to_string(offset));
        EXPECT_EQ(Szummaz(placed.data(), placed.zeros() + tokens),
                  static_cast<std::int32_t>(total));
      }
    }
  }
}

// Plain tokens of a sign and up to 16 bytes, as many as 21 to a 64-byte
// block (lone signs among them, which give 0), past the head at every
// offset, with every slot count near the end: block converters take such
// blocks several rounds of tokens at a time, store more slots than a
// round fills, and must stop where the slots run out.
TEST(Conversion, ManyPlainTokensToABlock) {
  struct Token {
    std::string_view text;
    std::int32_t value;
  };
  const Token tokens[] = {
      {"-7", -7},
      {"12", 12},
      {"+345", 345},
      {"-", 0},
      {"-99", -99},
      {"+", 0},
      {"8", 8},
      {"-999999999999999", INT32_MIN},
      {"-40", -40},
      {"9999999999999999", INT32_MAX},
      {"+000000000000042", 42},
      {"-2147483648", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"-6", -6},
      {"0", 0},
  };
  constexpr std::size_t count = 90;
  std::string text;
  std::vector<std::uint32_t> totals{0};  // totals[k]: the first k tokens
  for (std::size_t k = 0; k < count; ++k) {
    // Short tokens most often, so that blocks hold many.
    const Token& t = tokens[(k * 7 + k / 5) % std::size(tokens)];
    if (k != 0) text += ',';
    text += t.text;
    totals.push_back(totals.back() + static_cast<std::uint32_t>(t.value));
  }
  for (std::size_t offset = 0; offset < PastTheHead::block; ++offset) {
    for (std::size_t stored = count - 12; stored <= count; ++stored) {
      PastTheHead placed(bytes_of(text), offset);
      SCOPED_TRACE("offset " + std::to_string(offset) + ", " + std::to_string(stored) +
                   " tokens stored");
      EXPECT_EQ(Szummaz(placed.data(), placed.zeros() + static_cast<std::int32_t>(stored)),
                static_cast<std::int32_t>(totals[stored]));
    }
  }
}

// Runs of unsigned tokens of one to four digits (leading zeros included),
// 13 to 32 to a block, with an island of other tokens in them: signed
// ones, lone signs, tokens of five digits and more, and a few that are not
// plain (white space, junk). Block converters
// take such runs a whole block at a time and must not take a block that a
// signed or longer token crosses into, before or after the island, as one
// of short unsigned tokens. The island lies about 4 KiB into the text, at
// every offset: a scanner that walks the first stretch of blocks (64 at
// most) before it tries its streams of blocks starts one there, on the
// token that crosses into the next block included.
TEST(Conversion, ShortUnsignedRunsAroundOtherPlainTokens) {
  struct Island {
    std::string_view token;
    std::int32_t value;
  };
  const Island islands[] = {
      {"-7", -7},
      {"+35", 35},
      {"-2048", -2048},
      {"12345", 12345},
      {"+0", 0},
      {"9999", 9999},
      {"-", 0},
      {"+", 0},
      {"-1", -1},
      {"00000", 0},
      {"1234567890123456", max32},
      {"-000000000000042", -42},
      {" 7", 7},
      {"1x", 1},
      {"\t-3", -3},
  };
  // Short tokens of a fixed sequence: `digits` digits, zero-padded.
  std::minstd_rand next_short(12345);
  struct Text {
    std::string bytes;
    std::int32_t tokens = 0;
    std::uint32_t total = 0;
    void add(std::string_view token, std::int32_t value) {
      if (tokens != 0) bytes += ',';
      bytes.append(token);
      ++tokens;
      total += static_cast<std::uint32_t>(value);
    }
  };
  const auto add_shorts = [&](Text& t, std::size_t until) {
    while (t.bytes.size() < until) {
      const auto digits = static_cast<int>(1 + next_short() % 4);
      int value = static_cast<int>(next_short() % 10000);
      std::string token(static_cast<std::size_t>(digits), '0');
      for (int i = digits - 1; i >= 0; --i, value /= 10) {
        token[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
      }
      t.add(token, std::stoi(token));
    }
  };
  for (const Island& island : islands) {
    for (const std::size_t island_at : {3900u, 3980u, 4040u, 4090u}) {
      Text t;
      add_shorts(t, island_at);
      while (t.bytes.size() < island_at + 120) t.add(island.token, island.value);
      add_shorts(t, island_at + 1200);
      for (std::size_t offset = 0; offset < PastTheHead::block; ++offset) {
        PastTheHead placed(bytes_of(t.bytes), offset);
        SCOPED_TRACE(show(bytes_of(island.token)) + " at " + std::to_string(island_at) +
                     " offset " + std::to_string(offset));
        EXPECT_EQ(Szummaz(placed.data(), placed.zeros() + t.tokens),
                  static_cast<std::int32_t>(t.total));
      }
    }
  }
}

// The white-space set is fixed: a host that switches its locale sees the
// same values.
TEST(Conversion, WhiteSpaceIgnoresTheLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  int locales_tried = 0;
#if defined(_WIN32)
  // The C runtime of Windows names its locales by language and code page.
  const auto names = {"English_United States.1252", "German_Germany.1252", ".1252", ".437"};
#else
  const auto names = {"C.UTF-8", "en_US.UTF-8", "en_US.ISO-8859-1", "de_DE.ISO-8859-1"};
#endif
  for (const char* name : names) {
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    ++locales_tried;
    SCOPED_TRACE(name);
    for (const auto& c : conversion_cases) {
      SCOPED_TRACE(show(bytes_of(c.token)));
      EXPECT_EQ(convert_alone(c.token), c.value);
    }
  }
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_GE(locales_tried, 1) << "no locale besides \"C\" could be set";
}

}  // namespace
