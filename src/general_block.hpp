// The SSE2 and AVX2 scanners' converter for blocks of tokens of any form:
// white space, signs, leading zeros, junk and empty fields among them. Where
// each token has its first significant digit and where its digit run ends
// is found for all of the block's tokens at once, by carry-propagating
// additions on two-word masks of the block and the one before it; each
// token is then converted from the 16 bytes that end there, with no branch
// on its bytes.
#ifndef KARVELINT_GENERAL_BLOCK_HPP
#define KARVELINT_GENERAL_BLOCK_HPP

#include <cstddef>
#include <cstdint>

#include "block_scan.hpp"
#include "debug_assert.hpp"
#include "vector_token_value.hpp"

namespace karvelint::detail {
namespace {  // see token_value.hpp: one copy per instruction set

// Bit masks of a 64-byte block: bit i says what byte i is.
struct TokenMasks {
  std::uint64_t digits;
  std::uint64_t zeros;
  std::uint64_t spaces;
  std::uint64_t signs;
  std::uint64_t minus;
};

// A mask over the block before (word 0) and the block (word 1), as one
// 128-bit number: plain words, so that 32-bit targets need no 128-bit type.
struct TwoBlocks {
  std::uint64_t w0;
  std::uint64_t w1;
  friend TwoBlocks operator&(TwoBlocks a, TwoBlocks b) noexcept {
    return {a.w0 & b.w0, a.w1 & b.w1};
  }
  friend TwoBlocks operator|(TwoBlocks a, TwoBlocks b) noexcept {
    return {a.w0 | b.w0, a.w1 | b.w1};
  }
  friend TwoBlocks operator~(TwoBlocks a) noexcept { return {~a.w0, ~a.w1}; }
  friend TwoBlocks operator+(TwoBlocks a, TwoBlocks b) noexcept {
    const std::uint64_t low = a.w0 + b.w0;
    return {low, a.w1 + b.w1 + (low < a.w0 ? 1u : 0u)};
  }
  // Each bit one byte later.
  TwoBlocks next_byte() const noexcept { return {w0 << 1, (w1 << 1) | (w0 >> 63)}; }
};

// For each bit of `from`, the first byte at or after it outside `run`.
inline TwoBlocks run_end(TwoBlocks run, TwoBlocks from) noexcept {
  return ((run + (from & run)) & ~run) | (from & ~run);
}

// Takes the lowest bit of `m`: its position, from 0 to 127.
inline unsigned take_lowest(TwoBlocks& m) noexcept {
  if (m.w0 != 0) {
    const unsigned at = count_trailing_zeros(m.w0);
    m.w0 &= m.w0 - 1;
    return at;
  }
  const unsigned at = 64 + count_trailing_zeros(m.w1);
  m.w1 &= m.w1 - 1;
  return at;
}

// The value of the token whose significant digits run from byte `from` to
// byte `to` (exclusive) of the two blocks at `base`, at most sixteen bytes
// back from `to` readable: more than ten significant digits saturate, and
// eleven of them, the first not a zero, are enough for the clamp to see it.
inline std::int32_t value_of_run(const unsigned char* base, unsigned from, unsigned to,
                                 bool negative) noexcept {
  const unsigned end = to < from + 11 ? to : from + 11;
  const __m128i values = _mm_sub_epi8(load16(base + end - 16), bytes_of('0'));
  std::uint64_t magnitude = sixteen_digits(_mm_and_si128(values, last_bytes_mask(end - from)));
  const std::uint64_t limit = 2147483647u + std::uint64_t{negative};
  if (magnitude > limit) magnitude = limit;
  return signed_value(static_cast<std::uint32_t>(magnitude), negative);
}

// The block converter of block_scan.hpp for blocks of any tokens, given the
// scanner's `classify(block, from)`: the masks of a 64-byte block inside
// the text from its byte `from` on (the bits below may hold anything). The first token
// may begin up to 48 bytes before the block (so that every 16-byte load
// stays inside the text); one that begins earlier is left to the walk.
template <TokenMasks (*classify)(const unsigned char*, unsigned)>
[[gnu::noinline]] BlockRun convert_general_block(const unsigned char* block,
                                                 std::uint64_t commas_here,
                                                 const unsigned char* field,
                                                 std::int32_t* slots) noexcept {
  // At most 63, and far below 0 after a long token: narrowed only once it
  // is known to lie in -48 .. 63.
  const std::ptrdiff_t field_at = field - block;
  KARVELINT_ASSERT(field_at < 64);
  if (field_at < -48) return {0, 0, 0};
  const auto f = static_cast<unsigned>(64 + field_at);  // 16 .. 127
  const TwoBlocks region =
      f < 64 ? TwoBlocks{~std::uint64_t{0} << f, ~std::uint64_t{0}}
             : TwoBlocks{0, ~std::uint64_t{0} << (f - 64)};  // the bytes from the field on
  const TwoBlocks field_bit =
      f < 64 ? TwoBlocks{std::uint64_t{1} << f, 0} : TwoBlocks{0, std::uint64_t{1} << (f - 64)};
  // The block before holds no comma from the field on.
  const TwoBlocks commas = {0, commas_here};
  // Commas that end a token: the byte before them is in the region and no comma.
  const std::uint64_t cut = (commas & (region & ~commas).next_byte()).w1;
  if (cut == 0) return {0, 0, 0};
  // Bytes up to the last token's comma: what comes after belongs to a later token.
  const unsigned last = 63 - static_cast<unsigned>(__builtin_clzll(cut));
  const TwoBlocks upto = {~std::uint64_t{0}, ~std::uint64_t{0} >> (63 - last)};

  const unsigned char* const base = block - 64;
  // Of the block before, only the bytes from the field on matter: bits
  // below it are cleared by `region`, or carry nothing into the bits above.
  const TokenMasks b = f < 64 ? classify(base, f) : TokenMasks{0, 0, 0, 0, 0};
  const TokenMasks h = classify(block, 0);
  const TwoBlocks spaces = {b.spaces, h.spaces};
  const TwoBlocks digits = {b.digits, h.digits};
  const TwoBlocks zeros = {b.zeros, h.zeros};
  const TwoBlocks signs = {b.signs, h.signs};
  const TwoBlocks minus = {b.minus, h.minus};

  // One bit a token in each: its first byte, its first byte after the
  // white space, after the sign, after the leading zeros, after the digits.
  const TwoBlocks starts = (commas.next_byte() | field_bit) & region & ~commas & upto;
  TwoBlocks number = run_end(spaces, starts);
  const TwoBlocks after_sign = (number & ~signs) | (number & signs).next_byte();
  TwoBlocks significant = run_end(zeros, after_sign) & upto;
  TwoBlocks run_ends = run_end(digits, after_sign) & upto;
  number = number & upto;
  const TwoBlocks negative_at = number & minus;

  // The k-th lowest bit of each belongs to token k: each token's bits lie
  // between its first byte and its comma. Only the first token can have
  // bits in the block before.
  std::uint32_t total = 0;
  {
    const unsigned n = take_lowest(number);
    const bool negative = ((n < 64 ? negative_at.w0 >> n : negative_at.w1 >> (n - 64)) & 1u) != 0;
    const unsigned from = take_lowest(significant);
    const std::int32_t value = value_of_run(base, from, take_lowest(run_ends), negative);
    slots[0] = value;
    total = static_cast<std::uint32_t>(value);
  }
  KARVELINT_ASSERT(number.w0 == 0 && significant.w0 == 0 && run_ends.w0 == 0);
  std::uint64_t numbers = number.w1;
  std::uint64_t froms = significant.w1;
  std::uint64_t tos = run_ends.w1;
  std::uint32_t tokens = 1;
  while (numbers != 0) {
    const bool negative = ((negative_at.w1 >> count_trailing_zeros(numbers)) & 1u) != 0;
    const std::int32_t value =
        value_of_run(block, count_trailing_zeros(froms), count_trailing_zeros(tos), negative);
    slots[tokens++] = value;
    total += static_cast<std::uint32_t>(value);
    numbers &= numbers - 1;
    froms &= froms - 1;
    tos &= tos - 1;
  }
  return {cut, tokens, total};
}

}  // namespace
}  // namespace karvelint::detail

#endif
