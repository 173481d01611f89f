// The AVX-512 scanner's block policy for the block walk (generic/block_walk.hpp):
// a block's comma and NUL masks from one load, its NULs written by one
// masked store, and its converters: plain tokens in 4-, 8- or 16-byte lanes,
// any other tokens from two-word masks of the block and the one before.
#ifndef KARVELINT_AVX512_BLOCK_CONVERTERS_HPP
#define KARVELINT_AVX512_BLOCK_CONVERTERS_HPP

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "avx512/byte_classes.hpp"
#include "avx512/lane_values.hpp"
#include "avx512/token_positions.hpp"
#include "avx512/wide_mask.hpp"
#include "generic/bit_ops.hpp"
#include "generic/block_walk.hpp"
#include "generic/debug_assert.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

// Masks over a block (word 1) and the one before it (word 0).
using Bits = WideMask<2>;

// The only load of this scanner that may reach outside the text, for the
// block walk and the pair stream alike: a whole aligned 64-byte block that
// starts inside the text, so it reads past the text's end only within the
// block holding its NUL, which never crosses a page. The address sanitizer
// would flag the bytes after the NUL, so it is off here.
__attribute__((no_sanitize("address"))) inline __m512i load_block(
    const unsigned char* block) noexcept {
  return _mm512_load_si512(static_cast<const void*>(block));
}

struct Avx512Blocks {
  static BlockMasks classify(const unsigned char* block, unsigned lead) noexcept {
    const __m512i v = load_block(block);
    // Bytes the walk has passed are masked off before anything depends on them.
    const std::uint64_t keep = ~std::uint64_t{0} << lead;
    return {word_of(_mm512_cmpeq_epi8_mask(v, splat(comma_byte))) & keep,
            word_of(_mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512())) & keep};
  }

  // Converts tokens in lanes of `Width` bytes (4, 8 or 16), one token a
  // lane, 64 / Width tokens a round: each token's digits are gathered from
  // this block and the one before, right-aligned so that the last digit is
  // its lane's last byte, then converted, clamped and signed in all lanes at
  // once. The tokens were checked beforehand: one optional sign, then
  // digits. Byte j of `ends` says where token j ends (counted from the block
  // before: 64 on), of `digit_counts` how many digits it has, at most
  // `Width`; bit j of `negative` whether it has a '-'. Returns their sum
  // in 32-bit lanes, wrapping.
  template <unsigned Width>
  static __m512i convert_lanes(__m512i before, __m512i here, __m512i ends, __m512i digit_counts,
                               std::uint64_t negative, std::uint32_t count, std::uint32_t room,
                               std::int32_t* slots) noexcept {
    constexpr unsigned per_round = 64 / Width;
    KARVELINT_ASSERT(count >= 1 && count <= 64 && count < room);
    alignas(64) static constexpr struct Patterns {
      unsigned char lane_of[64];    // byte i: its lane, i / Width
      unsigned char lane_byte[64];  // byte i: its place in the lane, i % Width
    } patterns = [] {
      Patterns p{};
      for (unsigned i = 0; i < 64; ++i) {
        p.lane_of[i] = static_cast<unsigned char>(i / Width);
        p.lane_byte[i] = static_cast<unsigned char>(i % Width);
      }
      return p;
    }();

    const __m512i lane_of = _mm512_load_si512(static_cast<const void*>(patterns.lane_of));
    const __m512i lane_byte = _mm512_load_si512(static_cast<const void*>(patterns.lane_byte));
    const __m512i back = _mm512_sub_epi8(lane_byte, _mm512_set1_epi8(Width));
    __m512i sum = _mm512_setzero_si512();
    for (std::uint32_t done = 0; done < count; done += per_round) {
      const __m512i pick = _mm512_add_epi8(lane_of, _mm512_set1_epi8(static_cast<char>(done)));
      const __m512i end = _mm512_permutexvar_epi8(pick, ends);
      const __m512i digits = _mm512_permutexvar_epi8(pick, digit_counts);
      const __m512i token = _mm512_permutex2var_epi8(before, _mm512_add_epi8(end, back), here);
      // The lane's last `digits` bytes; the sign and bytes before it are off.
      const std::uint64_t keep =
          _mm512_cmpgt_epu8_mask(_mm512_add_epi8(digits, lane_byte), _mm512_set1_epi8(Width - 1));
      const __m512i quads = digit_quads(keep, token);
      // The round's bits: per_round divides 32, so they lie in one half of the word.
      const std::uint32_t minus = bits_from(negative, done);
      __m512i result;  // the lanes' values, in order, as 32-bit lanes
      if constexpr (Width == 4) {
        // At most 4 digits: no clamp.
        result = _mm512_mask_sub_epi32(quads, static_cast<__mmask16>(minus), _mm512_setzero_si512(),
                                       quads);
      } else if constexpr (Width == 8) {
        // At most 8 digits: no clamp.
        const __m512i value = _mm512_add_epi64(_mm512_mul_epu32(quads, _mm512_set1_epi64(10000)),
                                               _mm512_srli_epi64(quads, 32));
        result = _mm512_castsi256_si512(_mm512_cvtepi64_epi32(_mm512_mask_sub_epi64(
            value, static_cast<__mmask8>(minus), _mm512_setzero_si512(), value)));
      } else {
        // Up to 16 digits: two groups of eight meet in 64 bits, then clamp.
        result = _mm512_castsi128_si512(four_values(quads, minus));
      }
      // Lanes past the last token hold garbage: zero them for the sum, and
      // store them only where the store has room, for later tokens to overwrite.
      const std::uint32_t lanes = count - done < per_round ? count - done : per_round;
      const auto valid = static_cast<__mmask16>((1u << lanes) - 1);
      // (With narrower results, lanes from per_round on are garbage too.)
      if (Width != 4 || lanes < per_round) result = _mm512_maskz_mov_epi32(valid, result);
      sum = _mm512_add_epi32(sum, result);
      std::int32_t* to = slots + done;
      if (room - done >= per_round) {
        if constexpr (Width == 4) {
          _mm512_storeu_si512(static_cast<void*>(to), result);
        } else if constexpr (Width == 8) {
          _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(to)),
                              _mm512_castsi512_si256(result));
        } else {
          _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(to)),
                           _mm512_castsi512_si128(result));
        }
      } else {
        _mm512_mask_storeu_epi32(static_cast<void*>(to), valid, result);
      }
    }
    return sum;
  }

  // The block's tokens up to the first byte that is neither a digit, a
  // comma nor a sign at a token's start, in lanes as narrow as the longest
  // of them allows. It reads this block and the one before, both inside the
  // text, and masks off bytes outside a token before anything depends on them.
  // `sums`: none, or the vector its sum goes into instead of the total.
  template <class... Sums>
  static BlockRun convert_plain(const unsigned char* block, std::uint64_t commas,
                                const unsigned char* field, std::int32_t* slots, std::uint32_t room,
                                Sums&... sums) noexcept {
    const PlainStarts<std::uint64_t> s = plain_starts(block, commas, field);
    if (!s.fits) return {0, 0, 0};
    const std::ptrdiff_t field_at = s.field_at;
    const std::uint64_t starts = s.starts;

    const __m512i before = _mm512_load_si512(static_cast<const void*>(block - 64));
    const __m512i here = _mm512_load_si512(static_cast<const void*>(block));
    const PlainClasses h = plain_classes(here);
    // Bytes of the block's fields that no plain token may hold.
    const std::uint64_t bad = ~plain_bytes(h, commas, starts) & ~s.before_field;
    std::uint64_t negative_first = (h.minus & s.field_bit) != 0 ? 1u : 0u;
    std::uint64_t sign_first = (h.signs & s.field_bit) != 0 ? 1u : 0u;
    if (field_at < 0) {
      // The first token began in the block before, which has no comma after it.
      const auto at = static_cast<unsigned>(64 + field_at);
      const PlainClasses b = plain_classes(before);
      const std::uint64_t first = std::uint64_t{1} << at;
      if ((~plain_bytes(b, 0, first) & ~(first - 1)) != 0) return {0, 0, 0};
      negative_first = (b.minus >> at) & 1u;
      sign_first = (b.signs >> at) & 1u;
    }
    // A block with such a byte before its last comma goes to the general
    // converter whole: converting the tokens before it here would be work
    // done twice.
    if (bad != 0 && (commas & ~((bad & (0 - bad)) - 1)) != 0) return {0, 0, 0};
    const std::uint32_t count = count_ones(commas);
    if constexpr (wide_registers) {
      // Bit j: token j has a sign, a minus; token j > 0 begins after comma j - 1.
      const std::uint64_t has_sign = sign_first | (extract_bits(h.signs, commas << 1) << 1);
      const std::uint64_t negative = negative_first | (extract_bits(h.minus, commas << 1) << 1);

      const __m512i ends = _mm512_maskz_compress_epi8(
          mask64(commas), _mm512_add_epi8(byte_index(), _mm512_set1_epi8(64)));
      // A token begins after the comma before it, the first one at the field.
      const __m512i begins = token_begins(ends, static_cast<char>(64 + field_at));
      const __m512i digit_counts =
          _mm512_mask_sub_epi8(_mm512_sub_epi8(ends, begins), mask64(has_sign),
                               _mm512_sub_epi8(ends, begins), splat(one_byte));

      const __mmask64 tokens =
          mask64(count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1);
      return convert_in_lanes(before, here, commas, ends, digit_counts, negative, tokens, count,
                              room, slots, sums...);
    } else {
      const __m512i ends = _mm512_maskz_compress_epi8(
          mask64(commas), _mm512_add_epi8(byte_index(), _mm512_set1_epi8(64)));
      const __m512i begins = token_begins(ends, static_cast<char>(64 + field_at));
      // The signs from each token's first byte, picked at `begins`, straight
      // into mask registers. From the masks' words, as above, the bit
      // extractions and shifts of both halves took the few general
      // registers of 32-bit mode, and the block walk's values were spilled.
      const __m512i first_bytes = _mm512_permutex2var_epi8(before, begins, here);
      const __mmask64 minus = _mm512_cmpeq_epi8_mask(first_bytes, splat(minus_byte));
      const __mmask64 has_sign =
          _kor_mask64(minus, _mm512_cmpeq_epi8_mask(first_bytes, splat(plus_byte)));
      const __m512i digit_counts = _mm512_mask_sub_epi8(
          _mm512_sub_epi8(ends, begins), has_sign, _mm512_sub_epi8(ends, begins), splat(one_byte));
      const __mmask64 tokens =
          _mm512_cmplt_epu8_mask(byte_index(), _mm512_set1_epi8(static_cast<char>(count)));
      return convert_in_lanes(before, here, commas, ends, digit_counts, word_of(minus), tokens,
                              count, room, slots, sums...);
    }
  }

  // convert_plain's tokens, checked, in lanes as narrow as the longest of
  // them allows; bit j of `tokens` is token j's, for j below `count`.
  template <class... Sums>
  [[gnu::always_inline]] static BlockRun convert_in_lanes(
      __m512i before, __m512i here, std::uint64_t commas, __m512i ends, __m512i digit_counts,
      std::uint64_t negative, __mmask64 tokens, std::uint32_t count, std::uint32_t room,
      std::int32_t* slots, Sums&... sums) noexcept {
    // The lanes' sum as the total, or into `sums`, leaving the total 0.
    const auto take = [&](__m512i sum) noexcept -> std::uint32_t {
      if constexpr (sizeof...(Sums) == 0) {
        return lane_sum(sum);
      } else {
        ((sums = _mm512_add_epi32(sums, sum)), ...);
        return 0;
      }
    };
    std::uint32_t total;
    if (no_bits(_mm512_mask_cmpgt_epu8_mask(tokens, digit_counts, splat(four_byte)))) {
      total =
          take(convert_lanes<4>(before, here, ends, digit_counts, negative, count, room, slots));
    } else if (no_bits(_mm512_mask_cmpgt_epu8_mask(tokens, digit_counts, splat(eight_byte)))) {
      total =
          take(convert_lanes<8>(before, here, ends, digit_counts, negative, count, room, slots));
    } else if (no_bits(_mm512_mask_cmpgt_epu8_mask(tokens, digit_counts, splat(sixteen_byte)))) {
      total =
          take(convert_lanes<16>(before, here, ends, digit_counts, negative, count, room, slots));
    } else {
      return {0, 0, 0};
    }
    return {commas, count, total};
  }

  // Where each of a block's tokens has its first significant digit and
  // where its digit run ends, for tokens of any form: white space, sign,
  // leading zeros, junk, empty fields between them. The masks cover this
  // block and the one before as one two-word number, so that a run that
  // starts at a token's first byte is ended by one addition: its carry runs
  // through the run and stops at the first byte after it, and no run crosses
  // a comma. The first token may begin in the block before; one that begins
  // earlier is left to the token walk.
  // Out of line, its result stored through `run`: inlined into the block
  // walk, or returning it in registers, it left the walk's loop keeping the
  // plain converter's count and sum in one register, or its total on the
  // stack, and blocks of short plain tokens took half as long again.
  [[gnu::noinline]] static void convert_general(BlockRun& run, const unsigned char* block,
                                                std::uint64_t commas_here,
                                                const unsigned char* field, std::int32_t* slots,
                                                std::uint32_t room) noexcept {
    // As in convert_plain: at most 63, narrowed once it is at least -64.
    const std::ptrdiff_t field_at = field - block;
    KARVELINT_ASSERT(field_at < 64);
    if (field_at < -64) {
      run = {0, 0, 0};
      return;
    }
    const auto f = static_cast<unsigned>(64 + field_at);  // 0 .. 127

    const __m512i before = _mm512_load_si512(static_cast<const void*>(block - 64));
    const __m512i here = _mm512_load_si512(static_cast<const void*>(block));
    const Bits region = Bits::from(f);  // the bytes from the field on
    const Bits field_bit = Bits::bit(f);
    const Bits commas = {{0, commas_here}};  // the block before has none from the field on
    // Commas that end a token: the byte before them is in the region and no comma.
    const Bits ends_token = commas & (~commas & region).next_byte();
    const std::uint64_t cut = ends_token.w[1];
    if (cut == 0) {
      run = {0, 0, 0};
      return;
    }
    // Bytes up to the last token's comma: what comes after belongs to a later token.
    const Bits upto = Bits::through(64 + highest_bit(cut));

    const WindowMasks b = classify_bytes(before);
    const WindowMasks h = classify_bytes(here);
    const Bits spaces = {{b.spaces, h.spaces}};
    const Bits digits = {{b.digits, h.digits}};
    const Bits zeros = {{b.zeros, h.zeros}};
    const Bits minus = {{b.minus, h.minus}};
    const Bits signs = {{b.signs, h.signs}};

    // One bit a token in each: its first byte, its first byte after the
    // white space, after the sign, after the leading zeros, after the digits.
    const Bits starts = (commas.next_byte() | field_bit) & ~commas & region & upto;
    const Bits number = run_end(spaces, starts);
    const Bits after_sign = (number & ~signs) | (number & signs).next_byte();
    const Bits significant = run_end(zeros, after_sign) & upto;
    const Bits run_ends = run_end(digits, after_sign) & upto;

    const std::uint32_t count = count_ones(cut);
    // Bit j: token j is negative.
    const std::uint64_t negative = packed_bits(number & minus, number);
    const __m512i from = positions(significant);
    const __m512i to = positions(run_ends);
    // More than ten significant digits saturate: eleven of them, the first
    // not a zero, are enough for the clamp to see it.
    const __m512i end = _mm512_min_epu8(to, _mm512_add_epi8(from, splat(eleven_byte)));
    const __m512i digit_counts = _mm512_sub_epi8(end, from);
    const std::uint32_t total =
        lane_sum(convert_lanes<16>(before, here, end, digit_counts, negative, count, room, slots));
    run = {cut, count, total};
  }

  // Plain tokens (digits with an optional sign) in lanes as narrow as they
  // allow; any other block takes the general converter.
  static BlockRun convert_block(const unsigned char* block, std::uint64_t commas,
                                const unsigned char* field, std::int32_t* slots,
                                std::uint32_t room) noexcept {
    // One result for both, returned as it is: in 32-bit mode a copy of the
    // plain one went through a 16-byte load of what was stored in parts,
    // which had to wait for the stores.
    BlockRun run = convert_plain(block, commas, field, slots, room);
    if (run.cut != commas) convert_general(run, block, commas, field, slots, room);
    return run;
  }

#if defined(__x86_64__)
  // What the walk keeps from block to block: the plain converter's sums,
  // lane by lane, which the caller adds to the walk's total once it is
  // done (lane_sum). Summed across the lanes block by block, they took a
  // tenth of the time of a block of short tokens.
  struct Carry {
    __m512i sums;  // value-initialised: zeros
  };
  static BlockRun convert_block(const unsigned char* block, std::uint64_t commas,
                                const unsigned char* field, std::int32_t* slots, std::uint32_t room,
                                Carry& carry) noexcept {
    BlockRun run = convert_plain(block, commas, field, slots, room, carry.sums);
    if (run.cut != commas) convert_general(run, block, commas, field, slots, room);
    return run;
  }
#endif

  static std::int32_t token_value(const unsigned char* text, const unsigned char* start,
                                  const unsigned char* end) noexcept {
    return karvelint::detail::token_value<OneLoadWindow>(text, start, end);
  }

  // A masked store writes only the bytes of `m`, all of them commas inside
  // the text; the sanitizer would still see a 64-byte access, so it is off.
  __attribute__((no_sanitize("address"))) static void write_nuls(unsigned char* block,
                                                                 std::uint64_t m) noexcept {
    _mm512_mask_storeu_epi8(static_cast<void*>(block), mask64(m), _mm512_setzero_si512());
  }
};

}  // namespace
}  // namespace karvelint::detail

#endif
