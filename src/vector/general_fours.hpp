// The AVX2 scanner's general converter on 32-byte blocks (32-bit mode,
// 32-bit masks), for a block of up to four tokens: all of them at once,
// each from the digit run the block's masks found for it, as the rounds of
// eight on 64-byte blocks take theirs (general_eights.hpp), the missing
// ones as empty runs. A 32-byte block of mixed text mostly holds two to
// four tokens (the benchmark's: four or fewer in 39 blocks of 40); a block
// of more goes two a round (two_run_values.hpp).
#ifndef KARVELINT_VECTOR_GENERAL_FOURS_HPP
#define KARVELINT_VECTOR_GENERAL_FOURS_HPP

#include <cstdint>

#if defined(__AVX2__) && defined(__BMI2__) && defined(__POPCNT__) && !defined(__x86_64__)
#  define KARVELINT_GENERAL_FOURS 1
#  include <immintrin.h>
#else
#  define KARVELINT_GENERAL_FOURS 0
#endif

#include "generic/bit_ops.hpp"
#include "generic/debug_assert.hpp"
#include "vector/general_eights.hpp"
#include "vector/token_window.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

#if KARVELINT_GENERAL_FOURS
// The most tokens convert_general_four takes, and the slots it stores
// whole.
inline constexpr std::uint32_t general_four_tokens = 4;

// Converts, in order, the tokens whose k-th lowest bits are those of
// `froms` (first significant digit) and `tos` (end of the digits), one to
// four, with the sign bits of `negatives` at their `froms` bits; the first
// token's run instead from `lead_from` and `lead_to` (its bits' positions
// where it began in this block, else offsets before it: a token carried
// from the block before) and its sign also from `lead_negative`. Stores
// four slots whole, past the last token whatever its lanes held there, and
// gives the tokens' sum. Straight code, no loop: with a loop of such
// rounds for blocks of more tokens, GCC loaded the rounds' constants
// before it and, short of registers, copied each to the stack, a load and
// a store each a block, and kept the loop's state there (mixed text 2%
// slower in the DLL).
[[gnu::always_inline]] inline std::uint32_t convert_general_four(
    const unsigned char* block, std::uint32_t froms, std::uint32_t tos, std::uint32_t negatives,
    int lead_from, int lead_to, bool lead_negative, std::int32_t* slots) noexcept {
  KARVELINT_ASSERT(froms != 0 && __builtin_popcount(froms) <= 4 &&
                   __builtin_popcount(froms) == __builtin_popcount(tos));
  // Bit k: token k is negative, in order.
  const unsigned negative = _pext_u32(negatives, froms) | unsigned{lead_negative};
  froms = _blsr_u32(froms);
  tos = _blsr_u32(tos);
  // Past the last token the scans give 32, an empty run at the block's
  // end, whose load stays in the block: its row clears every byte, and its
  // value is 0 (its sign bit is clear).
  const auto take = [&](int& from, int& to) noexcept {
    from = trailing_zeros_or_32(froms);
    to = trailing_zeros_or_32(tos);
    froms = _blsr_u32(froms);
    tos = _blsr_u32(tos);
  };
  const auto two = [&](int from_a, int to_a) noexcept {
    int from_b;
    int to_b;
    take(from_b, to_b);
    return two_run_digits(block + to_a, block + to_b, to_a - from_a, to_b - from_b);
  };
  // Both pairs' digits before either's ladder: with the ladder of the first
  // pair between the two pairs' loads, GCC kept its result on the stack.
  const __m256i d01 = two(lead_from, lead_to);
  int from_c;
  int to_c;
  take(from_c, to_c);
  const __m256i d23 = two(from_c, to_c);
  // 64-bit lanes: tokens 0, 2, 1, 3.
  const __m256i numbers =
      signed_four(octet_numbers(digit_octets(digit_quads(d01), digit_quads(d23))), negative);
  const __m128i values = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(numbers, _mm256_setr_epi32(0, 4, 2, 6, 0, 0, 0, 0)));
  _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(slots)), values);
  // Lanes past the last token hold 0: no mask keeps them out of the sum.
  // Summed from the 64-bit lanes, whose low halves are the values, beside
  // the permutation rather than after it.
  return lane_sum_64(numbers);
}
#endif

}  // namespace
}  // namespace karvelint::detail

#endif
