// The block policy of the SSE2 and AVX2 scanners for the block walk
// (generic/block_walk.hpp), written once over the vector width: a block's
// comma and NUL masks, its NULs, and its converters (plain, short and
// general blocks; single tokens through windows).
#ifndef KARVELINT_VECTOR_VECTOR_BLOCKS_HPP
#define KARVELINT_VECTOR_VECTOR_BLOCKS_HPP

#include <cstdint>
#include <type_traits>

#if defined(__BMI__)
#  include <immintrin.h>
#endif

#include "generic/bit_ops.hpp"
#include "generic/block_walk.hpp"
#include "vector/byte_classes.hpp"
#include "vector/general_block.hpp"
#include "vector/one_digit_runs.hpp"
#include "vector/plain_block.hpp"
#include "vector/token_window.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

// The walk's mask word, a bit a byte of its blocks: 64-byte blocks where
// registers have 64 bits. In 32-bit mode a 64-bit mask takes two of the
// eight registers and splits every shift, add and bit scan in two, and the
// walk and its converters spill; 32-byte blocks keep each mask in one.
using VectorMask = std::conditional_t<wide_registers, std::uint64_t, std::uint32_t>;

// `Width`: the vector width in bytes. `DenseTokens`: the density, in tokens
// per 64 bytes, above which the walk hands the text to the byte loop (0:
// never).
template <unsigned Width, std::uint32_t DenseTokens>
struct VectorBlocks {
  using Mask = VectorMask;
  static constexpr std::uint32_t dense_tokens = DenseTokens;
  // What the byte loop of dense text takes many at a time. (The SSE2
  // scanner's policy, sse2/scan_sse2.cpp, adds runs of tokens of one to
  // three digits.)
  using TokenRuns = OneDigitRuns;

  // The only loads that may reach outside the text: whole aligned
  // `Width`-byte parts of a block that starts inside the text, so they read
  // past its end only within the part holding its NUL, which never crosses
  // a page. Loading stops at that part. The address sanitizer would flag
  // the bytes after the NUL, so it is off here alone.
  __attribute__((no_sanitize("address"))) static BlockMasksOf<Mask> classify(
      const unsigned char* block, unsigned lead) noexcept {
    using L = Lanes<Width>;
    constexpr std::uint32_t all = Width == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << Width) - 1;
    Mask commas = 0;
    // Bytes the walk has passed are masked off before anything depends on them.
    std::uint32_t keep = all << (lead % Width) & all;
    for (unsigned part = lead / Width; part < mask_bytes<Mask> / Width; ++part) {
      const typename L::Vector v = L::load(block + Width * part);
      const std::uint32_t z = L::mask(L::equal(v, L::splat('\0'))) & keep;
      const std::uint32_t c = L::mask(L::equal(v, L::splat(','))) & keep;
      keep = all;
      // The bytes after the first NUL may lie outside the text, so nothing
      // may depend on their bits: not the masks handed back, and not the
      // test for the NUL either. A test of the whole mask reads them all
      // (memory checkers flag it whenever the compiler keeps it so); a bit
      // scan with a bit set past the part reads only the bits up to the
      // first NUL. The empty asm keeps the compiler from turning the scan
      // back into that test.
      unsigned nul_at = first_nul(z);
      __asm__("" : "+r"(nul_at));
      if (nul_at < Width) {
        commas |= (Mask{c} & ((Mask{1} << nul_at) - 1)) << (Width * part);
        return {commas, Mask{1} << (Width * part + nul_at)};
      }
      commas |= Mask{c} << (Width * part);
    }
    return {commas, 0};
  }

  // Where the NUL mask `z` of a part has its lowest bit, or `Width` when it
  // has none, from a bit scan alone (see above).
  static unsigned first_nul(std::uint32_t z) noexcept {
    if constexpr (Width < 32) {
      return count_trailing_zeros(Mask{z} | Mask{1} << Width);
    } else {
#if defined(__BMI__)
      // In one register where registers have 32 bits: the BMI1 scan gives
      // 32 for 0, where a 64-bit scan in two halves tests the low one whole.
      if constexpr (!wide_registers) return _tzcnt_u32(z);
#endif
      return count_trailing_zeros(std::uint64_t{z} | std::uint64_t{1} << Width);
    }
  }

  static void write_nuls(unsigned char* block, Mask m) noexcept { write_nuls_bytewise(block, m); }

#if defined(__AVX2__)
  // A passed block's NULs, with 64-bit masks: the block rewritten whole,
  // its bytes at the bits of `m` cleared, two 32-byte halves. A byte at a
  // time, a block of short tokens spent a fifth of its instructions on them.
  static void write_passed_nuls(unsigned char* block, Mask m) noexcept
      requires(Width == 32 && wide_registers) {
    for (unsigned half = 0; half < 2; ++half) {
      clear_bytes_at_bits(block + 32 * half, static_cast<std::uint32_t>(m >> (32 * half)));
    }
  }
#endif

  // A passed block's NULs in 32-bit mode, with 32-bit masks: the block
  // rewritten whole too, its bytes at the bits of `m` cleared, with no
  // branch. A byte at a time, the loop's exit, which the number of tokens
  // in the block decides, was the walk's most mispredicted branch on mixed
  // text (seven blocks in ten, in the SSE2 walk).
  static void write_passed_nuls(unsigned char* block, Mask m) noexcept requires(!wide_registers) {
#if defined(__AVX2__)
    if constexpr (Width == 32) {
      clear_bytes_at_bits(block, m);
      return;
    }
#endif
    // Each of the mask's bytes spread over 8 bytes by unpacking: SSE2 has
    // no byte shuffle.
    const __m128i word = _mm_cvtsi32_si128(static_cast<int>(m));
    const __m128i twos = _mm_unpacklo_epi8(word, word);
    const __m128i fours = _mm_unpacklo_epi16(twos, twos);
    const __m128i spread[2] = {_mm_unpacklo_epi32(fours, fours), _mm_unpackhi_epi32(fours, fours)};
    const __m128i bit = _mm_set_epi32(static_cast<int>(0x80402010u), 0x08040201,
                                      static_cast<int>(0x80402010u), 0x08040201);
    for (unsigned half = 0; half < 2; ++half) {
      __m128i* const at = static_cast<__m128i*>(static_cast<void*>(block + 16 * half));
      const __m128i nul = _mm_cmpeq_epi8(_mm_and_si128(spread[half], bit), bit);
      _mm_store_si128(at, _mm_andnot_si128(nul, _mm_load_si128(at)));
    }
  }

  // What the general and the plain converter keep of a block for the next
  // (see there).
  struct Carry : GeneralCarry<Mask> {
    PlainTail tail;
  };

  [[gnu::always_inline]] static BlockRunOf<Mask> convert_block(
      const unsigned char* block, Mask commas, const unsigned char* field, std::int32_t* slots,
      std::uint32_t room, Carry& carry) noexcept {
    // Plain blocks, most often, the cheaper way; any other block whole
    // through the general converter, and the block after one the plain
    // converter would refuse straight there: the form of a text seldom
    // changes from one block to the next, and the plain converter's masks
    // cost about as much as the general converter's.
    if (!(carry.block == block && carry.general)) {
      const BlockRunOf<Mask> plain =
          convert_plain_block(block, commas, field, slots, room, carry.tail);
      if (plain.tokens != 0) {
        if constexpr (wide_registers) return plain;
        // In 32-bit mode GCC copies the struct whole here, its first 8 bytes
        // with one load of two 4-byte stores, which store forwarding cannot
        // serve: a stall of a dozen cycles a block. Built from its fields, it
        // is not copied so.
        return {plain.cut, plain.tokens, plain.total};
      }
    }
    return convert_general(block, commas, field, slots, room, carry);
  }

  // The general converter's part of convert_block; alone (PlainTried
  // false), every block through it, for a walk that takes runs of plain
  // tokens on its own (see narrow_pair_walk.hpp).
  template <bool PlainTried = true>
  [[gnu::always_inline]] static BlockRunOf<Mask> convert_general(
      const unsigned char* block, Mask commas, const unsigned char* field, std::int32_t* slots,
      [[maybe_unused]] std::uint32_t room, Carry& carry) noexcept {
    // The slots' room only where the general converter's rounds take it
    // (see there).
#if KARVELINT_GENERAL_BLOCK_ROOM
    return convert_general_block<Mask, PlainTried>(block, commas, field, slots, carry, room);
#else
    return convert_general_block<Mask, PlainTried>(block, commas, field, slots, carry);
#endif
  }

  [[gnu::always_inline]] static std::int32_t token_value(const unsigned char* text,
                                                         const unsigned char* start,
                                                         const unsigned char* end) noexcept {
    return short_token_value(text, start, end);
  }
};

}  // namespace
}  // namespace karvelint::detail

#endif
