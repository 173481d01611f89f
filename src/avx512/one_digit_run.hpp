// The AVX-512 scanner's runs of one-digit tokens: blocks whose bytes
// alternate digit and comma, 32 tokens a block, the text of single digits.
// The block walk and the streams of longer tokens find each token's ends;
// a run's block has them all in known places, so that one test of its bytes
// stands for all of that, and its values are its digit bytes widened.
#ifndef KARVELINT_AVX512_ONE_DIGIT_RUN_HPP
#define KARVELINT_AVX512_ONE_DIGIT_RUN_HPP

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "avx512/block_converters.hpp"
#include "avx512/lane_values.hpp"
#include "avx512/token_positions.hpp"
#include "avx512/word_ops.hpp"
#include "generic/block_walk.hpp"
#include "scan.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

struct OneDigitRun {
  // A run's pattern, in one of its two phases: digits at the even bytes of
  // each block (the run's fields begin at byte 0) or at the odd ones (at
  // byte 63 of the block before). A block less the pattern (a digit's '0',
  // a comma's ',') is a run's block if it comes out at most 9 at each digit
  // and 0 at each comma: its commas, its last comma and where the next
  // block's field is are then those of every block of the run.
  struct Pattern {
    __m512i bytes;  // '0' at each digit, ',' at each comma
    __m512i limit;  // 9 at each digit, 0 at each comma
    __m512i shift;  // picks each token's value from the block before and this one
    __mmask64 commas;

    explicit Pattern(bool digits_even) noexcept
        : bytes(_mm512_set1_epi16(digits_even ? 0x2c30 : 0x302c)),
          limit(_mm512_set1_epi16(digits_even ? 0x0009 : 0x0900)),
          shift(_mm512_add_epi8(byte_index(), _mm512_set1_epi8(digits_even ? 64 : 63))),
          commas(_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(','))) {}
  };

  // The values of a run's block of 32 tokens, token k in slot k, their sum
  // added to `sums`. `here` and `before` are the block and the one before
  // less the pattern: a digit's value at each digit, 0 at each comma. The
  // pair of them from the run's first digit (byte 0 of the block, or byte
  // 63 of the one before) has token k's value in the low byte of word k.
  static void values(__m512i before, __m512i here, const Pattern& pattern, std::int32_t* slots,
                     __m512i& sums) noexcept {
    const __m512i words = _mm512_permutex2var_epi8(before, pattern.shift, here);
    const __m512i low = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(words));
    const __m512i high = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(words, 1));
    _mm512_storeu_si512(static_cast<void*>(slots), low);
    _mm512_storeu_si512(static_cast<void*>(slots + 16), high);
    sums = _mm512_add_epi32(sums, _mm512_add_epi32(low, high));
  }

  static bool breaks(__m512i less_pattern, const Pattern& pattern) noexcept {
    return any_bits(_mm512_cmpgt_epu8_mask(less_pattern, pattern.limit));
  }

#if defined(__x86_64__)
  // As a stream of its own, between the pair stream and the block walk: from
  // a field at byte 0 or 63 of its block (the block walk stops at the end of
  // a block, where a run's field is one of those), for as long as the blocks
  // are the run's and more than 32 slots are left. Returns the field where
  // it stopped, with so_far updated and the NULs of every stored token
  // written. Out of line, as the streams: its registers are its own.
  [[gnu::noinline]] static unsigned char* run(const unsigned char* text, unsigned char* field,
                                              std::int32_t* store, std::uint32_t capacity,
                                              ScanResult& so_far) noexcept {
    const auto lead =
        static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(field) & (block_size - 1));
    if (lead != 0 && lead != block_size - 1) return field;
    unsigned char* block = lead == 0 ? field : field + 1;
    // The block before must start in the text; in the odd phase its byte 63
    // is the first token's digit, tested here (the blocks' test covers the
    // rest).
    if (block - text < static_cast<std::ptrdiff_t>(block_size)) return field;
    if (lead != 0 && static_cast<unsigned>(*field - '0') > 9) return field;
    const Pattern pattern(lead == 0);
    std::uint32_t next = so_far.filled;
    __m512i sums = _mm512_setzero_si512();
    __m512i before = _mm512_sub_epi8(load_block(block - block_size), pattern.bytes);
    // A block's NULs are written after the next block is loaded, as in the
    // block walk.
    unsigned char* pending_block = block;
    __mmask64 pending = _kxor_mask64(pattern.commas, pattern.commas);  // none
    while (capacity - next > 32) {
      const __m512i here = _mm512_sub_epi8(load_block(block), pattern.bytes);
      if (breaks(here, pattern)) break;
      values(before, here, pattern, store + next, sums);
      next += 32;
      write_nuls(pending_block, pending);
      pending_block = block;
      pending = pattern.commas;
      before = here;
      block += block_size;
    }
    write_nuls(pending_block, pending);
    so_far = {next, so_far.total + lane_sum(sums)};
    return lead == 0 ? block : block - 1;
  }

  __attribute__((no_sanitize("address"))) static void write_nuls(unsigned char* block,
                                                                 __mmask64 m) noexcept {
    _mm512_mask_storeu_epi8(static_cast<void*>(block), m, _mm512_setzero_si512());
  }
#endif
};

}  // namespace
}  // namespace karvelint::detail

#endif
