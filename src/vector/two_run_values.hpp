// Two digit runs to their values at once, for the general converter with
// 32-bit masks (32-bit mode): the ladder of digits_before (token_window.hpp)
// shares its last step between the two, and the clamp and the sign are
// vector operations on both, where one run at a time spends about as many
// instructions in general registers on each of them as on its ladder.
#ifndef KARVELINT_VECTOR_TWO_RUN_VALUES_HPP
#define KARVELINT_VECTOR_TWO_RUN_VALUES_HPP

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "generic/debug_assert.hpp"
#include "vector/token_window.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

// Row m: all ones in 32-bit lane k (k = 0, 1) where bit k of m is set.
struct TwoSignLanes {
  alignas(16) std::uint32_t rows[4][4];
};
constexpr TwoSignLanes two_sign_lanes = [] {
  TwoSignLanes t{};
  for (unsigned m = 0; m < 4; ++m) {
    for (unsigned k = 0; k < 2; ++k) t.rows[m][k] = (m >> k) & 1u ? ~std::uint32_t{0} : 0;
  }
  return t;
}();

// The first rungs of digit_quads, in 16-bit lanes: each 16-bit lane's two
// digit values (the more significant in its low byte) to their number,
// then pairs of those to fours. Without SSSE3's byte multiply-add,
// digit_quads widens the bytes to 16 bits in two halves and packs them
// back, three shuffles a run; this form takes none.
inline __m128i run_quads(__m128i d) noexcept {
#if defined(__SSSE3__)
  return digit_quads(d);
#else
  const __m128i tens =
      _mm_mullo_epi16(_mm_and_si128(d, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(10));
  const __m128i pairs = _mm_add_epi16(tens, _mm_srli_epi16(d, 8));
  return _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
#endif
}

// The values of two digit runs, run k `count[k]` digits (at most 11,
// run_digits_read of general_block.hpp) right before `end[k]`, clamped to
// their sign's limit and signed where bit k of `negative` is set: in 32-bit
// lanes 0 and 1, lanes 2 and 3 zero. The 16 bytes before each end must be
// text.
inline __m128i two_run_values(const unsigned char* end_a, std::size_t count_a,
                              const unsigned char* end_b, std::size_t count_b,
                              unsigned negative) noexcept {
  // The clamp below relies on eleven digits at most, the sign lanes' table
  // on two sign bits.
  KARVELINT_ASSERT(count_a <= run_digits_read && count_b <= run_digits_read && negative < 4);
  const __m128i zero_digit = bytes_of('0');
  const __m128i a =
      _mm_and_si128(_mm_sub_epi8(load16(end_a - 16), zero_digit), last_bytes_mask(count_a));
  const __m128i b =
      _mm_and_si128(_mm_sub_epi8(load16(end_b - 16), zero_digit), last_bytes_mask(count_b));
  // 32-bit lanes: a's first eight digits' number, its last eight's, then b's.
  const __m128i octets = digit_octets(run_quads(a), run_quads(b));
  // Eleven digits at most: a first eight below 1000, in the low 16 bits of
  // its lane. Taken as 22 at most (see digits_before) with a 16-bit signed
  // minimum, which leaves every other 16-bit half as it is: none is below
  // 0 as a signed number but halves that 0x7FFF leaves alone.
  const __m128i high =
      _mm_min_epi16(octets, _mm_set_epi32(0x7FFF7FFF, 0x7FFF0016, 0x7FFF7FFF, 0x7FFF0016));
  // 64-bit lanes: each run's number, below 2^32.
  const __m128i numbers =
      _mm_add_epi64(_mm_mul_epu32(high, _mm_set1_epi32(100000000)), _mm_srli_epi64(octets, 32));
  const __m128i magnitude = _mm_shuffle_epi32(numbers, _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i minus = _mm_load_si128(
      static_cast<const __m128i*>(static_cast<const void*>(two_sign_lanes.rows[negative])));
#if defined(__AVX2__)
  // AVX2 takes these rounds only for blocks of more than four tokens: it
  // keeps the clamp by compare, with which its 32-bit walk was measured
  // (the shift's form below, new object code there, ran the DLL's mixed
  // text 1.6% slower, the rounds themselves too rare to account for it).
  // 2^31 - 1, or 2^31 for a negative run; compared unsigned through the
  // sign bit, which makes the limit itself ~minus.
  const __m128i limit = _mm_sub_epi32(_mm_set1_epi32(0x7FFFFFFF), minus);
  const __m128i sign_bit = _mm_set1_epi32(static_cast<int>(0x80000000u));
  const __m128i over =
      _mm_cmpgt_epi32(_mm_xor_si128(magnitude, sign_bit), _mm_xor_si128(limit, sign_bit));
  const __m128i clamped =
      _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, magnitude));
  return _mm_sub_epi32(_mm_xor_si128(clamped, minus), minus);
#else
  // Below 2^32, a number is past 2^31 - 1 where its bit 31 is set: the
  // clamp from that bit's arithmetic shift, with no constant and no
  // compare.
  const __m128i over = _mm_srai_epi32(magnitude, 31);
  const __m128i clamped = _mm_or_si128(_mm_andnot_si128(over, magnitude), _mm_srli_epi32(over, 1));
  // Signed: -clamped, and 1 less where a negative run was clamped, which
  // makes its -(2^31 - 1) the limit -2^31.
  return _mm_sub_epi32(_mm_xor_si128(clamped, minus), _mm_andnot_si128(over, minus));
#endif
}

}  // namespace
}  // namespace karvelint::detail

#endif
