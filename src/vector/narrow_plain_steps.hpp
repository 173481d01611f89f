// The AVX2 plain-token converter's four-token step in 32-bit mode, where a
// block is 32 bytes: such a block holds two or three 32-bit numbers, so
// the step of four whole tokens (plain_block.hpp) almost never runs, and
// each token would take the one-token path, whose 8-byte words split into
// 32-bit halves there. Here the last one to three tokens of a block go
// through the four-token ladder too, the missing ones as empty digit runs.
#ifndef KARVELINT_VECTOR_NARROW_PLAIN_STEPS_HPP
#define KARVELINT_VECTOR_NARROW_PLAIN_STEPS_HPP

#include <cstddef>
#include <cstdint>

#if defined(__AVX2__)
#  include <immintrin.h>
#endif

#include "generic/bit_ops.hpp"
#include "vector/token_window.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

#if defined(__AVX2__)
// Converts the plain tokens ending at the commas of `commas`, when one to
// three are left (four or more are left only after a long token), from
// `field` on, into `slots`, if none has more than sixteen digits (`Signed`
// as for plain_digits). The missing tokens are empty digit runs, read from
// the 16 bytes before the block, which lie in the text (the block
// converter's blocks are window_text_before bytes into it). The caller has
// a slot per comma of the block and one more (block_walk.hpp asks for that
// much room), so two or four slots are stored whole: the two after the low
// pair only where a third token needs them, else over the low pair before
// it is stored. On return `commas`, `field` and `tokens` say what is left;
// the result is the sum.
template <bool Signed, class Mask>
[[gnu::always_inline]] inline std::uint32_t convert_last_plain_tokens(
    const unsigned char* block, Mask& commas, const unsigned char*& field, std::int32_t* slots,
    std::uint32_t& tokens) noexcept {
  const unsigned count = count_ones(commas);
  if (count == 0 || count >= 4) return 0;
  const FourPlainTokens<Mask> four = four_plain_tokens<Signed, true>(block, commas, field, block);
  if (!four.converted) return 0;  // the token loop goes up to the long one
  const __m128i values = four.values;
  std::int32_t* const to = slots + tokens;
  // Slots 2 and 3 go after the first two when a third token fills slot 2,
  // else onto slots 0 and 1, which the low pair then overwrites.
  _mm_storel_epi64(static_cast<__m128i*>(static_cast<void*>(to + (count > 2 ? 2 : 0))),
                   _mm_unpackhi_epi64(values, values));
  _mm_storel_epi64(static_cast<__m128i*>(static_cast<void*>(to)), values);
  tokens += count;
  commas = 0;
  field = four.next;
  return lane_sum(values);
}
#endif

}  // namespace
}  // namespace karvelint::detail

#endif
