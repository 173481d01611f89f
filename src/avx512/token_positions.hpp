// Where the AVX-512 converters' tokens lie, as vectors of byte positions:
// the bits of a wide mask in order, one position a byte, and each token's
// first byte from the commas that end the tokens before it.
#ifndef KARVELINT_AVX512_TOKEN_POSITIONS_HPP
#define KARVELINT_AVX512_TOKEN_POSITIONS_HPP

#include <immintrin.h>

#include <cstdint>
#include <utility>

#include "avx512/byte_classes.hpp"
#include "avx512/wide_mask.hpp"
#include "avx512/word_ops.hpp"
#include "generic/bit_ops.hpp"
#include "generic/debug_assert.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

// Byte i: i.
inline __m512i byte_index() noexcept {
  return _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
                         44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26,
                         25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                         5, 4, 3, 2, 1, 0);
}

// The positions (bit numbers, word j's from 64 j on) of the bits of `m`, in
// order, in bytes 0 on; those of at most 64 bits, all before the last word
// but fewer than 64. (Word by word as a pack, as WideMask does.)
template <unsigned Words, unsigned... J>
inline __m512i positions(WideMask<Words> m, std::integer_sequence<unsigned, J...>) noexcept {
  static_assert(Words <= 4, "positions must fit in a byte");
  const __m512i index = byte_index();
  __m512i p = _mm512_setzero_si512();
  unsigned n = 0;  // positions so far
  const auto place = [&](unsigned j) {
    if (j == 0) {
      p = _mm512_maskz_compress_epi8(mask64(m.w[0]), index);
    } else {
      const __m512i word = _mm512_maskz_compress_epi8(
          mask64(m.w[j]), _mm512_add_epi8(index, _mm512_set1_epi8(static_cast<char>(64 * j))));
      KARVELINT_ASSERT(n < 64);
      // This word's positions go after the n before it.
      p = _mm512_mask_permutexvar_epi8(
          p, mask64(~std::uint64_t{0} << n),
          _mm512_sub_epi8(index, _mm512_set1_epi8(static_cast<char>(n))), word);
    }
    n += count_ones(m.w[j]);
  };
  (place(J), ...);
  return p;
}
template <unsigned Words>
inline __m512i positions(WideMask<Words> m) noexcept {
  return positions(m, std::make_integer_sequence<unsigned, Words>{});
}

// The positions at which tokens begin, given the positions of the commas
// that end them (`ends`, token k in byte k): after the comma before, and
// token 0 at `first`.
inline __m512i token_begins(__m512i ends, char first) noexcept {
#if !defined(__x86_64__)
  // One two-source permute instead, byte 0 from `first` and byte k from
  // byte k - 1 of `ends`: in 32-bit mode each of the masks below is built
  // from two halves, two kmovd and a kunpckdq, on every call.
  const __m512i from = _mm512_set_epi8(
      62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
      39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
      16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 64);
  return _mm512_permutex2var_epi8(_mm512_add_epi8(ends, splat(one_byte)), from,
                                  _mm512_set1_epi8(first));
#else
  return _mm512_mask_mov_epi8(
      _mm512_add_epi8(
          _mm512_maskz_permutexvar_epi8(mask64(~std::uint64_t{1}),
                                        _mm512_sub_epi8(byte_index(), splat(one_byte)), ends),
          splat(one_byte)),
      mask64(1), _mm512_set1_epi8(first));
#endif
}

}  // namespace
}  // namespace karvelint::detail

#endif
