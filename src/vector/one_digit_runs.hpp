// Runs of one-digit tokens, as in lists of flags or small counts, sixteen
// at a time, where the SSE2 scanner's walk hands dense text to the byte
// loop (block_walk.hpp): that loop spends a dozen instructions on each of
// those tokens, and the 32 bytes of sixteen of them are two loads, two
// masks and a few shuffles.
#ifndef KARVELINT_VECTOR_ONE_DIGIT_RUNS_HPP
#define KARVELINT_VECTOR_ONE_DIGIT_RUNS_HPP

#include <emmintrin.h>

#include <cstdint>

#include "generic/bit_ops.hpp"
#include "generic/block_walk.hpp"
#include "generic/scan_head.hpp"
#include "generic/token_value.hpp"
#include "vector/byte_classes.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

// Whether the 16 bytes at the aligned `part` alternate a digit and a
// comma, the digits at the even bytes when `commas_at` is 0xAAAA, at the
// odd ones when it is 0x5555; never when they hold a NUL, so a caller told
// yes may load the next aligned part. Only `part` must lie in the text:
// the load reads past its end only within the part holding its NUL, which
// never crosses a page (the address sanitizer would flag those bytes, so
// it is off here). Nothing depends on the bytes after the NUL: the NUL is
// found by a bit scan, which reads the mask only up to its first bit, as
// VectorBlocks::classify does.
__attribute__((no_sanitize("address"))) inline bool alternates_digit_comma(
    const unsigned char* part, std::uint32_t commas_at) noexcept {
  using L = Lanes<16>;
  const L::Vector v = L::load(part);
  unsigned nul_at =
      count_trailing_zeros(L::mask(L::equal(v, L::splat('\0'))) | std::uint32_t{1} << 16);
  __asm__("" : "+r"(nul_at));
  if (nul_at < 16) return false;
  const std::uint32_t commas = L::mask(L::equal(v, L::splat(',')));
  const std::uint32_t digits = L::mask(L::at_most(L::minus(v, L::splat('0')), L::splat(9)));
  return (commas | digits << 16) == (commas_at | (commas_at ^ 0xFFFFu) << 16);
}

// Sixteen one-digit tokens, the 32 bytes from `p` alternating a digit and
// a comma (checked by the caller): their values stored from `slots` on,
// their commas made NULs. Returns their sum.
[[gnu::always_inline]] inline std::uint32_t convert_sixteen_digits(unsigned char* p,
                                                                   std::int32_t* slots) noexcept {
  const __m128i digit_bytes = _mm_set1_epi16(0x00FF);
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  for (unsigned half = 0; half < 2; ++half) {
    unsigned char* const at = p + 16 * half;
    const __m128i bytes = _mm_loadu_si128(static_cast<const __m128i*>(static_cast<void*>(at)));
    const __m128i kept = _mm_and_si128(bytes, digit_bytes);  // the commas are NULs now
    const __m128i values = _mm_and_si128(kept, _mm_set1_epi16(0x000F));
    _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(at)), kept);
    _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(slots + 8 * half)),
                     _mm_unpacklo_epi16(values, zero));
    _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(slots + 8 * half + 4)),
                     _mm_unpackhi_epi16(values, zero));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(values, zero));
  }
  sum = _mm_add_epi64(sum, _mm_srli_si128(sum, 8));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
}

// The block walk's token runs (block_walk.hpp): one-digit tokens sixteen
// at a time, for as long as they go on, each run met where its first byte
// is a 32-byte boundary or the byte before one, so that its bytes are the
// two aligned 16-byte parts from there (and that byte): whole parts of the
// text, each loaded only once the part before is known to hold no NUL.
// Out of line, so that the walk it is called from keeps its own register
// allocation.
struct OneDigitRuns {
  [[gnu::noinline]] static Progress take(unsigned char* field, std::int32_t* store,
                                         std::uint32_t capacity, ScanResult so_far) noexcept {
    // The byte loop first, up to the byte before the next boundary, where
    // a run would begin, unless one may begin right here.
    const auto lead = reinterpret_cast<std::uintptr_t>(field) & 31;
    unsigned char* p = field;
    if (lead != 0 && lead != 31) {
      const Progress head = scan_byte_stretch(field, field + (31 - lead), store, capacity, so_far);
      if (head.rest == nullptr) return head;
      so_far = head.so_far;
      p = head.rest;
    }
    std::uint32_t filled = so_far.filled;
    std::uint32_t total = so_far.total;
    for (;;) {
      const auto next = reinterpret_cast<std::uintptr_t>(p) + 1;
      // From a boundary, the digits at the even bytes; from the byte before
      // one, at the odd bytes (the first digit, *p, tested on its own).
      // *p is text: a field's first byte, at most the NUL.
      if ((next & 30) != 0 || !is_digit(*p) || capacity - filled < 16) break;
      const auto* const part = reinterpret_cast<const unsigned char*>(next & ~std::uintptr_t{31});
      const std::uint32_t commas_at = (next & 1) != 0 ? 0xAAAAu : 0x5555u;
      if (!alternates_digit_comma(part, commas_at) ||
          !alternates_digit_comma(part + 16, commas_at)) {
        break;
      }
      total += convert_sixteen_digits(p, store + filled);
      filled += 16;
      p += 32;
      if (filled == capacity) return {{filled, total}, nullptr};
    }
    return {{filled, total}, p};
  }
};

}  // namespace
}  // namespace karvelint::detail

#endif
