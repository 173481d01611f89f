// The SSE2 and AVX2 scanners' block converter: the tokens of a block that
// are plain (an optional sign, then digits up to the comma), converted one
// after another from 8-byte words without checking a byte of them again,
// since the block's digit and sign masks have already said what they are.
#ifndef KARVELINT_PLAIN_BLOCK_HPP
#define KARVELINT_PLAIN_BLOCK_HPP

#include <cstdint>

#include "block_scan.hpp"
#include "debug_assert.hpp"
#include "swar_digits.hpp"
#include "vector_token_value.hpp"

namespace karvelint::detail {
namespace {  // see token_value.hpp: one copy per instruction set

// Bit masks of a 64-byte block for the plain test.
struct PlainMasks {
  std::uint64_t digits;  // bit i: block[i] is an ASCII digit
  std::uint64_t signs;   // bit i: block[i] is '+' or '-'
};

// Converts the plain tokens ending at the commas of `commas`, in order,
// while the next has at most sixteen digits: each from the 16 bytes that
// end at its comma, the bytes before its digits cleared by a table row,
// so that one conversion serves every length without a branch on it.
// `Signed` when some token of the run may begin with a sign.
template <bool Signed>
inline BlockRun convert_plain_run(const unsigned char* block, std::uint64_t commas,
                                  const unsigned char* field, std::int32_t* slots) noexcept {
  const std::uint64_t all = commas;
  std::uint32_t tokens = 0;
  std::uint32_t total = 0;
  while (commas != 0) {
    const unsigned char* const end = block + count_trailing_zeros(commas);
    bool negative = false;
    auto digits = static_cast<std::size_t>(end - field);
    if constexpr (Signed) {
      const unsigned char first = *field;
      negative = first == '-';
      digits -= negative || first == '+';  // a lone sign has no digit and gives 0
    }
    std::uint32_t magnitude;
    if (digits <= 8) {
      // Up to eight digits in one word: no clamp needed.
      magnitude = eight_digit_number(
          last_digit_values(digit_values(load_le64(end - 8)), static_cast<unsigned>(digits)));
    } else if (digits <= 16) {
      const __m128i values =
          _mm_and_si128(_mm_sub_epi8(load16(end - 16), bytes_of('0')), last_bytes_mask(digits));
      std::uint64_t wide = sixteen_digits(values);
      const std::uint64_t limit = 2147483647u + std::uint64_t{negative};
      if (wide > limit) wide = limit;
      magnitude = static_cast<std::uint32_t>(wide);
    } else {
      break;  // saturation and leading zeros: the walk's converter
    }
    const std::int32_t value = signed_value(magnitude, negative);
    slots[tokens++] = value;
    total += static_cast<std::uint32_t>(value);
    commas &= commas - 1;
    field = end + 1;
  }
  return {all & ~commas, tokens, total};
}

// The block converter of block_scan.hpp for a scanner whose `masks_of`
// gives PlainMasks of a 64-byte block and of the 16 bytes before it (in the
// low 16 bits). Converts the block's tokens if all are plain, and none when
// one is not, the first token begins more than 16 bytes before the block or
// a field in it is empty.
template <PlainMasks (*masks_of)(const unsigned char*),
          PlainMasks (*masks_of16)(const unsigned char*)>
inline BlockRun convert_plain_block(const unsigned char* block, std::uint64_t commas,
                                    const unsigned char* field, std::int32_t* slots) noexcept {
  // At most 63, and far below 0 after a long token: narrowed only once it
  // is known to lie in -16 .. 63.
  const std::ptrdiff_t field_at = field - block;
  KARVELINT_ASSERT(field_at < 64);
  if (field_at < -16) return {0, 0, 0};
  const std::uint64_t field_bit = field_at >= 0 ? std::uint64_t{1} << field_at : 0;
  const std::uint64_t starts = (commas << 1) | field_bit;  // where this block's tokens begin
  if ((commas & starts) != 0) return {0, 0, 0};            // an empty field
  const PlainMasks m = masks_of(block);
  // Bytes of the block's tokens that no plain token holds there, and, if
  // the first token begins in the 16 bytes before, those of its part there.
  const std::uint64_t before_field = field_at >= 0 ? field_bit - 1 : 0;
  std::uint64_t bad = ~(m.digits | commas | (m.signs & starts)) & ~before_field;
  std::uint64_t signs = m.signs & starts;
  if (field_at < 0) {
    const PlainMasks b = masks_of16(block - 16);
    const auto at = static_cast<unsigned>(16 + field_at);  // 0 .. 15
    const std::uint64_t first = std::uint64_t{1} << at;
    if (((~(b.digits | (b.signs & first)) & 0xFFFFu) >> at) != 0) return {0, 0, 0};
    signs |= b.signs & first;
  }
  // A block with such a byte before its last comma is the general
  // converter's whole: converting the tokens before it here would be work
  // done twice.
  if ((commas & ~((bad & (0 - bad)) - 1)) != 0) return {0, 0, 0};
  return signs != 0 ? convert_plain_run<true>(block, commas, field, slots)
                    : convert_plain_run<false>(block, commas, field, slots);
}

}  // namespace
}  // namespace karvelint::detail

#endif
