// The SSE2 scanner: the x86 baseline, four 16-byte loads per block.
#include "scan.hpp"

#if KARVELINT_HAVE_SSE2_SCANNER
#  include <emmintrin.h>

#  include "block_scan.hpp"

namespace karvelint::detail {
namespace {

struct Sse2Blocks {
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
};

}  // namespace

ScanResult scan_sse2_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                            std::uint32_t capacity, ScanResult so_far) noexcept {
  return scan_many_blocks<Sse2Blocks>(text, field, store, capacity, so_far);
}

}  // namespace karvelint::detail

#endif
