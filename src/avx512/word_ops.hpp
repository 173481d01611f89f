// The 64-bit word operations of the AVX-512 scanner's masks: add with
// carry, bit extraction (PEXT), and a vector's low 64-bit lanes as words.
#ifndef KARVELINT_AVX512_WORD_OPS_HPP
#define KARVELINT_AVX512_WORD_OPS_HPP

#include <immintrin.h>

#include <cstdint>

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

// a + b + carry into `sum`; returns the carry out.
inline unsigned char add_with_carry(unsigned char carry, std::uint64_t a, std::uint64_t b,
                                    std::uint64_t& sum) noexcept {
  unsigned long long s;
  carry = _addcarry_u64(carry, a, b, &s);
  sum = s;
  return carry;
}

// The bits of `m` at the bits of `at`, packed into bits 0 on.
inline std::uint64_t extract_bits(std::uint64_t m, std::uint64_t at) noexcept {
  return _pext_u64(m, at);
}

// 64-bit lanes 0 and 1 of `v`.
struct TwoWords {
  std::uint64_t low;
  std::uint64_t high;
};
inline TwoWords two_words(__m128i v) noexcept {
  return {static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)),
          static_cast<std::uint64_t>(_mm_extract_epi64(v, 1))};
}

}  // namespace
}  // namespace karvelint::detail

#endif
