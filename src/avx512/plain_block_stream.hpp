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
// known plain before it is reached. It stops before a block with a NUL or
// an empty field, one without comma, one whose first token began more than
// 16 bytes before it or has more than 16 digits, one fewer than 81 slots
// before the end of the store, and hands back where the field it did not
// store begins; the block walk goes on from there.
struct PlainBlockStream {
  // As Avx512Blocks::write_nuls, from a mask register: its word would be
  // moved out and back in halves.
  __attribute__((no_sanitize("address"))) static void write_nuls(unsigned char* block,
                                                                 __mmask64 m) noexcept {
    _mm512_mask_storeu_epi8(static_cast<void*>(block), m, _mm512_setzero_si512());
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
    for (;;) {
      if (field_at < -16 || capacity - next <= 80) break;
      const __m512i here = load_block(block);
      if (any_bits(_mm512_cmpeq_epi8_mask(here, _mm512_setzero_si512()))) break;
      // The field's byte and those from it on, by comparing byte numbers
      // with it: a field in the block before keeps the whole block.
      const __m512i at = _mm512_set1_epi8(static_cast<char>(field_at));
      const __mmask64 keep = _mm512_cmpge_epi8_mask(index, at);
      const __mmask64 field_bit = _mm512_cmpeq_epi8_mask(index, at);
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
      const std::uint32_t count = count_ones(low) + count_ones(high);
      const unsigned last = high != 0 ? 32 + highest_bit(high) : highest_bit(low);

      const __m512i before = load_block(block - block_size);
      const __m512i ends =
          _mm512_maskz_compress_epi8(commas, _mm512_add_epi8(index, _mm512_set1_epi8(64)));
      const __m512i begins = token_begins(ends, static_cast<char>(64 + field_at));
      const __m512i first_bytes = _mm512_permutex2var_epi8(before, begins, here);
      const __mmask64 minus = _mm512_cmpeq_epi8_mask(first_bytes, splat(minus_byte));
      const __mmask64 has_sign =
          _kor_mask64(minus, _mm512_cmpeq_epi8_mask(first_bytes, splat(plus_byte)));
      const __m512i lengths = _mm512_sub_epi8(ends, begins);
      const __m512i digit_counts =
          _mm512_mask_sub_epi8(lengths, has_sign, lengths, splat(one_byte));
      const __mmask64 tokens =
          _mm512_cmplt_epu8_mask(index, _mm512_set1_epi8(static_cast<char>(count)));
      std::int32_t* const slots = store + next;
      const std::uint32_t room = capacity - next;
      // The block walk's lane ladder; the commas' word it hands back unused.
      const BlockRun run = Avx512Blocks::convert_in_lanes(
          before, here, (std::uint64_t{high} << 32) | low, ends, digit_counts, word_of(minus),
          tokens, count, room, slots, sums);
      if (run.tokens == 0) break;
      next += count;
      write_nuls(pending_block, pending);
      pending_block = block;
      pending = commas;
      field_at = static_cast<int>(last) + 1 - static_cast<int>(block_size);
      block += block_size;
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
