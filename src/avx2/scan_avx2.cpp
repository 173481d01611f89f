// The AVX2 scanner: two 32-byte loads per block.
// Checked against the flags this file is compiled with (scanner_features.h).
#define KARVELINT_COMPILING_AVX2_SCANNER
#include <immintrin.h>

#include "generic/block_walk.hpp"
#include "scan.hpp"
#include "vector/general_block.hpp"
#include "vector/plain_block.hpp"

namespace karvelint::detail {
namespace {

// Digit and sign masks of the 32 bytes at `p`, an aligned half of a block
// inside the text.
inline PlainMasks plain_masks32(const unsigned char* p) noexcept {
  const __m256i v = _mm256_load_si256(static_cast<const __m256i*>(static_cast<const void*>(p)));
  const __m256i digit_values = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
  const auto mask = [](__m256i x) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(x))};
  };
  return {mask(_mm256_cmpeq_epi8(_mm256_min_epu8(digit_values, _mm256_set1_epi8(9)), digit_values)),
          mask(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('-')),
                               _mm256_cmpeq_epi8(v, _mm256_set1_epi8('+'))))};
}

inline PlainMasks plain_masks64(const unsigned char* block) noexcept {
  const PlainMasks low = plain_masks32(block);
  const PlainMasks high = plain_masks32(block + 32);
  return {low.digits | high.digits << 32, low.signs | high.signs << 32};
}

// The 16 bytes at `p`, an aligned quarter of a block.
inline PlainMasks plain_masks16(const unsigned char* p) noexcept {
  const __m128i v = _mm_load_si128(static_cast<const __m128i*>(static_cast<const void*>(p)));
  const __m128i digit_values = _mm_sub_epi8(v, bytes_of('0'));
  return {
      byte_mask(_mm_cmpeq_epi8(_mm_min_epu8(digit_values, bytes_of(9)), digit_values)),
      byte_mask(_mm_or_si128(_mm_cmpeq_epi8(v, bytes_of('-')), _mm_cmpeq_epi8(v, bytes_of('+'))))};
}

inline TokenMasks token_masks64(const unsigned char* block) noexcept {
  const NarrowMasks a = classify32(block);
  const NarrowMasks b = classify32(block + 32);
  const auto both = [](std::uint32_t low, std::uint32_t high) {
    return std::uint64_t{low} | std::uint64_t{high} << 32;
  };
  return {both(a.digits, b.digits), both(a.zeros, b.zeros), both(a.spaces, b.spaces),
          both(a.signs, b.signs), both(a.minus, b.minus)};
}

struct Avx2Blocks {
  // The short-token converter beats the byte loop at any density.
  static constexpr std::uint32_t dense_tokens = 0;

  // The only loads that may reach outside the text: whole aligned
  // 32-byte halves of a block that starts inside the text, so they read past its
  // end only within the half holding its NUL, which never crosses a page.
  // Loading stops at that half. The address sanitizer would flag the bytes
  // after the NUL, so it is off here alone.
  __attribute__((no_sanitize("address"))) static BlockMasks classify(const unsigned char* block,
                                                                     unsigned lead) noexcept {
    std::uint64_t commas = 0;
    std::uint64_t nuls = 0;
    // Bytes the walk has passed are masked off before anything depends on them.
    std::uint32_t keep = ~std::uint32_t{0} << (lead & 31);
    for (unsigned half = lead / 32; half < 2; ++half) {
      const __m256i v = _mm256_load_si256(
          static_cast<const __m256i*>(static_cast<const void*>(block + 32 * half)));
      const auto z = static_cast<std::uint32_t>(
                         _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()))) &
                     keep;
      const auto c = static_cast<std::uint32_t>(
                         _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(',')))) &
                     keep;
      keep = ~std::uint32_t{0};
      commas |= std::uint64_t{c} << (32 * half);
      nuls |= std::uint64_t{z} << (32 * half);
      if (z != 0) break;
    }
    return {commas, nuls};
  }

  static void write_nuls(unsigned char* block, std::uint64_t m) noexcept {
    write_nuls_bytewise(block, m);
  }

  [[gnu::always_inline]] static BlockRun convert_block(const unsigned char* block,
                                                       std::uint64_t commas,
                                                       const unsigned char* field,
                                                       std::int32_t* slots,
                                                       std::uint32_t /*room*/) noexcept {
    // Plain blocks, most often, the cheaper way; any other block whole
    // through the general converter.
    const BlockRun plain =
        convert_plain_block<plain_masks64, plain_masks16>(block, commas, field, slots);
    if (plain.tokens != 0) return plain;
    return convert_general_block<token_masks64>(block, commas, field, slots);
  }

  [[gnu::always_inline]] static std::int32_t token_value(const unsigned char* text,
                                                         const unsigned char* start,
                                                         const unsigned char* end) noexcept {
    return short_token_value(text, start, end);
  }
};

}  // namespace

ScanResult scan_avx2_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                            std::uint32_t capacity, ScanResult so_far) noexcept {
  return scan_many_blocks<Avx2Blocks>(text, field, store, capacity, so_far);
}

}  // namespace karvelint::detail
