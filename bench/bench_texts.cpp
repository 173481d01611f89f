/*
 * Generates the lists of numbers that the benchmark reads, some uniformly random, one deliberately
 * irregular and one fixed and tiny. A builder appends each token together with the value it must
 * convert to, so the expected count and wrapping total grow alongside the text and no parser is
 * involved. Finishing moves the text out of the builder, which therefore serves for one list only.
 */
#include "bench_texts.hpp"

#include <array>
#include <charconv>
#include <climits>
#include <random>
#include <string_view>

namespace karvelint_bench {
namespace {

constexpr std::int32_t one_million = 1'000'000;

class TextBuilder {
 public:
  // The comma goes before every token but the first, so a list has no trailing comma unless
  // add_raw puts one there. The caller vouches that `value` is what `token` converts to; nothing
  // checks it here.
  void add(std::string_view token, std::int32_t value) {
    if (tokens_ != 0) text_ += ',';
    text_ += token;
    ++tokens_;
    total_ += static_cast<std::uint32_t>(value);
  }
  void add_number(std::int64_t value) {
    std::array<char, 24> digits{};
    const auto r = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    add(std::string_view(digits.data(), static_cast<std::size_t>(r.ptr - digits.data())),
        static_cast<std::int32_t>(value));
  }
  // Empty fields, which give no token.
  void add_raw(std::string_view bytes) { text_ += bytes; }

  BenchText finish(std::string name, bool large) {
    return {std::move(name), std::move(text_), tokens_, static_cast<std::int32_t>(total_), large};
  }

 private:
  std::string text_;
  std::int32_t tokens_ = 0;
  std::uint32_t total_ = 0;
};

BenchText uniform_values(std::string name, std::int32_t count, std::int32_t low, std::int32_t high,
                         std::uint64_t seed, bool large) {
  // The seed fixes the engine's output, but the standard leaves the distribution's algorithm open,
  // so another standard library may produce other texts.
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<std::int32_t> value(low, high);
  TextBuilder b;
  for (std::int32_t i = 0; i < count; ++i) b.add_number(value(rng));
  return b.finish(std::move(name), large);
}

// Every rule of the conversion, in proportions a careless producer of such
// lists might reach: white space before and after, '+' signs, junk after
// the digits, empty fields, long runs of leading zeros, values beyond the
// 32-bit range and tokens with no number at all.
BenchText messy_values(std::int32_t count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto pick = [&rng](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng);
  };
  constexpr std::string_view spaces = " \t\n\v\f\r";
  constexpr std::array<std::string_view, 7> no_number = {"abc", "+", "-", "+-5", "- 5", "x12", " "};
  constexpr std::array<std::string_view, 7> junk = {"abc", ".9", ";8", "e3", " 7", "x", "\t"};

  TextBuilder b;
  b.add_raw(",,");
  std::string token;
  for (std::int32_t i = 0; i < count; ++i) {
    token.clear();
    if (pick(4) == 0) {
      for (std::size_t n = 1 + pick(3); n > 0; --n) token += spaces[pick(spaces.size())];
    }
    // Of the ten kinds, 0 has no number, 1 and 2 lie at or beyond the edges, 3 gets leading zeros,
    // 4 gets junk after the digits, and 5 to 9 are plain.
    const std::size_t kind = pick(10);
    if (kind == 0) {
      token += no_number[pick(no_number.size())];
      b.add(token, 0);
    } else {
      const bool negative = pick(2) == 0;
      const bool plus = !negative && pick(3) == 0;
      if (negative) token += '-';
      if (plus) token += '+';
      std::int32_t value = 0;
      if (kind == 1) {  // far out of range: saturates
        token += pick(2) == 0 ? "99999999999999999999" : "4294967296";
        // Saturation follows the sign: "-4294967296" counts as INT32_MIN, and without the minus as
        // INT32_MAX.
        value = negative ? INT32_MIN : INT32_MAX;
      } else if (kind == 2) {  // just past the edge
        token += "2147483648";
        value = negative ? INT32_MIN : INT32_MAX;
      } else {
        if (kind == 3) token.append(10 + pick(20), '0');
        // The larger bound is exclusive, so the magnitude is at most 2147483647 and fits 32 bits
        // with either sign.
        const auto magnitude = static_cast<std::int64_t>(
            pick(2) == 0 ? pick(100000) : pick(std::size_t{2147483647} + 1));
        std::array<char, 24> digits{};
        const auto r = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude);
        token.append(digits.data(), r.ptr);
        value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
      }
      // Junk leaves `value` alone because conversion stops at the first non-digit: "12e3" still
      // counts as 12.
      if (kind == 4) token += junk[pick(junk.size())];
      if (pick(8) == 0) token += spaces[pick(spaces.size())];
      b.add(token, value);
    }
    // The next add writes its own comma as well, so "," after 5 and before 7 gives "5,,7", one
    // empty field.
    if (pick(10) == 0) b.add_raw(pick(2) == 0 ? "," : ",,,");
  }
  b.add_raw(",");
  return b.finish("messy", true);
}

}  // namespace

std::vector<BenchText> make_bench_texts() {
  std::vector<BenchText> texts;
  texts.push_back(uniform_values("int32", one_million, INT32_MIN, INT32_MAX, 1, true));
  texts.push_back(uniform_values("0..999", one_million, 0, 999, 2, true));
  texts.push_back(uniform_values("digit", one_million, 0, 9, 3, true));
  texts.push_back(messy_values(one_million, 4));
  texts.push_back(uniform_values("int32_1k", 1000, INT32_MIN, INT32_MAX, 5, false));
  TextBuilder three;
  three.add_number(4);
  three.add_number(8);
  three.add_number(15);
  texts.push_back(three.finish("4,8,15", false));
  return texts;
}

}  // namespace karvelint_bench
