// Conversion of one token's leading number, shared by every scanner.
#ifndef KARVELINT_GENERIC_TOKEN_VALUE_HPP
#define KARVELINT_GENERIC_TOKEN_VALUE_HPP

#include <cstdint>

namespace karvelint::detail {
// Internal linkage on purpose: the vector scanners are compiled for other
// instruction sets than the rest, and each must keep its own copy of these
// helpers rather than share one that the linker picked from any of them.
namespace {

// The six ASCII white-space bytes, fixed so that the host's locale has no say.
constexpr bool is_space(unsigned char c) noexcept { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

constexpr bool is_digit(unsigned char c) noexcept {
  return static_cast<unsigned char>(c - '0') < 10;
}

// Any magnitude above this one saturates whatever the sign, so digits read
// after it is reached no longer matter and the accumulator cannot overflow.
inline constexpr std::uint64_t saturated_magnitude = 2147483648u + 1u;

// Clamps a magnitude (at most saturated_magnitude) with its sign to int32.
// The negative branch goes through uint32 so that -2147483648 needs no
// signed overflow.
constexpr std::int32_t clamp_to_int32(std::uint64_t magnitude, bool negative) noexcept {
  if (negative) {
    if (magnitude >= 2147483648u) return INT32_MIN;
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(magnitude));
  }
  if (magnitude >= 2147483647u) return INT32_MAX;
  return static_cast<std::int32_t>(magnitude);
}

// Applies the sign to a magnitude already clamped to its side's limit
// (at most 2147483648 when negative), with masks: on mixed signs a branch
// would be mispredicted, and 2147483648 needs no signed overflow.
constexpr std::int32_t signed_value(std::uint32_t magnitude, bool negative) noexcept {
  const std::uint32_t flip = 0u - static_cast<std::uint32_t>(negative);
  return static_cast<std::int32_t>((magnitude ^ flip) - flip);
}

struct ParsedToken {
  std::int32_t value;
  unsigned char* end;  // the ',' or NUL that ends the token
};

// Reads the token that starts at `p` (which is neither ',' nor NUL) one byte
// at a time: white space, one sign, the digit run, then the ignored rest.
inline ParsedToken parse_token_bytewise(unsigned char* p) noexcept {
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t magnitude = 0;
  while (is_digit(*p)) {
    if (magnitude < saturated_magnitude) {
      magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
    }
    ++p;
  }
  if (magnitude > saturated_magnitude) magnitude = saturated_magnitude;
  while (*p != ',' && *p != '\0') ++p;
  return {clamp_to_int32(magnitude, negative), p};
}

// The digit run at `p`, whose first byte is a digit, read up to its ninth
// digit: its value (nine digits cannot overflow 32 bits) and the byte after.
inline ParsedToken short_digit_run(unsigned char* p) noexcept {
  std::uint32_t value = static_cast<unsigned char>(*p - '0');
  unsigned char* q = p + 1;
  for (int n = 1; n < 9; ++n, ++q) {
    const auto digit = static_cast<unsigned char>(*q - '0');
    if (digit >= 10) break;
    value = value * 10 + digit;
  }
  return {static_cast<std::int32_t>(value), q};
}

// parse_token_bytewise with a shortcut for the common token: up to nine
// digits, then the comma or NUL, which needs no saturation check and has no
// sign.
inline ParsedToken parse_token_short(unsigned char* p) noexcept {
  if (is_digit(*p)) {
    const ParsedToken run = short_digit_run(p);
    if (*run.end == ',' || *run.end == '\0') return run;
  }
  return parse_token_bytewise(p);
}

}  // namespace
}  // namespace karvelint::detail

#endif
