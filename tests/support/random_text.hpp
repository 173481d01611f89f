// Random value lists that reach every rule: digits, separators, signs,
// white space, junk, long digit runs and bytes past the terminator.
#ifndef KARVELINT_TESTS_RANDOM_TEXT_HPP
#define KARVELINT_TESTS_RANDOM_TEXT_HPP

#include <cstdint>
#include <random>
#include <string>

#include "buffer.hpp"

namespace karvelint_test {

class RandomTexts {
 public:
  explicit RandomTexts(std::uint64_t seed) : rng_(seed) {}

  // A buffer: a text of up to `max_length` bytes, its NUL, and a short tail
  // that the library must leave alone.
  Bytes next(std::size_t max_length) { return build(max_length, &RandomTexts::append_piece); }

  // Like next, but mostly plain numbers (an optional sign, then 1 to 17
  // digits, now and then with leading zeros) between single commas, with a
  // rare empty field, white space or junk byte: long runs of the tokens
  // that the vector scanners convert many at a time, and every way out of them.
  Bytes next_plain(std::size_t max_length) {
    return build(max_length, &RandomTexts::append_plain_token);
  }

  std::int32_t slot_count(std::int32_t tokens_hint) {
    switch (pick(6)) {
      case 0: return 0;
      case 1: return static_cast<std::int32_t>(pick(4));
      case 2: return tokens_hint;
      case 3: return tokens_hint + static_cast<std::int32_t>(pick(40));
      default: return static_cast<std::int32_t>(pick(static_cast<std::size_t>(tokens_hint) + 2));
    }
  }

  std::size_t pick(std::size_t bound) {
    return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng_);
  }

 private:
  Bytes build(std::size_t max_length, void (RandomTexts::*append)(Bytes&)) {
    const std::size_t length = pick(max_length + 1);
    Bytes b;
    b.reserve(length + 24);
    while (b.size() < length) (this->*append)(b);
    b.resize(length);
    b.push_back(0);
    for (std::size_t tail = pick(4); tail > 0; --tail) b.push_back(pick_from(",7 "));
    return b;
  }

  unsigned char pick_from(const char* set) {
    const std::string s(set);
    return static_cast<unsigned char>(s[pick(s.size())]);
  }

  void append_piece(Bytes& b) {
    switch (pick(10)) {
      case 0: b.push_back(','); break;
      case 1: b.push_back(pick_from(" \t\n\v\f\r")); break;
      case 2: b.push_back(pick_from("+-")); break;
      case 3: b.push_back(static_cast<unsigned char>(1 + pick(255))); break;  // any byte but NUL
      case 4: {  // a long digit run around the limits
        const char* runs[] = {
            "2147483647",  "2147483648", "-2147483648", "-2147483649", "0000000000002147483647",
            "99999999999", "4294967296"};
        for (const char* p = runs[pick(7)]; *p; ++p) b.push_back(static_cast<unsigned char>(*p));
        break;
      }
      default: {  // an ordinary number of 1 to 12 digits
        for (std::size_t n = 1 + pick(12); n > 0; --n) b.push_back(pick_from("0123456789"));
        if (pick(2) == 0) b.push_back(',');
        break;
      }
    }
  }

  void append_plain_token(Bytes& b) {
    switch (pick(200)) {
      case 0: b.push_back(','); return;              // an empty field
      case 1: b.push_back(pick_from(" \t")); break;  // white space before a number
      case 2: b.push_back(pick_from("x.")); break;   // junk where a number begins
      default: break;
    }
    const std::size_t sign = pick(3);
    if (sign != 0) b.push_back(sign == 1 ? '-' : '+');
    // Mostly int32-sized numbers, some short and some past any lane.
    std::size_t digits = 1 + pick(10);
    if (pick(4) == 0) digits = 1 + pick(17);
    // Leading zeros, or one digit then zeros: the first digit decides.
    switch (pick(8)) {
      case 0:
        for (std::size_t n = 1; n < digits; ++n) b.push_back('0');
        b.push_back(pick_from("0123456789"));
        break;
      case 1:
        b.push_back(pick_from("123456789"));
        for (std::size_t n = 1; n < digits; ++n) b.push_back('0');
        break;
      default:
        for (std::size_t n = 0; n < digits; ++n) b.push_back(pick_from("0123456789"));
    }
    if (pick(300) == 0) b.push_back('z');  // junk after the digits
    b.push_back(',');
  }

  std::mt19937_64 rng_;
};

inline std::int32_t count_commas(const Bytes& b) {
  std::int32_t n = 0;
  for (const unsigned char c : b) {
    if (c == 0) break;
    if (c == ',') ++n;
  }
  return n;
}

}  // namespace karvelint_test

#endif
