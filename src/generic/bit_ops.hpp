// Bit scans of 32- and 64-bit masks. On 32-bit targets GCC turns the
// 64-bit builtins into calls to libgcc (__ctzdi2, __clzdi2, __popcountdi2);
// done on the two 32-bit halves they stay a few instructions inline.
#ifndef KARVELINT_BIT_OPS_HPP
#define KARVELINT_BIT_OPS_HPP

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

}  // namespace
}  // namespace karvelint::detail

#endif
