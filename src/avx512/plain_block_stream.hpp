// The AVX-512 scanner's block stream of plain tokens for 32-bit mode:
// blocks of short plain tokens (digits after an optional sign), one block
// at a time, their masks kept in mask registers from the load to the NUL
// store. The block walk holds a block's masks as 64-bit words, which 32-bit
// mode keeps in pairs of general registers: its tests and shifts of them
// took most of a block's time there, and spilled the walk's own values.
#ifndef KARVELINT_AVX512_PLAIN_BLOCK_STREAM_HPP
#define KARVELINT_AVX512_PLAIN_BLOCK_STREAM_HPP

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "avx512/block_converters.hpp"
#include "avx512/byte_classes.hpp"
#include "avx512/one_digit_run.hpp"
#include "avx512/token_positions.hpp"
#include "avx512/word_ops.hpp"
#include "generic/bit_ops.hpp"
#include "generic/block_walk.hpp"
#include "generic/debug_assert.hpp"
#include "scan.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

#if !defined(__x86_64__)

// Takes a block only if every byte of it from the field on is one a plain
// token may hold, as the block walk's plain converter would, and more: the
// bytes after its last comma too, so that the next block's first token is
// known plain before it is reached. It stops before a block with a NUL, an
// empty field or no comma, one whose first token began more than 16 bytes
// before it, one with a token of more than 16 digits, and one with fewer
// than 81 slots left before the end of the store, and hands back where the
// field it did not store begins; the block walk goes on from there. A
// first block without comma starts it too, if its field is a plain token's
// start in its last 16 bytes. Blocks of unsigned tokens of up to four
// digits, which text of short numbers is made of, take a loop of their
// own, with registers of its own: one test for their bytes, and both
// rounds of their values without a branch. Any other block goes one at a
// time through convert_plain_tokens, out of line.
struct PlainBlockStream {
  // As Avx512Blocks::write_nuls, from a mask register: its word would be
  // moved out and back in halves.
  __attribute__((no_sanitize("address"))) static void write_nuls(unsigned char* block,
                                                                 __mmask64 m) noexcept {
    _mm512_mask_storeu_epi8(static_cast<void*>(block), m, _mm512_setzero_si512());
  }

  // The values of a block's unsigned tokens of at most four digits, token k
  // in slot k: every lane of two rounds of sixteen, the most a block of them
  // holds, so that no branch depends on how many there are. Byte k of
  // `ends` and `begins` is where token k ends and begins (from the block
  // before: 64 on). Past the last token `ends` is 4 and `begins` above 4, so
  // that no byte of those lanes is kept and they come out 0: stored for
  // later tokens to overwrite, and added to `sums` as they are.
  static void four_digit_values(__m512i before, __m512i here, __m512i ends, __m512i begins,
                                std::int32_t* slots, __m512i& sums) noexcept {
    alignas(64) static constexpr struct Patterns {
      unsigned char lane_of[2][64];  // byte i of round r: its token, 16 r + i / 4
      unsigned char back[64];        // byte i: how far before its token's end, i % 4 - 4
    } patterns = [] {
      Patterns p{};
      for (unsigned i = 0; i < 64; ++i) {
        p.lane_of[0][i] = static_cast<unsigned char>(i / 4);
        p.lane_of[1][i] = static_cast<unsigned char>(16 + i / 4);
        p.back[i] = static_cast<unsigned char>(i % 4 + 256 - 4);
      }
      return p;
    }();
    for (unsigned round = 0; round < 2; ++round) {
      const __m512i pick = _mm512_load_si512(static_cast<const void*>(patterns.lane_of[round]));
      const __m512i at =
          _mm512_add_epi8(_mm512_permutexvar_epi8(pick, ends),
                          _mm512_load_si512(static_cast<const void*>(patterns.back)));
      // Bytes from the token's first on.
      const __mmask64 keep = _mm512_cmpge_epu8_mask(at, _mm512_permutexvar_epi8(pick, begins));
      const __m512i values = digit_quads(keep, _mm512_permutex2var_epi8(before, at, here));
      _mm512_storeu_si512(static_cast<void*>(slots + 16 * round), values);
      sums = _mm512_add_epi32(sums, values);
    }
  }

  // A block's plain tokens, signed or not, of up to 16 digits, through the
  // block walk's lane ladder, their sum added to `sums`; false if one has
  // more. Out of line: in the stream's loop its values took registers from
  // the blocks of short tokens.
  [[gnu::noinline]] static bool convert_plain_tokens(__m512i before, __m512i here, __mmask64 commas,
                                                     __m512i ends, __m512i begins,
                                                     std::uint32_t count, std::uint32_t room,
                                                     std::int32_t* slots, __m512i& sums) noexcept {
    const __m512i first_bytes = _mm512_permutex2var_epi8(before, begins, here);
    const __mmask64 minus = _mm512_cmpeq_epi8_mask(first_bytes, splat(minus_byte));
    const __mmask64 has_sign =
        _kor_mask64(minus, _mm512_cmpeq_epi8_mask(first_bytes, splat(plus_byte)));
    const __m512i lengths = _mm512_sub_epi8(ends, begins);
    const __m512i digit_counts = _mm512_mask_sub_epi8(lengths, has_sign, lengths, splat(one_byte));
    const __mmask64 tokens =
        _mm512_cmplt_epu8_mask(byte_index(), _mm512_set1_epi8(static_cast<char>(count)));
    // The commas' word it hands back unused.
    const BlockRun run =
        Avx512Blocks::convert_in_lanes(before, here, word_of(commas), ends, digit_counts,
                                       word_of(minus), tokens, count, room, slots, sums);
    return run.tokens != 0;
  }

  // Goes on from `field` (so_far.filled below capacity); returns the field
  // where it stopped, with so_far updated and the NULs after every stored
  // token written. Out of line, as the pair stream: its registers are its own.
  [[gnu::noinline]] static unsigned char* run(const unsigned char* text, unsigned char* field,
                                              std::int32_t* store, std::uint32_t capacity,
                                              ScanResult& so_far) noexcept {
    const auto lead =
        static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(field) & (block_size - 1));
    unsigned char* block = field - lead;
    // The converter reads the block before, which must lie in the text.
    if (block - text < window_text_before) return field;
    int field_at = static_cast<int>(lead);  // -16 .. 63, from the block
    std::uint32_t next = so_far.filled;
    // The lanes' sums, summed across the lanes once at the end: block by
    // block that took a tenth of a block's time.
    __m512i sums = _mm512_setzero_si512();
    // A block's NULs are written after the next block is converted: that one
    // reads it, and a load of bytes just stored waits for the stores.
    unsigned char* pending_block = block;
    const __m512i index = byte_index();
    __mmask64 pending = _mm512_cmplt_epu8_mask(index, _mm512_setzero_si512());  // none
    // The field's byte and those from it on. Only the first block begins
    // at its field; every later one is kept whole, its field's bit the one
    // after the comma at byte 63 of the block before, if that is one. As
    // masks carried over, not compared with field_at, the block's commas
    // do not wait for the last block's.
    const __m512i first_at = _mm512_set1_epi8(static_cast<char>(field_at));
    __mmask64 keep = _mm512_cmpge_epi8_mask(index, first_at);
    __mmask64 field_bit = _mm512_cmpeq_epi8_mask(index, first_at);
    // A field in the last 16 bytes of its block with no comma after it, where
    // the block walk often stops: its token goes on into the next block,
    // which the stream starts from, the token carried in as any later
    // block's first. Its bytes are checked as a block's after its last comma.
    if (field_at >= 48) {
      const __m512i here = load_block(block);
      if (no_bits(_mm512_mask_cmpeq_epi8_mask(keep, here, splat(comma_byte)))) {
        const __mmask64 sign =
            _kand_mask64(field_bit, _kor_mask64(_mm512_cmpeq_epi8_mask(here, splat(minus_byte)),
                                                _mm512_cmpeq_epi8_mask(here, splat(plus_byte))));
        // Digits, and a sign at the field; no NUL.
        if (!_kortestc_mask64_u8(_kor_mask64(digit_bytes(here), sign), _knot_mask64(keep))) {
          return field;
        }
        block += block_size;
        field_at -= static_cast<int>(block_size);
        keep = _kxnor_mask64(keep, keep);
        field_bit = _kxor_mask64(field_bit, field_bit);
      }
    }
    // The block's stored tokens, the commas after them to be NULs, and
    // where the next block's field is.
    const auto advance = [&](__mmask64 commas, std::uint32_t count, unsigned last) {
      next += count;
      write_nuls(pending_block, pending);
      pending_block = block;
      pending = commas;
      field_at = static_cast<int>(last) + 1 - static_cast<int>(block_size);
      field_bit = _kshiftri_mask64(commas, 63);
      block += block_size;
    };
    for (;;) {
      // One block of any plain tokens: the first, and each that the loop of
      // short unsigned tokens below does not take.
      if (field_at < -16 || capacity - next <= 80) break;
      {
        const __m512i here = load_block(block);
        if (any_bits(_mm512_cmpeq_epi8_mask(here, _mm512_setzero_si512()))) break;
        const __mmask64 commas = _mm512_mask_cmpeq_epi8_mask(keep, here, splat(comma_byte));
        if (no_bits(commas)) break;
        const __mmask64 starts = _kor_mask64(_kshiftli_mask64(commas, 1), field_bit);
        // An empty field: a comma where a token begins.
        if (!_ktestz_mask64_u8(commas, starts)) break;
        const __mmask64 minus_bytes = _mm512_cmpeq_epi8_mask(here, splat(minus_byte));
        const __mmask64 sign_bytes =
            _kor_mask64(minus_bytes, _mm512_cmpeq_epi8_mask(here, splat(plus_byte)));
        const __mmask64 plain =
            _kor_mask64(_kor_mask64(digit_bytes(here), commas), _kand_mask64(sign_bytes, starts));
        // Every byte is plain or before the field.
        if (!_kortestc_mask64_u8(plain, _knot_mask64(keep))) break;

        const std::uint32_t low = low_mask_half(commas);
        const std::uint32_t high = high_mask_half(commas);
        const unsigned last = high != 0 ? 32 + highest_bit(high) : highest_bit(low);
        const std::uint32_t count = count_ones(low) + count_ones(high);
        const __m512i before = load_block(block - block_size);
        const __m512i ends =
            _mm512_maskz_compress_epi8(commas, _mm512_add_epi8(index, _mm512_set1_epi8(64)));
        const __m512i begins = token_begins(ends, static_cast<char>(64 + field_at));
        if (!convert_plain_tokens(before, here, commas, ends, begins, count, capacity - next,
                                  store + next, sums)) {
          break;
        }
        advance(commas, count, last);
        keep = _kxnor_mask64(keep, keep);
        // A sign may be the next block's first token's: that block is taken
        // here too.
        if (any_bits(sign_bytes)) continue;
      }
      // Blocks of unsigned tokens of up to four digits, for as long as they
      // come: one test for their bytes, and both rounds of their values
      // without a branch. Each block after the first is kept whole.
      for (;;) {
        if (field_at < -16 || capacity - next <= 80) break;
        const __m512i here = load_block(block);
        const __mmask64 commas = _mm512_cmpeq_epi8_mask(here, splat(comma_byte));
        if (no_bits(commas)) break;
        const __mmask64 starts = _kor_mask64(_kshiftli_mask64(commas, 1), field_bit);
        if (!_ktestz_mask64_u8(commas, starts)) break;
        // No byte but digits and commas (and so no NUL).
        const __mmask64 digits_and_commas = digit_or_comma_bytes(here);
        if (!_kortestc_mask64_u8(digits_and_commas, digits_and_commas)) break;
        const std::uint32_t low = low_mask_half(commas);
        const std::uint32_t high = high_mask_half(commas);
        const unsigned last = high != 0 ? 32 + highest_bit(high) : highest_bit(low);
        const std::uint32_t count = count_ones(low) + count_ones(high);
        // 32 tokens, none empty, the last comma just before the next field
        // at byte 0 or 63: the commas fill every other byte from the field
        // on, so the tokens are its one-digit ones. Text of single digits is
        // made of such blocks, in one phase or the other throughout.
        if (count == 32 && static_cast<int>(last) == 63 + field_at) {
          // A run of one-digit tokens (one_digit_run.hpp): the blocks after
          // this one are tested as the run's, and its commas, last comma and
          // next field stay.
          const OneDigitRun::Pattern pattern(field_at == 0);
          __m512i before = _mm512_sub_epi8(load_block(block - block_size), pattern.bytes);
          __m512i values = _mm512_sub_epi8(here, pattern.bytes);
          for (;;) {
            OneDigitRun::values(before, values, pattern, store + next, sums);
            advance(commas, count, last);
            if (capacity - next <= 80) break;
            before = values;
            values = _mm512_sub_epi8(load_block(block), pattern.bytes);
            if (OneDigitRun::breaks(values, pattern)) break;
          }
          continue;
        }
        // Past the last token 4, as four_digit_values needs: the lengths
        // there come out 0.
        const __m512i ends = _mm512_mask_compress_epi8(
            splat(four_byte), commas, _mm512_add_epi8(index, _mm512_set1_epi8(64)));
        const __m512i begins = token_begins(ends, static_cast<char>(64 + field_at));
        const __m512i lengths = _mm512_subs_epu8(ends, begins);
        if (any_bits(_mm512_cmpgt_epu8_mask(lengths, splat(four_byte)))) break;
        four_digit_values(load_block(block - block_size), here, ends, begins, store + next, sums);
        advance(commas, count, last);
      }
    }
    write_nuls(pending_block, pending);
    so_far = {next, so_far.total + lane_sum(sums)};
    return block + field_at;
  }
};

#endif

}  // namespace
}  // namespace karvelint::detail

#endif
