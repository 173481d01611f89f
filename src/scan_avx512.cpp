// The AVX-512BW scanner: one 64-byte load per block, byte masks straight
#include "scan.hpp"

#if KARVELINT_HAVE_WIDE_SCANNERS
// into mask registers, and a block's NULs written by one masked store.
#include <immintrin.h>

#include "block_scan.hpp"

namespace karvelint::detail {
namespace {

struct Avx512Blocks {
  // The only load that may reach outside the text: the whole aligned
  // 64-byte block, so it stays within the blocks holding the text's first
  // byte and its NUL, and never touches another page. The address sanitizer
  // would flag the bytes outside the text, so it is off here alone.
  __attribute__((no_sanitize("address"))) static BlockMasks classify(
      const unsigned char* block, unsigned lead) noexcept {
    const __m512i v = _mm512_load_si512(static_cast<const void*>(block));
    // Bytes before the text are masked off before anything depends on them.
    const std::uint64_t keep = ~std::uint64_t{0} << lead;
    return {_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(',')) & keep,
            _mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512()) & keep};
  }

  // A masked store writes only the bytes of `m`, all of them commas inside
  // the text; the sanitizer would still see a 64-byte access, so it is off.
  __attribute__((no_sanitize("address"))) static void write_nuls(unsigned char* block,
                                                                 std::uint64_t m) noexcept {
    _mm512_mask_storeu_epi8(static_cast<void*>(block), m, _mm512_setzero_si512());
  }
};

}  // namespace

ScanResult scan_avx512(unsigned char* text, std::int32_t* store, std::uint32_t capacity) noexcept {
  return scan_blocks<Avx512Blocks>(text, store, capacity);
}

}  // namespace karvelint::detail

#endif
