// The AVX2 scanner's plain-token rounds on 64-byte blocks: the tokens of a
// plain block eight at a time, a round padded with empty tokens rather than
// leaving one or two to a slower loop. A block of 32-bit numbers holds five
// or six tokens, so one round takes them all: no token left over, and the
// loop's trip count is the same for every such block.
#ifndef KARVELINT_VECTOR_PLAIN_EIGHTS_HPP
#define KARVELINT_VECTOR_PLAIN_EIGHTS_HPP

#include <cstddef>
#include <cstdint>

// The rounds themselves where registers have 64 bits; their lanes (the
// digit rows, the ladder of eight) with AVX2 in either mode: the 32-bit
// walk's steps (narrow_pair_walk.hpp) use them too.
#if defined(__AVX2__)
#  include <immintrin.h>
#endif
// Where the rounds of eight are built: these, and the general converter's
// (general_eights.hpp), which need the same instructions and registers.
#if defined(__AVX2__) && defined(__BMI2__) && defined(__POPCNT__) && defined(__x86_64__)
#  define KARVELINT_ROUNDS_OF_EIGHT 1
#else
#  define KARVELINT_ROUNDS_OF_EIGHT 0
#endif

#include "generic/bit_ops.hpp"
#include "generic/block_walk.hpp"
#include "generic/debug_assert.hpp"
#include "vector/token_window.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

#if defined(__AVX2__)
// Bytes 0 .. 16 0xFF, 17 .. 32 '0', the rest 0x10: the 16 bytes at 1 + n
// end with n of '0' for a token of n bytes (all of them at n = 16, none at
// n = -1), a load whose address is the length itself, with neither table
// row arithmetic nor a clamp for the lanes past the block's last token.
// Subtracted from a token's bytes with unsigned saturation, a row leaves
// each digit's value and 0 everywhere else: 0xFF clears the bytes before
// the token, and a sign, below '0', saturates to 0. One instruction where
// a subtraction, a digit test and two masks took five. A token of 17 to
// 79 bytes gets a row that ends in 0x10, the one byte of the rows without
// bit 5, so that the bytewise minimum of a round's rows says whether one
// of its tokens is too long for its lane.
struct SlidingDigits {
  alignas(16) unsigned char bytes[96];
};
constexpr SlidingDigits sliding_digits = [] {
  SlidingDigits t{};
  for (unsigned i = 0; i < sizeof t.bytes; ++i) t.bytes[i] = i < 17 ? 0xFF : i < 33 ? '0' : 0x10;
  return t;
}();

// Two tokens, each the `length` bytes (a sign and digits, -1 .. 79) right
// before its end, in the two 128-bit lanes: their digit values, the sign
// and the bytes before the token cleared, through the first rung of the
// digit ladder. A length of 0 or -1 gives 0, and one over 16 a wrong value
// and a row that clears bit 5 of a byte of `rows_min` (the bytewise
// minimum of the rows).
[[gnu::always_inline]] inline __m256i two_plain_quads(const unsigned char* end_a,
                                                      const unsigned char* end_b,
                                                      std::ptrdiff_t length_a,
                                                      std::ptrdiff_t length_b,
                                                      __m256i& rows_min) noexcept {
  // The row's load stays in sliding_digits.
  KARVELINT_ASSERT(length_a >= -1 && length_a <= 79 && length_b >= -1 && length_b <= 79);
  const __m256i bytes =
      _mm256_inserti128_si256(_mm256_castsi128_si256(load16(end_a - 16)), load16(end_b - 16), 1);
  const __m256i zero_digits =
      _mm256_inserti128_si256(_mm256_castsi128_si256(load16(sliding_digits.bytes + 1 + length_a)),
                              load16(sliding_digits.bytes + 1 + length_b), 1);
  rows_min = _mm256_min_epu8(rows_min, zero_digits);
  return digit_quads(_mm256_subs_epu8(bytes, zero_digits));
}

// Two fours of signed_four (64-bit lanes: tokens 0, 2, 1, 3 and 4, 6, 5,
// 7) as eight 32-bit lanes in order.
[[gnu::always_inline]] inline __m256i fours_in_order(__m256i first, __m256i second) noexcept {
  return _mm256_permutevar8x32_epi32(_mm256_blend_epi32(first, _mm256_slli_epi64(second, 32), 0xAA),
                                     _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7));
}

// The values of eight tokens in 32-bit lanes, in order, from their pairs
// through the first rung of the ladder (token 2k in the low 128-bit lane of
// pair k, token 2k + 1 in the high one), for bit k of `negative` (the low
// eight bits) set when token k is negative.
[[gnu::always_inline]] inline __m256i eight_token_values(__m256i q01, __m256i q23, __m256i q45,
                                                         __m256i q67, unsigned negative) noexcept {
  // 32-bit lanes: tokens 0, 4, 2, 6, 1, 5, 3, 7.
  const __m256i first = signed_four(octet_numbers(digit_octets(q01, q23)), negative & 15);
  const __m256i second = signed_four(octet_numbers(digit_octets(q45, q67)), (negative >> 4) & 15);
  return fours_in_order(first, second);
}

// The same from the ladder's second rung, digit_octets of tokens 0 .. 3
// and of 4 .. 7.
[[gnu::always_inline]] inline __m256i eight_octet_values(__m256i octets0123, __m256i octets4567,
                                                         unsigned negative) noexcept {
  const __m256i first = signed_four(octet_numbers(octets0123), negative & 15);
  const __m256i second = signed_four(octet_numbers(octets4567), (negative >> 4) & 15);
  return fours_in_order(first, second);
}

// The sum of the first `count` (at most 8) 32-bit lanes of `values`,
// added to `sums` lane by lane.
[[gnu::always_inline]] inline __m256i add_first_lanes(__m256i sums, __m256i values,
                                                      std::uint32_t count) noexcept {
  const __m256i kept = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)),
                                          _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  return _mm256_add_epi32(sums, _mm256_and_si256(values, kept));
}

#endif

#if KARVELINT_ROUNDS_OF_EIGHT
// How far convert_plain_eights came: the commas whose tokens it left, the
// field the first of those begins at, and the tokens it stored and their
// sum.
struct PlainEightsRun {
  std::uint64_t commas;
  const unsigned char* field;
  std::uint32_t tokens;
  std::uint32_t total;
};

// Converts the plain tokens ending at the commas of `commas` (a 64-byte
// block, every token an optional sign then digits; the first begins at
// `field`), eight a round, while `room` leaves eight slots from the
// round's first: each round stores eight slots whole, past the block's
// last token whatever its lanes held there, which the next round or the
// walk overwrites. `starts`: the bits of the block's bytes where a token
// begins; `minus_starts`: those where it begins with '-' (not the first
// token's when it begins before the block). Stops before the round that
// lacks the room or holds a token over 16 bytes.
inline PlainEightsRun convert_plain_eights(const unsigned char* block, std::uint64_t commas,
                                           const unsigned char* field, std::uint64_t starts,
                                           std::uint64_t minus_starts, std::int32_t* slots,
                                           std::uint32_t room) noexcept {
  // The first token's length, at most 16 bytes before the block and 63 in
  // it, keeps its row in sliding_digits.
  KARVELINT_ASSERT(block - field <= 16);
  // Bit k: token k is negative, in order.
  std::uint64_t negative = _pext_u64(minus_starts, starts);
  if (field < block) negative = negative << 1 | static_cast<std::uint64_t>(*field == '-');
  std::uint32_t tokens = 0;
  auto left = static_cast<std::uint32_t>(_mm_popcnt_u64(commas));
  __m256i sums = _mm256_setzero_si256();
  while (left != 0 && room - tokens >= 8) {
    // Past the last comma the scan gives 64: a lane whose load, the
    // block's last 16 bytes, stays in the block, and whose value no slot
    // and no sum keeps. `before`: where the token before ended.
    std::ptrdiff_t before = field - block - 1;
    const std::uint64_t round_commas = commas;
    __m256i rows_min = _mm256_set1_epi8(-1);
    const auto two = [&]() noexcept {
      const std::ptrdiff_t end_a = trailing_zeros_or_64(commas);
      commas = _blsr_u64(commas);
      const std::ptrdiff_t end_b = trailing_zeros_or_64(commas);
      commas = _blsr_u64(commas);
      const std::ptrdiff_t length_a = end_a - before - 1;
      before = end_b;
      return two_plain_quads(block + end_a, block + end_b, length_a, end_b - end_a - 1, rows_min);
    };
    const __m256i q01 = two();
    const __m256i q23 = two();
    const __m256i q45 = two();
    // Most blocks of 32-bit numbers hold six tokens or fewer: the last two
    // lanes are then empty, with no loads or ladder of their own.
    const __m256i q67 = left > 6 ? two() : _mm256_setzero_si256();
    // A token over 16 bytes: convert_plain_run takes the round's tokens,
    // and the walk the long one. (So may, seldom, the bytes after the
    // block's last comma, the first token of the next block, when a round
    // reaches them and they are as long.)
    if (!_mm256_testc_si256(rows_min, _mm256_set1_epi8(0x20))) {
      commas = round_commas;
      break;
    }
    const __m256i values = eight_token_values(q01, q23, q45, q67, static_cast<unsigned>(negative));
    _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(slots + tokens)), values);
    const std::uint32_t count = left < 8 ? left : 8;
    sums = add_first_lanes(sums, values, count);
    tokens += count;
    left -= count;
    negative >>= 8;
    field = block + before + 1;
  }
  return {commas, field, tokens, lane_sum(sums)};
}
#endif

}  // namespace
}  // namespace karvelint::detail

#endif
