// The SSE2 and AVX2 scanners' converter for blocks of tokens of any form:
// white space, signs, leading zeros, junk and empty fields among them. Where
// each token has its first significant digit and where its digit run ends
// is found for all of the block's tokens at once, by carry-propagating
// additions on the block's masks; each token is then converted from the 16
// bytes that end there, with no branch on its bytes.
#ifndef KARVELINT_VECTOR_GENERAL_BLOCK_HPP
#define KARVELINT_VECTOR_GENERAL_BLOCK_HPP

#include <cstddef>
#include <cstdint>

#include "generic/bit_ops.hpp"
#include "generic/block_walk.hpp"
#include "generic/debug_assert.hpp"
#include "vector/byte_classes.hpp"
#include "vector/general_eights.hpp"
#include "vector/general_fours.hpp"
#include "vector/token_window.hpp"
#include "vector/two_run_values.hpp"

// Whether convert_general_block takes the slots' room: where its rounds of
// eight or four, which store whole rounds, are built.
#if KARVELINT_ROUNDS_OF_EIGHT || KARVELINT_GENERAL_FOURS
#  define KARVELINT_GENERAL_BLOCK_ROOM 1
#else
#  define KARVELINT_GENERAL_BLOCK_ROOM 0
#endif

namespace karvelint::detail {
namespace {  // see token_value.hpp: one copy per instruction set

// For each bit of `from`, the first byte at or after it outside `run`: the
// carry of the addition runs through the run and stops at the byte after.
template <class Mask>
inline Mask run_end(Mask run, Mask from) noexcept {
  return ((run + (from & run)) & ~run) | (from & ~run);
}

// The offset from the next block of the lowest bit of `bits`, a mask of
// this block, or 0 if it has none: with no branch, which the text would
// decide.
template <class Mask>
inline int offset_before(Mask bits) noexcept {
#if defined(__BMI__) && !defined(__x86_64__)
  // tzcnt gives 32 for no bit at all: the offset 0 with no select.
  if constexpr (sizeof(Mask) == 4) return trailing_zeros_or_32(bits) - 32;
#endif
  const Mask none = Mask{bits == 0};
  const auto at = static_cast<int>(count_trailing_zeros(bits | none));
  return (at - int{mask_bytes<Mask>}) & -static_cast<int>(none ^ 1u);
}

// Where a digit run's value is read: the end of its first run_digits_read
// significant digits, and how many there are. The run's significant digits
// go from byte `from` to byte `to` (exclusive) of the block, -63 <= from.
struct RunWindow {
  const unsigned char* end;
  std::size_t count;
};
inline RunWindow run_window(const unsigned char* block, int from, int to) noexcept {
  KARVELINT_ASSERT(from >= -63 && from <= to);
  // The lesser of `to` and the limit, as a select: the text decides it,
  // and a branch on it is mispredicted often.
  const int limit = from + static_cast<int>(run_digits_read);
  const int end = __builtin_expect_with_probability(to < limit, 1, 0.5) ? to : limit;
  return {block + end, static_cast<std::size_t>(end - from)};
}

// The value of the token whose significant digits run from byte `from` to
// byte `to` (exclusive) of the block (see run_window). The load reaches at
// most 79 bytes before the block, 15 for a token that begins in it.
inline std::int32_t value_of_run(const unsigned char* block, int from, int to,
                                 bool negative) noexcept {
  const RunWindow run = run_window(block, from, to);
  return digits_before(run.end, run.count, negative);
}

// ~0 for an offset of 0 (see GeneralCarry), 0 for one below 0.
inline unsigned here_of_offset(int offset) noexcept { return ~static_cast<unsigned>(offset >> 31); }

// What the general converter learns of a block's last token, the one that
// goes on into the next block, so that the next block finishes it from its
// own masks rather than through a window: whether it is still all white
// space there, whether its sign is '-', and where its first significant
// digit and the end of its digits lie if that block holds them. About
// `block`, the next block, alone.
template <class Mask>
struct GeneralCarry {
  const unsigned char* block;  // the block it leads into; nullptr at first
  // The first significant digit's offset from `block` (below 0), and the
  // digits' end's, each 0 when the block before held none; and ~0 where
  // the token's own bit in `block` stands instead, 0 where it does not.
  int from;
  int to;
  unsigned from_here;
  unsigned to_here;
  // With AVX2 in 32-bit mode those two are not kept but found from the
  // offsets' signs, where they are used: two stores a block fewer, and
  // mixed text 1% faster (-m32).
  static constexpr bool keeps_here = !(KARVELINT_GENERAL_FOURS && sizeof(Mask) == 4);
  unsigned from_mask() const noexcept {
    if constexpr (keeps_here) return from_here;
    return here_of_offset(from);
  }
  unsigned to_mask() const noexcept {
    if constexpr (keeps_here) return to_here;
    return here_of_offset(to);
  }
  bool blank;     // no byte but white space so far
  bool negative;  // its sign, in the block before, is '-'
  // The block before was no plain block: the next one most likely is none
  // either, and goes to the general converter straight away.
  bool general;
  // With 32-bit masks: the plain converter would have refused the block
  // before. Their blocks are half as long, and a mixed text has more of
  // them that it would take between those it refuses: the next block goes
  // to it only after two such blocks in a row (mixed text 4-5% faster).
  bool refused;
};

// The tokens of a block with 32-bit masks, from their bits in `froms`,
// `tos` and `negatives` (and `carry` for a carried first token), two a
// round through two_run_values: a round's second token, when none is
// left, an empty run at the block's last byte, whose 0 lands in the slot
// after the last token. In 32-bit mode one token at a time spent about
// half its instructions after its ladder, in general registers, which are
// few there.
template <class Mask>
[[gnu::always_inline]] inline void convert_run_pairs(const unsigned char* block, Mask froms,
                                                     Mask tos, Mask negatives, bool carried,
                                                     const GeneralCarry<Mask>& carry,
                                                     std::int32_t* slots, std::uint32_t& tokens,
                                                     std::uint32_t& total) noexcept {
  constexpr Mask pad = Mask{1} << (mask_bytes<Mask> - 1);
  RunWindow first{};
  unsigned first_negative = 0;
  // The next token's run from the lowest bits, or the pad's empty run.
  const auto take = [&](RunWindow& run, unsigned& negative) {
    const unsigned from = count_trailing_zeros(froms | pad);
    negative = static_cast<unsigned>((negatives >> from) & 1u);
    run = run_window(block, static_cast<int>(from),
                     static_cast<int>(count_trailing_zeros(tos | pad)));
    froms &= froms - 1;
    tos &= tos - 1;
  };
  // A first token waits for its partner: the carried one, or the lowest
  // bits' one.
  if (carried) {
    const unsigned at = count_trailing_zeros(froms);
    const auto from = static_cast<int>(at & carry.from_mask()) + carry.from;
    const auto to = static_cast<int>(count_trailing_zeros(tos) & carry.to_mask()) + carry.to;
    // The sign, if in the block before, which the bytes up to the comma miss
    // when the comma is byte 0.
    first_negative = static_cast<unsigned>(((negatives >> at) | Mask{carry.negative}) & 1u);
    first = run_window(block, from, to);
    froms &= froms - 1;
    tos &= tos - 1;
  } else {
    take(first, first_negative);
  }
  __m128i sums = _mm_setzero_si128();
  std::int32_t* slot = slots;
  // The k-th lowest bit of each belongs to token k: each token's bits lie
  // between its first byte and its comma. The first two rounds with no
  // branch on how many tokens the block has: most blocks have up to four,
  // and the loop's exit was mispredicted about every other block. A second
  // round without a token stores its zeros in `spare`.
  std::int32_t spare[2];
  {
    const bool partner = froms != 0;
    RunWindow second;
    unsigned second_negative;
    take(second, second_negative);
    const __m128i values = two_run_values(first.end, first.count, second.end, second.count,
                                          first_negative | second_negative << 1);
    _mm_storel_epi64(static_cast<__m128i*>(static_cast<void*>(slot)), values);
    slot += 1 + unsigned{partner};
    sums = _mm_add_epi32(sums, values);
  }
  {
    const unsigned left = unsigned{froms != 0} + unsigned{(froms & (froms - 1)) != 0};
    take(first, first_negative);
    RunWindow second;
    unsigned second_negative;
    take(second, second_negative);
    const __m128i values = two_run_values(first.end, first.count, second.end, second.count,
                                          first_negative | second_negative << 1);
    std::int32_t* const at = left != 0 ? slot : spare;
    _mm_storel_epi64(static_cast<__m128i*>(static_cast<void*>(at)), values);
    slot += left;
    sums = _mm_add_epi32(sums, values);
  }
  while (froms != 0) {
    take(first, first_negative);
    const bool partner = froms != 0;
    RunWindow second;
    unsigned second_negative;
    take(second, second_negative);
    const __m128i values = two_run_values(first.end, first.count, second.end, second.count,
                                          first_negative | second_negative << 1);
    _mm_storel_epi64(static_cast<__m128i*>(static_cast<void*>(slot)), values);
    slot += 1 + unsigned{partner};
    sums = _mm_add_epi32(sums, values);
  }
  tokens += static_cast<std::uint32_t>(slot - slots);
  total += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 4)));
}

// Whether the plain converter would have refused a block: a byte no plain
// token holds from the field (`region`) up to the last comma (`upto`), or
// an empty field before that comma; `starts`, the bytes where tokens
// begin, `cut`, the commas that end tokens.
template <class Mask>
inline bool refused_by_plain(Mask digits, Mask signs, Mask commas, Mask starts, Mask region,
                             Mask upto, Mask cut) noexcept {
  const Mask odd = ~(digits | commas | (signs & starts)) & region & upto;
  return (odd | (commas & upto & ~cut)) != 0;
}

// The block converter of block_walk.hpp for blocks of any tokens, a byte a
// bit of `Mask` (32 or 64 bytes). A first token that began in the block
// before is finished from `carry` if that block came through here too, and
// otherwise through a window of its own, if it is shorter than 64 bytes;
// one that is longer is left to the walk, with the rest of the block.
// Inlined into the block policy, beside the plain converter, with 32-byte
// lanes: about 9 instructions a token fewer on mixed text with 64-bit
// registers (the call, its register saves, and work the compiler then
// shares with the plain converter), and in 32-bit mode, where the call
// also passes its arguments and result through the stack and the walk
// saves its vector registers around it, mixed text ran an eighth faster.
// With 16-byte lanes it is inlined in 32-bit mode alone, for the same
// reasons (mixed text 3-7% faster there); with 64-bit registers inlined it
// costs more than it saves.
#if defined(__AVX2__) || !defined(__x86_64__)
#  define KARVELINT_GENERAL_BLOCK_LINKAGE gnu::always_inline
#else
#  define KARVELINT_GENERAL_BLOCK_LINKAGE gnu::noinline
#endif
// `room`, the slots from `slots` on, only where the rounds of eight
// (general_eights.hpp) or four (general_fours.hpp) are built: elsewhere the
// converter keeps the arguments it had, and the SSE2 scanner's out-of-line
// copy its code.
// `PlainTried`: the policy tries the plain converter first, and the carry
// says whether the next block goes to it (`general`).
template <class Mask, bool PlainTried = true>
[[KARVELINT_GENERAL_BLOCK_LINKAGE]] inline BlockRunOf<Mask> convert_general_block(
    const unsigned char* block, Mask commas, const unsigned char* field, std::int32_t* slots,
    GeneralCarry<Mask>& carry
#if KARVELINT_GENERAL_BLOCK_ROOM
    ,
    std::uint32_t room
#endif
    ) noexcept {
  constexpr unsigned size = mask_bytes<Mask>;
  // Below the block size, and far below 0 after a long token: narrowed
  // only once it is known to lie in -63 .. size - 1.
  const std::ptrdiff_t field_at = field - block;
  KARVELINT_ASSERT(field_at < std::ptrdiff_t{size});
  Mask first_cut = 0;
  std::uint32_t tokens = 0;
  std::uint32_t total = 0;
  // A first token finished from the carry, in 32-bit mode as well: there
  // too its window (its own byte classes, two 16-byte parts for a token of
  // 16 bytes or more with SSE2) cost more than what is carried, and mixed
  // text ran 8-10% faster with the carry.
  const bool carried = field_at < 0 && carry.block == block;
  // The block before came through here too (asked with 32-bit masks alone).
  [[maybe_unused]] const bool came_here = sizeof(Mask) == 4 && carry.block == block;
  unsigned field_start;  // where the first field from here on begins, 0 .. size - 1
  if (carried) {
    // That block's last token is this block's first: its last field began
    // where this one's does, and it ended in no comma of its own.
    field_start = 0;
  } else if (field_at < 0) {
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
    field_start = first + 1;
  } else {
    field_start = static_cast<unsigned>(field_at);
  }
  const Mask region = ~Mask{0} << field_start;  // the bytes from the field on
  // Commas that end a token: the byte before them is in the region and no
  // comma; a carried first token ends at the first comma whatever it is.
  Mask cut = commas & ((~commas & region) << 1);
  if (carried) cut |= commas & (0 - commas);
  if (cut == 0) return {first_cut, tokens, total};
  // Bytes up to the last token's comma: what comes after belongs to a later token.
  const unsigned last = highest_bit(cut);
  const Mask upto = ~Mask{0} >> (size - 1 - last);

  const auto m = byte_classes<size>(block);
  // One bit a token in each: its first byte, its first byte after the
  // white space, after the sign, after the leading zeros, after the digits.
  // No run crosses a comma, so only the last token's, the one that goes on
  // past the block, reach its end; its bits lie past `upto`.
  // A carried first token has begun before the block: its runs go on from
  // bit 0, that of white space if it has had nothing else, and otherwise
  // that after the sign, whose zeros and digits then go on from there. The
  // bits this gives it stand for what the block before held, if it did.
  const Mask blank_in = carried ? Mask{carry.blank} : Mask{0};
  const Mask after_in = carried ? Mask{!carry.blank} : Mask{0};
  const Mask starts =
      (((commas << 1) | (carried ? Mask{0} : Mask{1} << field_start)) & ~commas & region) |
      blank_in;
  const Mask number = run_end(m.spaces, starts);
  const Mask after_sign = (number & ~m.signs) | ((number & m.signs) << 1) | after_in;
  const Mask froms_all = run_end(m.zeros, after_sign);
  const Mask tos_all = run_end(m.digits, after_sign);
  Mask froms = froms_all & upto;
  Mask tos = tos_all & upto;
  // The bytes of each negative token from its '-' up to its comma, found
  // once for the block: the carry from the sign stops at the comma. A token
  // whose first significant digit is its comma has none, and is 0 either way.
  // A carried negative token's '-' stands at bit 0.
  const Mask minus_signs = (number & m.minus) | (carried ? Mask{carry.negative} : Mask{0});
  const Mask negatives = ((~commas + minus_signs) & commas) - minus_signs;
  // Two a round (mixed text: AVX2 about a sixth faster in 32-bit mode, a
  // quarter under Wine; SSE2 3%).
  if constexpr (sizeof(Mask) == 4) {
#if KARVELINT_GENERAL_FOURS
    // With AVX2 a block of up to four tokens all at once, where the slots
    // allow (mixed text 13-14% faster, -m32 and the DLL; see general_fours.hpp).
    const std::uint32_t block_tokens = count_ones(froms);
    if (block_tokens <= general_four_tokens && room - tokens >= general_four_tokens) {
      // The first token: its lowest bits, or what the block before held,
      // as convert_run_pairs takes it.
      const unsigned at = count_trailing_zeros(froms);
      const unsigned to_at = count_trailing_zeros(tos);
      const int from_before = carried ? carry.from : 0;
      const int to_before = carried ? carry.to : 0;
      const unsigned from_here = here_of_offset(from_before);
      const unsigned to_here = here_of_offset(to_before);
      total += convert_general_four(
          block, froms, tos, negatives, static_cast<int>(at & from_here) + from_before,
          static_cast<int>(to_at & to_here) + to_before, carried && carry.negative, slots + tokens);
      tokens += block_tokens;
    } else
#endif
    {
      convert_run_pairs(block, froms, tos, negatives, carried, carry, slots + tokens, tokens,
                        total);
    }
  } else {
    if (carried) {
      // The first token: its lowest bits, or what the block before held, as
      // convert_run_pairs takes it. (A helper shared by the two made GCC
      // schedule this path otherwise.)
      const unsigned at = count_trailing_zeros(froms);
      const auto from = static_cast<int>(at & carry.from_mask()) + carry.from;
      const auto to = static_cast<int>(count_trailing_zeros(tos) & carry.to_mask()) + carry.to;
      // The sign, if in the block before, which the bytes up to the comma miss
      // when the comma is byte 0.
      const bool negative = (((negatives >> at) | Mask{carry.negative}) & 1u) != 0;
#if KARVELINT_ROUNDS_OF_EIGHT
      // With it, the block's other tokens eight at a time, where the slots allow.
      if (room >= general_eights_room) {
        const GeneralEightsRun run =
            convert_general_eights(block, froms & (froms - 1), tos & (tos - 1), negatives, true,
                                   {from, to, negative}, slots);
        tokens = run.tokens;
        total = run.total;
        froms = 0;
        tos = 0;
      } else
#endif
      {
        const std::int32_t value = value_of_run(block, from, to, negative);
        slots[tokens++] = value;
        total = static_cast<std::uint32_t>(value);
        froms &= froms - 1;
        tos &= tos - 1;
      }
    }
#if KARVELINT_ROUNDS_OF_EIGHT
    else if (froms != 0 && room - tokens >= general_eights_room) {
      const GeneralEightsRun run =
          convert_general_eights(block, froms, tos, negatives, false, {}, slots + tokens);
      tokens += run.tokens;
      total += run.total;
      froms = 0;
      tos = 0;
    }
#endif
    // The k-th lowest bit of each belongs to token k: each token's bits lie
    // between its first byte and its comma.
    while (froms != 0) {
      const auto from = static_cast<int>(count_trailing_zeros(froms));
      const bool negative = ((negatives >> from) & 1u) != 0;
      const std::int32_t value =
          value_of_run(block, from, static_cast<int>(count_trailing_zeros(tos)), negative);
      slots[tokens++] = value;
      total += static_cast<std::uint32_t>(value);
      froms &= froms - 1;
      tos &= tos - 1;
    }
  }
  // For the next block: its first token, this block's last, if one began
  // here (if not, the next block's field begins in it and none is carried).
  const Mask from_here = froms_all & ~upto;
  const Mask to_here = tos_all & ~upto;
  carry.block = block + size;
  carry.from = offset_before(from_here);
  carry.to = offset_before(to_here);
  if constexpr (GeneralCarry<Mask>::keeps_here) {
    carry.from_here = 0u - unsigned{from_here == 0};
    carry.to_here = 0u - unsigned{to_here == 0};
  }
  carry.blank = (number & ~upto) == 0;
  carry.negative = ((negatives >> (size - 1)) & 1u) != 0;
  if constexpr (PlainTried) {
    const bool refused = refused_by_plain(m.digits, m.signs, commas, starts, region, upto, cut);
    if constexpr (sizeof(Mask) == 4) {
      // Bitwise: GCC made a branch of `||`, mispredicted as often as the text changes.
      carry.general = refused | (came_here & carry.refused);
      carry.refused = refused;
    } else {
      carry.general = refused;
    }
  }
  return {first_cut | cut, tokens, total};
}

#undef KARVELINT_GENERAL_BLOCK_LINKAGE

}  // namespace
}  // namespace karvelint::detail

#endif
