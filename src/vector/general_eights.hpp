// The AVX2 scanner's rounds for the general converter on 64-byte blocks:
// the tokens of a block of any tokens, eight at a time, each from the digit
// run the block's masks found for it. A token costs two loads and its share
// of one ladder, rather than a ladder, a clamp and a sign of its own; a
// round is padded with empty runs rather than leaving the block's last
// tokens to a loop of one at a time.
#ifndef KARVELINT_VECTOR_GENERAL_EIGHTS_HPP
#define KARVELINT_VECTOR_GENERAL_EIGHTS_HPP

#include <cstddef>
#include <cstdint>

#include "generic/bit_ops.hpp"
#include "generic/debug_assert.hpp"
#include "vector/plain_eights.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

// The digit rows and the pairs of runs, which the general converter's
// rounds of four in 32-bit mode share (general_fours.hpp).
#if defined(__AVX2__)
// Row n, for a digit run of n bytes (0 .. 127) that ends at a 16-byte
// load's end: subtracted from the load's bytes with unsigned saturation,
// it leaves the run's digit values and 0 before it. A run of more than 16
// digits, whose first digit is no zero, is past either limit whatever its
// last 16 digits are: its row leaves its load's first digit 10 more, which
// puts the first eight digits' number at 10^8 or more, and the token's at
// 10^16 or more, which the clamp saturates. One row a lane from the run's
// length alone: no clamp of the length first.
struct RunDigitRows {
  alignas(16) unsigned char rows[128][16];
};
constexpr RunDigitRows run_digit_rows = [] {
  RunDigitRows t{};
  for (unsigned n = 0; n < 128; ++n) {
    for (unsigned i = 0; i < 16; ++i) {
      t.rows[n][i] = n > 16 ? (i == 0 ? '0' - 10 : '0') : i < 16 - n ? 0xFF : '0';
    }
  }
  return t;
}();

// Two digit runs, each of `count_a` or `count_b` bytes right before `end_a`
// or `end_b`, in the two 128-bit lanes as digit values, 0 before each run.
[[gnu::always_inline]] inline __m256i two_run_digits(const unsigned char* end_a,
                                                     const unsigned char* end_b,
                                                     std::ptrdiff_t count_a,
                                                     std::ptrdiff_t count_b) noexcept {
  KARVELINT_ASSERT(count_a >= 0 && count_a < 128 && count_b >= 0 && count_b < 128);
  const __m256i bytes =
      _mm256_inserti128_si256(_mm256_castsi128_si256(load16(end_a - 16)), load16(end_b - 16), 1);
  const auto row = [](std::ptrdiff_t count) noexcept {
    return _mm_load_si128(
        static_cast<const __m128i*>(static_cast<const void*>(run_digit_rows.rows[count])));
  };
  const __m256i rows =
      _mm256_inserti128_si256(_mm256_castsi128_si256(row(count_a)), row(count_b), 1);
  return _mm256_subs_epu8(bytes, rows);
}

// The same through the first rung of the digit ladder.
[[gnu::always_inline]] inline __m256i two_run_quads(const unsigned char* end_a,
                                                    const unsigned char* end_b,
                                                    std::ptrdiff_t count_a,
                                                    std::ptrdiff_t count_b) noexcept {
  return digit_quads(two_run_digits(end_a, end_b, count_a, count_b));
}
#endif

#if KARVELINT_ROUNDS_OF_EIGHT
// A token's significant digits, bytes `from` to `to` (exclusive) of the
// block, -63 <= from <= to <= 64, and its sign.
struct DigitRun {
  std::ptrdiff_t from;
  std::ptrdiff_t to;
  bool negative;
};

// The slots the rounds may need: a block holds at most 32 tokens that end
// in it, and the rounds store whole eights.
inline constexpr std::uint32_t general_eights_room = 40;

// Converts, in order, the token whose run is `lead` (its `from` in the low
// 32 bits, its `to` in the high ones, each a 32-bit signed number), then
// those whose k-th lowest bits are those of `froms` (first significant
// digit) and `tos` (end of the digits), eight a round, for bit k of
// `negative` set when token k is negative, the lead token 0; stores each
// round's eight slots whole, past the last token whatever its lanes held
// there, and gives their sum. Out of line, with arguments and result in
// registers: inlined, mixed text ran 4% faster, but the walk around it
// was allocated otherwise, and its plain blocks ran 1-2% slower (texts of
// 32-bit numbers and of single digits).
[[gnu::noinline]] std::uint32_t general_eight_rounds(const unsigned char* block,
                                                     std::uint64_t froms, std::uint64_t tos,
                                                     std::uint64_t negative, std::uint64_t lead,
                                                     std::int32_t* slots) noexcept {
  auto left = static_cast<std::uint32_t>(_mm_popcnt_u64(froms)) + 1;
  // The last round's whole store ends at most seven slots past the last
  // token, within the room.
  KARVELINT_ASSERT(left + 7 <= general_eights_room);
  KARVELINT_ASSERT(_mm_popcnt_u64(tos) == _mm_popcnt_u64(froms));
  // Past the last token the scans give 64, an empty run at the block's
  // end, whose load stays in the block: its row clears every byte, and its
  // value is 0 (its sign bit is clear).
  const auto take = [&](std::ptrdiff_t& from, std::ptrdiff_t& to) noexcept {
    from = trailing_zeros_or_64(froms);
    to = trailing_zeros_or_64(tos);
    froms = _blsr_u64(froms);
    tos = _blsr_u64(tos);
  };
  // Each round's first run is taken before it, so that no select or
  // branch in the round tells the lead token from the others.
  std::ptrdiff_t lead_from = static_cast<std::int32_t>(static_cast<std::uint32_t>(lead));
  std::ptrdiff_t lead_to = static_cast<std::int32_t>(static_cast<std::uint32_t>(lead >> 32));
  std::uint32_t tokens = 0;
  __m256i sums = _mm256_setzero_si256();
  do {
    const auto two = [&](std::ptrdiff_t from_a, std::ptrdiff_t to_a) noexcept {
      std::ptrdiff_t from_b;
      std::ptrdiff_t to_b;
      take(from_b, to_b);
      return two_run_quads(block + to_a, block + to_b, to_a - from_a, to_b - from_b);
    };
    const auto next_two = [&]() noexcept {
      std::ptrdiff_t from_a;
      std::ptrdiff_t to_a;
      take(from_a, to_a);
      return two(from_a, to_a);
    };
    const __m256i q01 = two(lead_from, lead_to);
    const __m256i q23 = next_two();
    const __m256i q45 = next_two();
    // All eight lanes whatever the count: a block of mixed text holds five
    // tokens or so, and a branch that skipped the last two lanes of a round
    // of six or fewer was mispredicted so often that mixed text ran 4-5%
    // slower with it.
    const __m256i q67 = next_two();
    take(lead_from, lead_to);
    const __m256i values = eight_token_values(q01, q23, q45, q67, static_cast<unsigned>(negative));
    _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(slots + tokens)), values);
    // Lanes past the last token hold 0: no mask keeps them out of the sum.
    sums = _mm256_add_epi32(sums, values);
    const std::uint32_t count = left < 8 ? left : 8;
    tokens += count;
    left -= count;
    negative >>= 8;
  } while (left != 0);
  return lane_sum(sums);
}

// The tokens the rounds took, and their sum.
struct GeneralEightsRun {
  std::uint32_t tokens;
  std::uint32_t total;
};

// Converts, in order, `first` if `has_first` (a token that began before
// the block), then the tokens whose k-th lowest bits are those of `froms`
// and `tos` (at least one, if no `first`), with the sign bits of
// `negatives` at their `froms` bits, through general_eight_rounds; `slots`
// has general_eights_room slots.
[[gnu::always_inline]] inline GeneralEightsRun convert_general_eights(
    const unsigned char* block, std::uint64_t froms, std::uint64_t tos, std::uint64_t negatives,
    bool has_first, DigitRun first, std::int32_t* slots) noexcept {
  KARVELINT_ASSERT(has_first || froms != 0);
  // Bit k: token k is negative, in order.
  std::uint64_t negative = _pext_u64(negatives, froms);
  DigitRun lead = first;
  if (has_first) {
    negative = negative << 1 | std::uint64_t{first.negative};
  } else {
    lead.from = trailing_zeros_or_64(froms);
    lead.to = trailing_zeros_or_64(tos);
    froms = _blsr_u64(froms);
    tos = _blsr_u64(tos);
  }
  const auto tokens = static_cast<std::uint32_t>(_mm_popcnt_u64(froms)) + 1;
  const std::uint64_t packed = std::uint64_t{static_cast<std::uint32_t>(lead.from)} |
                               std::uint64_t{static_cast<std::uint32_t>(lead.to)} << 32;
  return {tokens, general_eight_rounds(block, froms, tos, negative, packed, slots)};
}
#endif

}  // namespace
}  // namespace karvelint::detail

#endif
