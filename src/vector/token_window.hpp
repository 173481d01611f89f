// The vector scanners' digit ladder (16 digit values to their number, in
// the 128-bit lanes of 128-, 256- and 512-bit vectors), the clamp and sign
// that end every SSE2 and AVX2 conversion (with AVX2 also the sum of a
// round's lanes), and the conversion of one token through a 16-, 32- or
// 64-byte window (four plain tokens at once with AVX2). Each scanner's
// source includes it under its own instruction set: SSE2 at least, and
// SSSE3, AVX2 and AVX-512BW forms when those are on.
#ifndef KARVELINT_VECTOR_TOKEN_WINDOW_HPP
#define KARVELINT_VECTOR_TOKEN_WINDOW_HPP

#include <emmintrin.h>

#include <cstdint>

#if defined(__AVX2__)
#  include <immintrin.h>
#elif defined(__SSSE3__)
#  include <tmmintrin.h>
#endif

#include "generic/bit_ops.hpp"
#include "generic/swar_digits.hpp"
#include "generic/token_value.hpp"
#include "vector/byte_classes.hpp"

namespace karvelint::detail {
namespace {  // see token_value.hpp: one copy per instruction set

// The significant digits of a run that the converters read: more than ten
// saturate, and eleven of them, the first not a zero, are enough for the
// clamp to see it.
inline constexpr unsigned run_digits_read = 11;

inline __m128i load16(const unsigned char* p) noexcept {
  return _mm_loadu_si128(static_cast<const __m128i*>(static_cast<const void*>(p)));
}

inline std::uint32_t byte_mask(__m128i v) noexcept {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(v));
}

inline __m128i bytes_of(int c) noexcept { return _mm_set1_epi8(static_cast<char>(c)); }

// The digit ladder, in 128-bit lanes: 16 digit values (0..9, most
// significant first) to four 32-bit values of four digits each, then two
// lanes of those to 32-bit values of eight digits: lane a's two in 32-bit
// lanes 0 and 1, lane b's in 2 and 3. Pairs, fours and eights in 16- and
// 32-bit lanes: no lane can overflow.
inline __m128i digit_quads(__m128i d) noexcept {
#if defined(__SSSE3__)
  const __m128i pairs = _mm_maddubs_epi16(d, _mm_set1_epi16(0x010A));
#else
  const __m128i zero = _mm_setzero_si128();
  const __m128i tens = _mm_set1_epi32(0x0001000A);
  const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(d, zero), tens),
                                        _mm_madd_epi16(_mm_unpackhi_epi8(d, zero), tens));
#endif
  return _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
}
inline __m128i digit_octets(__m128i quads_a, __m128i quads_b) noexcept {
  return _mm_madd_epi16(_mm_packs_epi32(quads_a, quads_b), _mm_set1_epi32(0x00012710));
}
#if defined(__AVX2__)
// The same, on both 128-bit lanes of a 256-bit vector at once.
inline __m256i digit_quads(__m256i d) noexcept {
  return _mm256_madd_epi16(_mm256_maddubs_epi16(d, _mm256_set1_epi16(0x010A)),
                           _mm256_set1_epi32(0x00010064));
}
inline __m256i digit_octets(__m256i quads_a, __m256i quads_b) noexcept {
  return _mm256_madd_epi16(_mm256_packs_epi32(quads_a, quads_b), _mm256_set1_epi32(0x00012710));
}
#endif
#if defined(__AVX512BW__)
// And on the four 128-bit lanes of a 512-bit vector, for the AVX-512 scanner.
inline __m512i digit_quads(__m512i d) noexcept {
  return _mm512_madd_epi16(_mm512_maddubs_epi16(d, _mm512_set1_epi16(0x010A)),
                           _mm512_set1_epi32(0x00010064));
}
inline __m512i digit_octets(__m512i quads_a, __m512i quads_b) noexcept {
  return _mm512_madd_epi16(_mm512_packs_epi32(quads_a, quads_b), _mm512_set1_epi32(0x00012710));
}
#endif

// The numbers of the first and the last eight of 16 digit values.
struct DigitHalves {
  std::uint32_t high;  // the first eight, below 10^8
  std::uint32_t low;   // the last eight
};

// 16 digit values (0..9, most significant in byte 0) to their halves' numbers.
inline DigitHalves sixteen_digit_halves(__m128i d) noexcept {
  const __m128i quads = digit_quads(d);
  const __m128i octets = digit_octets(quads, quads);
  const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(octets));
  const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(octets, 4)));
  return {high, low};
}

// The number of 16 digit values: the two halves meet in 64-bit arithmetic.
inline std::uint64_t sixteen_digits(__m128i d) noexcept {
  const DigitHalves halves = sixteen_digit_halves(d);
  return std::uint64_t{halves.high} * 100000000u + halves.low;
}

// Row n: 16 bytes, the last n of them 0xFF: the digits of a number that
// ends at a 16-byte load's last byte.
struct LastBytes {
  alignas(16) unsigned char rows[17][16];
};
constexpr LastBytes last_bytes = [] {
  LastBytes t{};
  for (unsigned n = 0; n <= 16; ++n) {
    for (unsigned i = 16 - n; i < 16; ++i) t.rows[n][i] = 0xFF;
  }
  return t;
}();

inline __m128i last_bytes_mask(std::size_t n) noexcept {
  return _mm_load_si128(static_cast<const __m128i*>(static_cast<const void*>(last_bytes.rows[n])));
}

// The value of the `count` digits (at most 16) that end right before `end`,
// clamped to its sign's limit and signed: the conversion every SSE2 and
// AVX2 converter ends with. The 16 bytes before `end` must be text.
inline std::int32_t digits_before(const unsigned char* end, std::size_t count,
                                  bool negative) noexcept {
  const __m128i values = _mm_sub_epi8(load16(end - 16), bytes_of('0'));
  const __m128i digits = _mm_and_si128(values, last_bytes_mask(count));
  if constexpr (wide_registers) {
    std::uint64_t magnitude = sixteen_digits(digits);
    const std::uint64_t limit = 2147483647u + std::uint64_t{negative};
    if (magnitude > limit) magnitude = limit;
    return signed_value(static_cast<std::uint32_t>(magnitude), negative);
  } else {
    // In 32-bit words, which take one register each there: a high half of
    // 22 or more is past either limit, and taken as 22 it keeps the number
    // below 2^32 (2,299,999,999 at most) and still past it. Selects, not
    // branches: saturation is common in some texts.
    const DigitHalves halves = sixteen_digit_halves(digits);
    const std::uint32_t limit = 2147483647u + std::uint32_t{negative};
    const std::uint32_t high = halves.high < 22 ? halves.high : 22;
    std::uint32_t magnitude = high * 100000000u + halves.low;
    magnitude = magnitude > limit ? limit : magnitude;
    return signed_value(magnitude, negative);
  }
}

#if defined(__AVX2__)
// Row m: four 64-bit lanes, all ones where the token of that lane is
// negative, for bit k of m set when token k is; the lanes hold tokens 0, 2,
// 1 and 3, as four_token_values leaves them.
struct NegativeTokenLanes {
  alignas(32) std::uint64_t rows[16][4];
};
constexpr NegativeTokenLanes negative_token_lanes = [] {
  NegativeTokenLanes t{};
  constexpr unsigned token_in_lane[4] = {0, 2, 1, 3};
  for (unsigned m = 0; m < 16; ++m) {
    for (unsigned lane = 0; lane < 4; ++lane) {
      t.rows[m][lane] = (m >> token_in_lane[lane]) & 1u ? ~std::uint64_t{0} : 0;
    }
  }
  return t;
}();

// The 64-bit numbers of eight-digit halves in 32-bit lanes (high, low).
[[gnu::always_inline]] inline __m256i octet_numbers(__m256i octets) noexcept {
  return _mm256_add_epi64(_mm256_mul_epu32(octets, _mm256_set1_epi64x(100000000)),
                          _mm256_srli_epi64(octets, 32));
}

// Clamps the four 64-bit magnitudes of `numbers` (tokens 0, 2, 1, 3 of a
// four, as digit_octets leaves them) to their sign's limit and signs them,
// for bit k of `negative` set when token k is negative: the clamp and sign
// of every AVX2 round of four or eight tokens.
[[gnu::always_inline]] inline __m256i signed_four(__m256i numbers, unsigned negative) noexcept {
  const __m256i minus = _mm256_load_si256(
      static_cast<const __m256i*>(static_cast<const void*>(negative_token_lanes.rows[negative])));
  // 2^31 - 1, or 2^31 for a negative token.
  const __m256i limit = _mm256_sub_epi64(_mm256_set1_epi64x(2147483647), minus);
  numbers = _mm256_blendv_epi8(numbers, limit, _mm256_cmpgt_epi64(numbers, limit));
  return _mm256_sub_epi64(_mm256_xor_si256(numbers, minus), minus);
}

// The values of four tokens, each `digits[k]` digits (at most 16) right
// before `ends[k]`, negated where bit k of `negative` is set and clamped to
// 32 bits, in 32-bit lanes 0 .. 3: the ladder of digits_before run once for
// all four, two tokens to a 256-bit vector, the four meeting in one vector
// of 64-bit values for the clamp and the sign.
inline __m128i four_token_values(const unsigned char* const ends[4], const std::size_t digits[4],
                                 unsigned negative) noexcept {
  const auto two = [&](unsigned k) {
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(ends[k] - 16)),
                                                  load16(ends[k + 1] - 16), 1);
    const __m256i keep = _mm256_inserti128_si256(_mm256_castsi128_si256(last_bytes_mask(digits[k])),
                                                 last_bytes_mask(digits[k + 1]), 1);
    return digit_quads(_mm256_and_si256(_mm256_sub_epi8(bytes, _mm256_set1_epi8('0')), keep));
  };
  // The ladder works within each 128-bit half: the tokens come out in
  // 64-bit lanes 0, 2, 1, 3, and the permutation puts them in order.
  const __m256i numbers = signed_four(octet_numbers(digit_octets(two(0), two(2))), negative);
  return _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(numbers, _mm256_setr_epi32(0, 4, 2, 6, 0, 0, 0, 0)));
}

// The wrapping sum of the 32-bit lanes of `sums`: the total of the values
// that rounds of four or eight, or a run of them, left added up lane by
// lane (each round adds its values to the lanes, so that only the run's
// end pays for the sum across them).
[[gnu::always_inline]] inline std::uint32_t lane_sum(__m128i sums) noexcept {
  sums = _mm_add_epi32(sums, _mm_unpackhi_epi64(sums, sums));
  sums = _mm_add_epi32(sums, _mm_srli_epi64(sums, 32));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums));
}
[[gnu::always_inline]] inline std::uint32_t lane_sum(__m256i sums) noexcept {
  return lane_sum(_mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)));
}

// The same for values kept in the four 64-bit lanes of `sums`, as the
// clamp and sign or a sum of absolute differences leave them: the wrapping
// sum of their low halves, with no shuffle to 32-bit lanes first (carries
// into the high halves never reach the result).
[[gnu::always_inline]] inline std::uint32_t lane_sum_64(__m256i sums) noexcept {
  __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
}
#endif

// The digit count of the plain token [from, end) and whether it is
// negative: after its first byte if that is a sign, where `Signed` says a
// token may begin with one (else every byte is a digit). A lone sign has
// no digit and gives 0.
template <bool Signed>
[[gnu::always_inline]] inline std::size_t plain_digits(const unsigned char* from,
                                                       const unsigned char* end,
                                                       bool& negative) noexcept {
  auto digits = static_cast<std::size_t>(end - from);
  negative = false;
  if constexpr (Signed) {
    const unsigned char first = *from;
    negative = first == '-';
    digits -= negative || first == '+';
  }
  return digits;
}

#if defined(__AVX2__)
// Four plain tokens through four_token_values, and what follows them.
template <class Mask>
struct FourPlainTokens {
  __m128i values;             // in 32-bit lanes 0 .. 3; 0 for a missing token
  Mask rest;                  // the commas after the four
  const unsigned char* next;  // where the token after them begins
  unsigned count;             // the tokens converted: 4, or fewer if `Padded`
  bool converted;             // else one has more than 16 digits, and none is converted
};

// The next four plain tokens, from `field` on, ending at the commas of
// `commas`, a bit per byte from `block`, each read from the 16 bytes that
// end at its comma (`Signed` as for plain_digits). `Padded`: fewer than
// four commas may be left, the missing tokens then empty digit runs read
// from the 16 bytes before `pad`, which must be text; else four are.
template <bool Signed, bool Padded, class Mask>
[[gnu::always_inline]] inline FourPlainTokens<Mask> four_plain_tokens(
    const unsigned char* block, Mask commas, const unsigned char* field,
    [[maybe_unused]] const unsigned char* pad) noexcept {
  const unsigned char* ends[4];
  std::size_t digits[4];
  unsigned negative = 0;
  bool short_enough = true;
  unsigned count = 0;
  for (unsigned k = 0; k < 4; ++k) {
    if constexpr (Padded) {
      if (commas == 0) {
        ends[k] = pad;
        digits[k] = 0;
        continue;
      }
    }
    ends[k] = block + count_trailing_zeros(commas);
    commas &= commas - 1;
    bool is_negative;
    digits[k] = plain_digits<Signed>(field, ends[k], is_negative);
    negative |= static_cast<unsigned>(is_negative) << k;
    short_enough &= digits[k] <= 16;
    field = ends[k] + 1;
    ++count;
  }
  if (!short_enough) return {_mm_setzero_si128(), commas, field, 0, false};
  return {four_token_values(ends, digits, negative), commas, field, count, true};
}
#endif

// Bit masks of a 64-byte window: bit i says what byte i is.
struct WindowMasks {
  std::uint64_t digits;
  std::uint64_t zeros;
  std::uint64_t spaces;
  std::uint64_t signs;
  std::uint64_t minus;
};

// The masks of the 64-byte window at `window`.
inline WindowMasks classify_window(const unsigned char* window) noexcept {
  const auto m = byte_classes<64>(window);
  return {m.digits, m.zeros, m.spaces, m.signs, m.minus};
}

// The bytes of text token_value needs before a token's end to read it
// through its window: the 64-byte window, and the 16-byte load that ends
// with the digit run, which may begin up to 16 bytes before the window.
inline constexpr std::ptrdiff_t window_text_before = 80;

// The window classification token_value uses by default.
struct FourLoadWindow {
  static WindowMasks of(const unsigned char* window) noexcept { return classify_window(window); }
};

// The value of the token [start, end), where `end` is the comma or NUL after
// it. A token of up to 63 bytes with window_text_before bytes of text
// before its end is read from the 64-byte window that ends at `end` and
// the 16 bytes that end with its digit run, all inside the text; white
// space, sign, leading zeros and trailing junk are found from the window's
// bit masks without a branch on the token's bytes. Other tokens go byte by byte.
// `Window::of` gives the masks of a 64-byte window: FourLoadWindow, or the
// AVX-512 scanner's one-load form. (A type, not a function pointer: a call
// through a pointer is one the undefined-behaviour sanitizer checks, with
// a runtime that a C host lacks.)
template <class Window = FourLoadWindow>
inline std::int32_t token_value(const unsigned char* text, const unsigned char* start,
                                const unsigned char* end) noexcept {
  // The whole difference is compared: a token may be longer than 4 GiB.
  const std::ptrdiff_t length = end - start;
  if (length > 63 || end - text < window_text_before)
    return parse_token_bytewise(const_cast<unsigned char*>(start)).value;

  const unsigned char* const window = end - 64;
  const WindowMasks m = Window::of(window);
  // The token is bits 64 - length .. 63; bit 0 is never in it, and so bit 63
  // is clear in every mask below once shifted right by at least one.
  const std::uint64_t token = ~std::uint64_t{0} << (64 - static_cast<unsigned>(length));
  // First byte after the white space; bit 63 stands in when all is white space,
  // and then no digit follows it.
  const unsigned number = count_trailing_zeros((~m.spaces & token) | (std::uint64_t{1} << 63));
  const auto has_sign = static_cast<unsigned>((m.signs >> number) & 1u);
  const bool negative = ((m.minus >> number) & 1u) != 0;
  // Digits and zeros from the first byte after the sign on; a sign at byte 63
  // leaves nothing.
  const std::uint64_t digits = ((m.digits & token) >> number) >> has_sign;
  const std::uint64_t zeros = ((m.zeros & token) >> number) >> has_sign;
  const unsigned run = count_trailing_zeros(~digits);
  const unsigned leading = count_trailing_zeros(~zeros);
  const unsigned significant = run - (leading < run ? leading : run);
  const unsigned digits_to = number + has_sign + run;  // 1 .. 64

  const unsigned count = significant < run_digits_read ? significant : run_digits_read;
  return digits_before(window + (digits_to - significant + count), count, negative);
}

// --- The SSE2 and AVX2 scanners' conversion --------------------------------
//
// Those scanners' blocks hold only comma and NUL masks, so each token is
// converted on its own, with as little work as its form allows: a plain
// token (an optional sign, then one to sixteen digits) from one or two
// 8-byte words that end at its comma, any other short token from the bit
// masks of a 16- or 32-byte window that ends there. Every load ends at or
// before the token's end and starts inside the text.

// The value of a token of `length` bytes (1 <= length < Width) that ends at
// the end of the `Width`-byte window at `window`, 16 or 32 bytes, from its
// masks; the 16 bytes before the window's start must be text too.
template <unsigned Width>
[[gnu::always_inline]] inline std::int32_t window_token_value(const unsigned char* window,
                                                              unsigned length) noexcept {
  static_assert(Width == 16 || Width == 32);
  const auto m = byte_classes<Width>(window);
  constexpr std::uint32_t last = std::uint32_t{1} << (Width - 1);
  // The token is bits Width - length .. Width - 1, and bit 0 never in it:
  // every mask below, once shifted right by at least one, has bit Width - 1
  // clear.
  const std::uint32_t token = static_cast<std::uint32_t>(~std::uint64_t{0} << (Width - length));
  // First byte after the white space; the last bit stands in when all is
  // white space, and no digit follows it then.
  const auto number = static_cast<unsigned>(__builtin_ctz((~m.spaces & token) | last));
  const auto has_sign = (m.signs >> number) & 1u;
  const bool negative = ((m.minus >> number) & 1u) != 0;
  const std::uint32_t digits = ((m.digits & token) >> number) >> has_sign;
  const std::uint32_t zeros = ((m.zeros & token) >> number) >> has_sign;
  const auto run = static_cast<unsigned>(__builtin_ctz(~digits));
  const auto leading = static_cast<unsigned>(__builtin_ctz(~zeros));
  const unsigned significant = run - (leading < run ? leading : run);
  const unsigned digits_to = number + has_sign + run;  // 1 .. Width
  const unsigned count = significant < run_digits_read ? significant : run_digits_read;
  return digits_before(window + (digits_to - significant + count), count, negative);
}

// Any token the fast paths below refuse.
[[gnu::noinline]] std::int32_t long_token_value(const unsigned char* text,
                                                const unsigned char* start,
                                                const unsigned char* end) noexcept {
  return token_value(text, start, end);
}

// The value of the token [start, end) of the text that begins at `text`,
// for a token the block converter did not take: most often a short one
// with white space, a sign, junk or leading zeros in it, which the 16-byte
// window takes without a branch on its bytes. Inlined into the block
// walk's loop: a call per token would cost more than its conversion.
[[gnu::always_inline]] inline std::int32_t short_token_value(const unsigned char* text,
                                                             const unsigned char* start,
                                                             const unsigned char* end) noexcept {
  // Compared whole: a token may be longer than 4 GiB.
  const std::ptrdiff_t length = end - start;
  const std::ptrdiff_t room = end - text;  // how far back from `end` loads may reach
  if (length < 16 && room >= 32) {
    return window_token_value<16>(end - 16, static_cast<unsigned>(length));
  }
  if (length < 32 && room >= 48) {
    return window_token_value<32>(end - 32, static_cast<unsigned>(length));
  }
  return long_token_value(text, start, end);
}

}  // namespace
}  // namespace karvelint::detail

#endif
