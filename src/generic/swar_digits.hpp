// Eight digit bytes at a time in a 64-bit word (SIMD within a register):
// plain integer code, so every target and every instruction set can use it.
// Words are read in little-endian order, the text's first byte in the
// word's lowest byte, whatever the target's own byte order.
#ifndef KARVELINT_GENERIC_SWAR_DIGITS_HPP
#define KARVELINT_GENERIC_SWAR_DIGITS_HPP

#include <bit>
#include <cstdint>
#include <cstring>

namespace karvelint::detail {
namespace {  // see token_value.hpp: one copy per instruction set

inline constexpr std::uint64_t every_byte(unsigned char c) noexcept {
  return 0x0101010101010101u * c;
}

// The eight bytes at `p`, in text order from the lowest byte on.
inline std::uint64_t load_le64(const unsigned char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Each byte's value as a digit: 0 .. 9 for '0' .. '9', 10 or more for any
// other byte. An exclusive or cannot borrow from the next byte.
inline std::uint64_t digit_values(std::uint64_t w) noexcept { return w ^ every_byte('0'); }

// Whether every byte of `d` (from digit_values) is below ten. A byte of 10
// .. 0x89 gets its top bit from the addition, a larger one has it already;
// only such a byte can carry into the next one.
inline bool all_below_ten(std::uint64_t d) noexcept {
  return (((d + every_byte(0x76)) | d) & every_byte(0x80)) == 0;
}

inline bool all_below_ten(std::uint64_t a, std::uint64_t b) noexcept {
  return (((a + every_byte(0x76)) | a | (b + every_byte(0x76)) | b) & every_byte(0x80)) == 0;
}

// The last `n` of the word's eight digit values (0 <= n <= 8), zeros in
// the bytes before them: the number they end with, with leading zeros.
// Two shifts, so that n = 0 clears all without a shift by 64.
inline std::uint64_t last_digit_values(std::uint64_t d, unsigned n) noexcept {
  const unsigned half = 4 * (8 - n);
  return d & ((~std::uint64_t{0} << half) << half);
}

// The number that eight digit values (each 0 .. 9, the most significant in
// the lowest byte) spell: pairs, then groups of four, then the eight. Each
// multiplier adds a lane, times 10, 100 or 10000, into the lane above; the
// shift brings the sums down and the mask keeps every other lane. No partial
// value outgrows its lane, so no lane carries into the next.
constexpr std::uint32_t eight_digit_number(std::uint64_t d) noexcept {
  d = ((d * (10 * 0x100 + 1)) >> 8) & 0x00FF00FF00FF00FFu;
  d = ((d * (100 * 0x10000 + 1)) >> 16) & 0x0000FFFF0000FFFFu;
  return static_cast<std::uint32_t>((d * (10000 * 0x100000000u + 1)) >> 32);
}

}  // namespace
}  // namespace karvelint::detail

#endif
