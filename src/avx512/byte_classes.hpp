// The AVX-512 scanner's byte classes: a 64-byte block's digits, white
// space, signs and zeros as mask registers, from byte constants read from
// memory.
#ifndef KARVELINT_AVX512_BYTE_CLASSES_HPP
#define KARVELINT_AVX512_BYTE_CLASSES_HPP

#include <immintrin.h>

#include <cstdint>

#include "avx512/word_ops.hpp"
#include "vector/token_window.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

// Byte constants of the AVX-512 loops. A vector constant that GCC cannot
// keep in a register through the loop it rebuilds on every pass, from a
// general register (mov, vpbroadcastb), and on this loop such broadcasts
// cost about as much as the work they feed. Read from memory where they are
// used, they cost a load instead.
enum SplatByte : unsigned {
  comma_byte,
  minus_byte,
  plus_byte,
  digit_zero,
  nine_byte,
  one_byte,
  fifteen_byte,
  eleven_byte,
  four_byte,
  eight_byte,
  sixteen_byte,
  space_byte,
  tab_byte,
  splat_bytes
};
// Row k: 64 copies of the byte named by SplatByte k.
struct SplatTable {
  alignas(64) unsigned char rows[splat_bytes][64];
};
constexpr SplatTable splat_table = [] {
  constexpr unsigned char values[splat_bytes] = {',', '-', '+', '0', 9,   1,   15,
                                                 11,  4,   8,   16,  ' ', '\t'};
  SplatTable t{};
  for (unsigned k = 0; k < splat_bytes; ++k) {
    for (unsigned char& byte : t.rows[k]) byte = values[k];
  }
  return t;
}();
inline __m512i splat(SplatByte which) noexcept {
  const unsigned char* table = splat_table.rows[0];
  // Hides what `table` holds, so that the load is not turned back into a
  // constant to rebuild.
  __asm__("" : "+r"(table));
  return _mm512_load_si512(static_cast<const void*>(table + 64 * which));
}

// Bit i: byte i of `v` is an ASCII digit.
inline __mmask64 digit_bytes(__m512i v) noexcept {
  return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, splat(digit_zero)), splat(nine_byte));
}
inline std::uint64_t digit_mask(__m512i v) noexcept { return word_of(digit_bytes(v)); }

// Bit i: byte i of `v` is a digit or a comma, what unsigned plain tokens
// and their commas are made of: one table lookup by the byte's low six
// bits and one compare, where digit_bytes and a comma test take four
// operations. Those bits tell the eleven bytes apart, and every other row
// holds a byte whose low bits are not the row's, which no byte can equal.
inline __mmask64 digit_or_comma_bytes(__m512i v) noexcept {
  alignas(64) static constexpr struct Rows {
    unsigned char byte[64];
  } rows = [] {
    Rows r{};
    for (unsigned i = 0; i < 64; ++i) r.byte[i] = static_cast<unsigned char>((i + 1) % 64);
    r.byte[',' % 64] = ',';
    for (unsigned char d = '0'; d <= '9'; ++d) r.byte[d % 64] = d;
    return r;
  }();
  const __m512i table = _mm512_load_si512(static_cast<const void*>(rows.byte));
  return _mm512_cmpeq_epi8_mask(_mm512_permutexvar_epi8(v, table), v);
}

// Bit i: byte i of `v` is one of the six white-space bytes.
inline std::uint64_t space_mask(__m512i v) noexcept {
  return word_of(_mm512_cmpeq_epi8_mask(v, splat(space_byte))) |
         word_of(_mm512_cmple_epu8_mask(_mm512_sub_epi8(v, splat(tab_byte)), splat(four_byte)));
}

// What a plain token (digits after an optional sign) is made of.
struct PlainClasses {
  std::uint64_t digits;
  std::uint64_t signs;
  std::uint64_t minus;
};
inline PlainClasses plain_classes(__m512i v) noexcept {
  // Left to the compiler: the plain tests of the pair stream take these
  // words back into mask registers, and through word_of they came out slower.
  const std::uint64_t minus = _mm512_cmpeq_epi8_mask(v, splat(minus_byte));
  return {digit_bytes(v), minus | _mm512_cmpeq_epi8_mask(v, splat(plus_byte)), minus};
}

// Bit i: byte i is one a plain token may hold, where tokens end at the bits
// of `commas` and begin at the bits of `begins`.
inline std::uint64_t plain_bytes(const PlainClasses& c, std::uint64_t commas,
                                 std::uint64_t begins) noexcept {
  return c.digits | commas | (c.signs & begins);
}

inline WindowMasks classify_bytes(__m512i v) noexcept {
  const std::uint64_t minus = word_of(_mm512_cmpeq_epi8_mask(v, splat(minus_byte)));
  return {digit_mask(v), word_of(_mm512_cmpeq_epi8_mask(v, splat(digit_zero))), space_mask(v),
          minus | word_of(_mm512_cmpeq_epi8_mask(v, splat(plus_byte))), minus};
}

inline WindowMasks classify_window64(const unsigned char* window) noexcept {
  return classify_bytes(_mm512_loadu_si512(static_cast<const void*>(window)));
}

// token_value's window classification for this scanner: one load.
struct OneLoadWindow {
  static WindowMasks of(const unsigned char* window) noexcept { return classify_window64(window); }
};

}  // namespace
}  // namespace karvelint::detail

#endif
