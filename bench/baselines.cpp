/*
 * Adds up a comma-separated list of numbers in two ways, one on strtok_r and strtol, the other on
 * memchr and std::from_chars. Both split the text in place, keep at most `slots` converted values
 * in a heap array and total the filled part with a shared adder. A null text or a slot count of
 * zero gives 0. Splitting overwrites commas with NUL, so summing the same list again needs a fresh
 * copy.
 */
#include "baselines.hpp"

#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

namespace karvelint_bench {
namespace {

// strtol has already saturated to the range of long, so these tests matter where long has 64 bits
// and 4294967296 arrives whole.
std::int32_t clamp_long(long v) noexcept {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// Adds as unsigned, where overflow wraps instead of being undefined: INT32_MAX plus 1 gives
// INT32_MIN.
std::int32_t wrapping_total(const std::int32_t* store, std::uint32_t filled) noexcept {
  std::uint32_t total = 0;
  for (std::uint32_t i = 0; i < filled; ++i) total += static_cast<std::uint32_t>(store[i]);
  return static_cast<std::int32_t>(total);
}

bool is_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The token [p, end): white space, one sign, digits, ignored rest.
std::int32_t convert_with_from_chars(const char* p, const char* end) noexcept {
  while (p != end && is_space(*p)) ++p;
  bool negative = false;
  // from_chars takes no sign for an unsigned type, so one is consumed here; a second, as in "+-5",
  // is then invalid and the token yields 0.
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  std::uint32_t magnitude = 0;
  const std::from_chars_result r = std::from_chars(p, end, magnitude, 10);
  if (r.ec == std::errc::invalid_argument) return 0;
  if (r.ec == std::errc::result_out_of_range) return negative ? INT32_MIN : INT32_MAX;
  if (negative) {
    // Negated as unsigned to avoid signed overflow: 5 becomes 4294967291, which converts to -5.
    return magnitude >= 2147483648u ? INT32_MIN : static_cast<std::int32_t>(0u - magnitude);
  }
  return magnitude >= 2147483647u ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

}  // namespace

std::int32_t sum_strtok_strtol(char* values, std::int32_t slots) {
  std::unique_ptr<std::int32_t[]> store(new std::int32_t[static_cast<std::size_t>(slots)]);
  const auto capacity = static_cast<std::uint32_t>(slots);
  std::uint32_t filled = 0;
  if (values != nullptr && capacity != 0) {
    char* position = nullptr;
    for (char* token = strtok_r(values, ",", &position); token != nullptr;
         token = strtok_r(nullptr, ",", &position)) {
      store[filled++] = clamp_long(std::strtol(token, nullptr, 10));
      // Leaving before the next strtok_r call keeps the store within bounds and the rest of the
      // text unsplit.
      if (filled == capacity) break;
    }
  }
  return wrapping_total(store.get(), filled);
}

std::int32_t sum_memchr_from_chars(char* values, std::int32_t slots) {
  std::unique_ptr<std::int32_t[]> store(new std::int32_t[static_cast<std::size_t>(slots)]);
  const auto capacity = static_cast<std::uint32_t>(slots);
  std::uint32_t filled = 0;
  if (values != nullptr && capacity != 0) {
    char* p = values;
    char* const end = values + std::strlen(values);
    for (;;) {
      while (p != end && *p == ',') ++p;
      if (p == end) break;
      auto* comma = static_cast<char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
      char* const token_end = comma != nullptr ? comma : end;
      store[filled++] = convert_with_from_chars(p, token_end);
      if (comma == nullptr) break;
      *comma = '\0';
      if (filled == capacity) break;
      p = comma + 1;
    }
  }
  return wrapping_total(store.get(), filled);
}

}  // namespace karvelint_bench
