// The SSE2 scanner: the x86 baseline, four 16-byte loads per block.
// Checked against the flags this file is compiled with (scanner_features.h).
#define KARVELINT_COMPILING_SSE2_SCANNER
#include <emmintrin.h>

#include "generic/block_walk.hpp"
#include "scan.hpp"
#include "vector/general_block.hpp"
#include "vector/plain_block.hpp"

namespace karvelint::detail {
namespace {

// Digit and sign masks of the 16 bytes at `p`, an aligned part of a block
// inside the text.
inline PlainMasks plain_masks16(const unsigned char* p) noexcept {
  const __m128i v = _mm_load_si128(static_cast<const __m128i*>(static_cast<const void*>(p)));
  const __m128i digit_values = _mm_sub_epi8(v, bytes_of('0'));
  return {
      byte_mask(_mm_cmpeq_epi8(_mm_min_epu8(digit_values, bytes_of(9)), digit_values)),
      byte_mask(_mm_or_si128(_mm_cmpeq_epi8(v, bytes_of('-')), _mm_cmpeq_epi8(v, bytes_of('+'))))};
}

inline PlainMasks plain_masks64(const unsigned char* block) noexcept {
  PlainMasks m{0, 0};
  for (unsigned part = 0; part < 4; ++part) {
    const PlainMasks p = plain_masks16(block + 16 * part);
    m.digits |= p.digits << (16 * part);
    m.signs |= p.signs << (16 * part);
  }
  return m;
}

inline TokenMasks token_masks64(const unsigned char* block) noexcept {
  TokenMasks m{0, 0, 0, 0, 0};
  for (unsigned part = 0; part < 4; ++part) {
    const NarrowMasks p = classify16(block + 16 * part);
    const unsigned shift = 16 * part;
    m.digits |= std::uint64_t{p.digits} << shift;
    m.zeros |= std::uint64_t{p.zeros} << shift;
    m.spaces |= std::uint64_t{p.spaces} << shift;
    m.signs |= std::uint64_t{p.signs} << shift;
    m.minus |= std::uint64_t{p.minus} << shift;
  }
  return m;
}

struct Sse2Blocks {
  // Above 14 tokens a block (tokens of about three bytes and less), the
  // byte loop is faster than this scanner's short-token converter.
  static constexpr std::uint32_t dense_tokens = 14;

  // The only loads that may reach outside the text: whole aligned
  // 16-byte parts of a block that starts inside the text, so they read past its
  // end only within the part holding its NUL, which never crosses a page.
  // Loading stops at that part. The address sanitizer would flag the bytes
  // after the NUL, so it is off here alone.
  __attribute__((no_sanitize("address"))) static BlockMasks classify(const unsigned char* block,
                                                                     unsigned lead) noexcept {
    std::uint64_t commas = 0;
    std::uint64_t nuls = 0;
    // Bytes the walk has passed are masked off before anything depends on them.
    std::uint32_t keep = 0xFFFFu << (lead & 15);
    for (unsigned part = lead / 16; part < 4; ++part) {
      const __m128i v =
          _mm_load_si128(static_cast<const __m128i*>(static_cast<const void*>(block + 16 * part)));
      const std::uint32_t z = byte_mask(_mm_cmpeq_epi8(v, _mm_setzero_si128())) & keep;
      const std::uint32_t c = byte_mask(_mm_cmpeq_epi8(v, bytes_of(','))) & keep;
      keep = 0xFFFFu;
      commas |= std::uint64_t{c} << (16 * part);
      nuls |= std::uint64_t{z} << (16 * part);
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

ScanResult scan_sse2_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                            std::uint32_t capacity, ScanResult so_far) noexcept {
  return scan_many_blocks<Sse2Blocks>(text, field, store, capacity, so_far);
}

}  // namespace karvelint::detail
