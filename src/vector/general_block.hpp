// The SSE2 and AVX2 scanners' converter for blocks of tokens of any form:
// white space, signs, leading zeros, junk and empty fields among them. Where
// each token has its first significant digit and where its digit run ends
// is found for all of the block's tokens at once, by carry-propagating
// additions on the block's masks; each token is then converted from the 16
// bytes that end there, with no branch on its bytes.
#ifndef KARVELINT_GENERAL_BLOCK_HPP
#define KARVELINT_GENERAL_BLOCK_HPP

#include <cstddef>
#include <cstdint>

#include "generic/block_walk.hpp"
#include "generic/debug_assert.hpp"
#include "vector/byte_classes.hpp"
#include "vector/token_window.hpp"

namespace karvelint::detail {
namespace {  // see token_value.hpp: one copy per instruction set

// For each bit of `from`, the first byte at or after it outside `run`: the
// carry of the addition runs through the run and stops at the byte after.
template <class Mask>
inline Mask run_end(Mask run, Mask from) noexcept {
  return ((run + (from & run)) & ~run) | (from & ~run);
}

// The value of the token whose significant digits run from byte `from` to
// byte `to` (exclusive) of the block, 1 <= from: more than ten significant
// digits saturate, and eleven of them, the first not a zero, are enough for
// the clamp to see it. The load reaches at most 15 bytes before the block.
inline std::int32_t value_of_run(const unsigned char* block, unsigned from, unsigned to,
                                 bool negative) noexcept {
  const unsigned end = to < from + 11 ? to : from + 11;
  return digits_before(block + end, end - from, negative);
}

// The block converter of block_walk.hpp for blocks of any tokens, a byte a
// bit of `Mask` (32 or 64 bytes). A first token that began in the block
// before goes through a window of its own, if it is shorter than 64 bytes;
// one that is longer is left to the walk, with the rest of the block.
// Inlined into the block policy, beside the plain converter, with 32-byte
// lanes and 64-bit registers: about 9 instructions a token fewer on mixed
// text there (the call, its register saves, and work the compiler then
// shares with the plain converter). With 16-byte lanes inlined it costs
// more than it saves, and in 32-bit mode the walk has too few registers.
#if defined(__AVX2__) && defined(__x86_64__)
#  define KARVELINT_GENERAL_BLOCK_LINKAGE gnu::always_inline
#else
#  define KARVELINT_GENERAL_BLOCK_LINKAGE gnu::noinline
#endif
template <class Mask>
[[KARVELINT_GENERAL_BLOCK_LINKAGE]] inline BlockRunOf<Mask> convert_general_block(
    const unsigned char* block, Mask commas, const unsigned char* field,
    std::int32_t* slots) noexcept {
  constexpr unsigned size = mask_bytes<Mask>;
  // Below the block size, and far below 0 after a long token: narrowed
  // only once it is known to lie in -63 .. size - 1.
  const std::ptrdiff_t field_at = field - block;
  KARVELINT_ASSERT(field_at < std::ptrdiff_t{size});
  Mask first_cut = 0;
  std::uint32_t tokens = 0;
  std::uint32_t total = 0;
  unsigned f;  // where the first field from here on begins, 0 .. size - 1
  if (field_at < 0) {
    const unsigned first = count_trailing_zeros(commas);
    const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(first) - field_at;
    if (length >= 64) return {0, 0, 0};
    // The block is at least window_text_before bytes into the text: every
    // window fits, the 64-byte one's too, which gives the walk none of the
    // block's tokens when a token with a long run of zeros or white space
    // crosses into it.
    // With 32-byte lanes the 32-byte window costs what the 16-byte one
    // does, and a branch on the length is one the text decides.
    std::int32_t value;
    if (widest_lanes < 32 && length < 16) {
      value = window_token_value<16>(block + first - 16, static_cast<unsigned>(length));
    } else if (length < 32) {
      value = window_token_value<32>(block + first - 32, static_cast<unsigned>(length));
    } else {
      value = token_value(block - window_text_before, block + field_at, block + first);
    }
    slots[tokens++] = value;
    total = static_cast<std::uint32_t>(value);
    first_cut = commas & (0 - commas);
    commas &= commas - 1;
    if (commas == 0) return {first_cut, tokens, total};
    f = first + 1;
  } else {
    f = static_cast<unsigned>(field_at);
  }
  const Mask region = ~Mask{0} << f;  // the bytes from the field on
  // Commas that end a token: the byte before them is in the region and no comma.
  const Mask cut = commas & ((~commas & region) << 1);
  if (cut == 0) return {first_cut, tokens, total};
  // Bytes up to the last token's comma: what comes after belongs to a later token.
  const unsigned last = highest_bit(cut);
  const Mask upto = ~Mask{0} >> (size - 1 - last);

  const auto m = byte_classes<size>(block);
  // One bit a token in each: its first byte, its first byte after the
  // white space, after the sign, after the leading zeros, after the digits.
  // No run crosses a comma, so none carries past the last one.
  const Mask starts = ((commas << 1) | (Mask{1} << f)) & ~commas & region & upto;
  const Mask number = run_end(m.spaces, starts);
  const Mask after_sign = (number & ~m.signs) | ((number & m.signs) << 1);
  Mask froms = run_end(m.zeros, after_sign) & upto;
  Mask tos = run_end(m.digits, after_sign) & upto;
  // The bytes of each negative token from its '-' up to its comma, found
  // once for the block: the carry from the sign stops at the comma. A token
  // whose first significant digit is its comma has none, and is 0 either way.
  const Mask minus_signs = number & m.minus & upto;
  const Mask negatives = ((~commas + minus_signs) & commas) - minus_signs;
  // The k-th lowest bit of each belongs to token k: each token's bits lie
  // between its first byte and its comma.
  while (froms != 0) {
    const unsigned from = count_trailing_zeros(froms);
    const bool negative = ((negatives >> from) & 1u) != 0;
    const std::int32_t value = value_of_run(block, from, count_trailing_zeros(tos), negative);
    slots[tokens++] = value;
    total += static_cast<std::uint32_t>(value);
    froms &= froms - 1;
    tos &= tos - 1;
  }
  return {first_cut | cut, tokens, total};
}

#undef KARVELINT_GENERAL_BLOCK_LINKAGE

}  // namespace
}  // namespace karvelint::detail

#endif
