// The AVX-512 scanner's conversion of digits in lanes: each token's digits
// right-aligned in a lane of its own, summed in groups of four, then the
// groups of a 16-byte lane joined to the token's value, signed and clamped
// in all lanes at once; and the sum of a 512-bit vector's 32-bit lanes.
#ifndef KARVELINT_AVX512_LANE_VALUES_HPP
#define KARVELINT_AVX512_LANE_VALUES_HPP

#include <immintrin.h>

#include <cstdint>

#include "avx512/byte_classes.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

// The digits of `bytes` at the bits of `keep` (the others count as 0),
// summed in each 4-byte group into its 32-bit lane: 1000 times the first,
// 100 the second, 10 the third, plus the fourth.
inline __m512i digit_quads(std::uint64_t keep, __m512i bytes) noexcept {
  return digit_quads(_mm512_maskz_sub_epi8(keep, bytes, splat(digit_zero)));
}

// The 16-byte lane k of `a` and of `b` (digit_quads of one token's 16
// digits each) to their tokens' values, `a`'s in 64-bit lane 2 k and `b`'s
// in 2 k + 1, each negated where `negative` has its bit. Groups of eight
// meet in 64 bits, so nothing overflows up to sixteen digits; the caller
// clamps to 32 bits with a signed saturating narrowing.
inline __m512i signed_values(__m512i a, __m512i b, __mmask8 negative) noexcept {
  const __m512i octets = digit_octets(a, b);
  const __m512i values = _mm512_add_epi64(_mm512_mul_epu32(octets, _mm512_set1_epi64(100000000)),
                                          _mm512_srli_epi64(octets, 32));
  return _mm512_mask_sub_epi64(values, negative, _mm512_setzero_si512(), values);
}

// Four 16-byte lanes of `quads` (as for signed_values) to their values in
// 32-bit lanes 0 .. 3, clamped to 32 bits, negated where bit k of
// `negative` is set: as the even tokens of a pair of vectors whose odd ones
// are 0, narrowed twice.
inline __m128i four_values(__m512i quads, std::uint64_t negative) noexcept {
  const auto negative_lanes =
      static_cast<__mmask8>(_pdep_u32(static_cast<std::uint32_t>(negative) & 0xF, 0x55));
  return _mm256_cvtepi64_epi32(
      _mm512_cvtsepi64_epi32(signed_values(quads, _mm512_setzero_si512(), negative_lanes)));
}

// The sum of the 32-bit lanes, wrapping as the total must: lane_sum of
// token_window.hpp, on a 512-bit vector.
inline std::uint32_t lane_sum(__m512i v) noexcept {
  return lane_sum(_mm256_add_epi32(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1)));
}

}  // namespace
}  // namespace karvelint::detail

#endif
