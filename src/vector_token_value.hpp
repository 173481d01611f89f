// Conversion of one short token with 16-byte vector operations, for the
// vector scanners. Each scanner's source includes it under its own
// instruction set: SSE2 at least, and SSSE3/SSE4.1 forms when those are on.
#ifndef KARVELINT_VECTOR_TOKEN_VALUE_HPP
#define KARVELINT_VECTOR_TOKEN_VALUE_HPP

#include <emmintrin.h>

#include <cstdint>

#if defined(__SSSE3__)
#  include <tmmintrin.h>
#endif

#include "token_value.hpp"

namespace karvelint::detail {
namespace {  // see token_value.hpp: one copy per instruction set

inline __m128i load16(const unsigned char* p) noexcept {
  return _mm_loadu_si128(static_cast<const __m128i*>(static_cast<const void*>(p)));
}

inline std::uint32_t byte_mask(__m128i v) noexcept {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(v));
}

inline __m128i bytes_of(int c) noexcept { return _mm_set1_epi8(static_cast<char>(c)); }

// 16 digit values (0..9, most significant in byte 0) to their number.
// Pairs, then groups of four, then of eight, in 16- and 32-bit lanes: no lane
// can overflow, and the two 8-digit halves meet in 64-bit arithmetic.
inline std::uint64_t sixteen_digits(__m128i d) noexcept {
#if defined(__SSSE3__)
  const __m128i pairs = _mm_maddubs_epi16(d, _mm_set1_epi16(0x010A));
#else
  const __m128i zero = _mm_setzero_si128();
  const __m128i tens = _mm_set1_epi32(0x0001000A);
  const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(d, zero), tens),
                                        _mm_madd_epi16(_mm_unpackhi_epi8(d, zero), tens));
#endif
  const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
  const __m128i octets = _mm_madd_epi16(_mm_packs_epi32(quads, quads), _mm_set1_epi32(0x00012710));
  const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(octets));
  const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(octets, 4)));
  return std::uint64_t{high} * 100000000u + low;
}

// The value of the token [start, end), where `end` is the comma or NUL after
// it. Tokens of up to 16 bytes whose 16-byte windows lie inside the text
// (from `text` on) take the vector route; the rest go byte by byte.
inline std::int32_t token_value(const unsigned char* text, const unsigned char* start,
                                const unsigned char* end) noexcept {
  const auto length = static_cast<std::uint32_t>(end - start);
  if (length > 16 || end - text < 16)
    return parse_token_bytewise(const_cast<unsigned char*>(start)).value;

  // The token fills the last `length` bytes of the window.
  const __m128i window = load16(end - 16);
  const __m128i digit_values = _mm_sub_epi8(window, bytes_of('0'));
  const std::uint32_t digits =
      byte_mask(_mm_cmpeq_epi8(_mm_min_epu8(digit_values, bytes_of(9)), digit_values));
  const __m128i control = _mm_sub_epi8(window, bytes_of('\t'));
  const std::uint32_t spaces =
      byte_mask(_mm_or_si128(_mm_cmpeq_epi8(window, bytes_of(' ')),
                             _mm_cmpeq_epi8(_mm_min_epu8(control, bytes_of(4)), control)));
  const std::uint32_t minus = byte_mask(_mm_cmpeq_epi8(window, bytes_of('-')));
  const std::uint32_t signs = minus | byte_mask(_mm_cmpeq_epi8(window, bytes_of('+')));

  const std::uint32_t first = 16 - length;
  const std::uint32_t token = 0xFFFFu << first;
  // First byte after the white space; 16 when the token is all white space.
  const auto number = static_cast<std::uint32_t>(__builtin_ctz((~spaces & token) | 0x10000u));
  const std::uint32_t has_sign = (signs >> number) & 1u;
  const bool negative = ((minus >> number) & 1u) != 0;
  const std::uint32_t digits_from = number + has_sign;
  // Bits from 16 up are clear in `digits`, so the run stops at the window's end.
  const auto run = static_cast<std::uint32_t>(__builtin_ctz(~(digits >> digits_from)));
  if (run == 0) return 0;
  const std::uint32_t digits_to = digits_from + run;

  __m128i run_values;
  if (digits_to == 16) {
    run_values = digit_values;
  } else {
#if defined(__SSSE3__)
    // Move the run to the window's end; indices below 0 select zero bytes.
    const __m128i shift =
        _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                     bytes_of(static_cast<int>(digits_to) - 16));
    run_values = _mm_shuffle_epi8(digit_values, shift);
#else
    const unsigned char* run_end = end - (16 - digits_to);
    if (run_end - text < 16) return parse_token_bytewise(const_cast<unsigned char*>(start)).value;
    run_values = _mm_sub_epi8(load16(run_end - 16), bytes_of('0'));
#endif
  }
  // Keep the last `run` bytes: the digits of the run, as leading zeros pad them.
  const __m128i keep =
      _mm_cmpgt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                     bytes_of(15 - static_cast<int>(run)));
  std::uint64_t magnitude = sixteen_digits(_mm_and_si128(run_values, keep));
  if (magnitude > saturated_magnitude) magnitude = saturated_magnitude;
  return clamp_to_int32(magnitude, negative);
}

}  // namespace
}  // namespace karvelint::detail

#endif
