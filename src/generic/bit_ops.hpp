// Bit scans of 32- and 64-bit masks. On 32-bit targets GCC turns the
// 64-bit builtins into calls to libgcc (__ctzdi2, __clzdi2, __popcountdi2);
// done on the two 32-bit halves they stay a few instructions inline. Where
// BMI1 is on, also tzcnt written out, for the vector code that scans a bit
// a token or needs the mask's width where no bit is set.
#ifndef KARVELINT_GENERIC_BIT_OPS_HPP
#define KARVELINT_GENERIC_BIT_OPS_HPP

#include <cstddef>
#include <cstdint>

#include "generic/debug_assert.hpp"

namespace karvelint::detail {
namespace {  // see token_value.hpp: one copy per instruction set

inline constexpr bool wide_registers = UINTPTR_MAX > 0xFFFFFFFFu;

// The lowest set bit's position; `m` is not 0.
inline unsigned count_trailing_zeros(std::uint32_t m) noexcept {
  KARVELINT_ASSERT(m != 0);
  return static_cast<unsigned>(__builtin_ctz(m));
}

inline unsigned count_trailing_zeros(std::uint64_t m) noexcept {
  KARVELINT_ASSERT(m != 0);
  if constexpr (wide_registers) {
    return static_cast<unsigned>(__builtin_ctzll(m));
  } else {
    const auto low = static_cast<std::uint32_t>(m);
    return low != 0
               ? static_cast<unsigned>(__builtin_ctz(low))
               : 32 + static_cast<unsigned>(__builtin_ctz(static_cast<std::uint32_t>(m >> 32)));
  }
}

// The highest set bit's position; `m` is not 0.
inline unsigned highest_bit(std::uint32_t m) noexcept {
  KARVELINT_ASSERT(m != 0);
  return 31 - static_cast<unsigned>(__builtin_clz(m));
}

inline unsigned highest_bit(std::uint64_t m) noexcept {
  KARVELINT_ASSERT(m != 0);
  if constexpr (wide_registers) {
    return 63 - static_cast<unsigned>(__builtin_clzll(m));
  } else {
    const auto high = static_cast<std::uint32_t>(m >> 32);
    return high != 0 ? 63 - static_cast<unsigned>(__builtin_clz(high))
                     : 31 - static_cast<unsigned>(__builtin_clz(static_cast<std::uint32_t>(m)));
  }
}

inline unsigned count_ones(std::uint32_t m) noexcept {
  return static_cast<unsigned>(__builtin_popcount(m));
}

inline unsigned count_ones(std::uint64_t m) noexcept {
  if constexpr (wide_registers) {
    return static_cast<unsigned>(__builtin_popcountll(m));
  } else {
    return static_cast<unsigned>(__builtin_popcount(static_cast<std::uint32_t>(m)) +
                                 __builtin_popcount(static_cast<std::uint32_t>(m >> 32)));
  }
}

#if defined(__BMI__)
// The lowest set bit's position, or the mask's width where none is set:
// tzcnt, written out rather than through its intrinsic, since GCC clears
// the destination before each one it emits, for cores older than 2015's
// whose tzcnt waits on that register's old value. The rounds that scan a
// bit a token (plain_eights.hpp, general_eights.hpp, general_fours.hpp)
// use these: in the plain rounds the clearing cost eight instructions a
// round that newer cores do not need (1% of the time of a text of 32-bit
// numbers, measured), where the old ones mostly find that value long
// since computed. The width for no bit is what the rounds rely on: the
// lanes past a block's last token read its end; so do the general
// converter's carried offsets (general_block.hpp: 0 for no bit, with no
// select) and the AVX2 dense runs' scans for a NUL or a byte they refuse
// (short_token_runs_avx2.hpp). The result is a signed
// byte offset, the register written as unsigned: with a signed one, GCC
// scheduled the x86-64 rounds otherwise than they were measured.
[[gnu::always_inline]] inline int trailing_zeros_or_32(std::uint32_t m) noexcept {
  unsigned at;
  __asm__("tzcntl %1, %0" : "=r"(at) : "rm"(m));
  return static_cast<int>(at);
}

#  if defined(__x86_64__)
[[gnu::always_inline]] inline std::ptrdiff_t trailing_zeros_or_64(std::uint64_t m) noexcept {
  std::uint64_t at;
  __asm__("tzcntq %1, %0" : "=r"(at) : "r"(m));
  return static_cast<std::ptrdiff_t>(at);
}
#  endif
#endif

}  // namespace
}  // namespace karvelint::detail

#endif
