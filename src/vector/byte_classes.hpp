// What each byte of a text is, as bit masks, for the SSE2 and AVX2 scanners:
// written once over a vector width, 16 bytes (SSE2) or 32 (AVX2), and
// gathered into masks of 16 to 64 bytes. Each user takes the masks it needs;
// the compiler drops the compares of the others. With AVX2 also the way
// back, a mask to the bytes it clears (the block walk's NULs).
#ifndef KARVELINT_VECTOR_BYTE_CLASSES_HPP
#define KARVELINT_VECTOR_BYTE_CLASSES_HPP

#include <emmintrin.h>

#include <cstdint>
#include <type_traits>

#include "generic/bit_ops.hpp"

#if defined(__AVX2__)
#  include <immintrin.h>
#endif

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

// The vector operations of one width.
template <unsigned Width>
struct Lanes;

template <>
struct Lanes<16> {
  using Vector = __m128i;
  [[gnu::always_inline]] static Vector load(const unsigned char* p) noexcept {
    return _mm_loadu_si128(static_cast<const __m128i*>(static_cast<const void*>(p)));
  }
  [[gnu::always_inline]] static Vector splat(char c) noexcept { return _mm_set1_epi8(c); }
  [[gnu::always_inline]] static Vector equal(Vector a, Vector b) noexcept {
    return _mm_cmpeq_epi8(a, b);
  }
  [[gnu::always_inline]] static Vector minus(Vector a, Vector b) noexcept {
    return _mm_sub_epi8(a, b);
  }
  [[gnu::always_inline]] static Vector at_most(Vector a,
                                               Vector b) noexcept {  // bytes unsigned: a <= b
    return _mm_cmpeq_epi8(_mm_min_epu8(a, b), a);
  }
  [[gnu::always_inline]] static Vector either(Vector a, Vector b) noexcept {
    return _mm_or_si128(a, b);
  }
  [[gnu::always_inline]] static std::uint32_t mask(Vector v) noexcept {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(v));
  }
};

#if defined(__AVX2__)
// Where Lanes<32>::splat reads its constants from memory (see there).
#  if !defined(__AVX512BW__) && defined(__x86_64__)
#    define KARVELINT_SPLAT_FROM_MEMORY 1
#  else
#    define KARVELINT_SPLAT_FROM_MEMORY 0
#  endif
#  if KARVELINT_SPLAT_FROM_MEMORY
// Row c: 32 bytes of c.
struct SplatRows {
  alignas(32) unsigned char rows[256][32];
};
constexpr SplatRows splat_rows = [] {
  SplatRows t{};
  for (unsigned c = 0; c < 256; ++c) {
    for (unsigned i = 0; i < 32; ++i) t.rows[c][i] = static_cast<unsigned char>(c);
  }
  return t;
}();
#  endif

template <>
struct Lanes<32> {
  using Vector = __m256i;
  [[gnu::always_inline]] static Vector load(const unsigned char* p) noexcept {
    return _mm256_loadu_si256(static_cast<const __m256i*>(static_cast<const void*>(p)));
  }
#  if !KARVELINT_SPLAT_FROM_MEMORY
  // The compiler's own form: with AVX-512 a broadcast from a register is
  // one instruction; in 32-bit mode the table's form measured slower on
  // mixed text.
  [[gnu::always_inline]] static Vector splat(char c) noexcept { return _mm256_set1_epi8(c); }
#  else
  // From memory: GCC builds a 32-byte constant from a general register,
  // three instructions where a load folded into its user costs none; the
  // empty asm hides the table's contents from it.
  [[gnu::always_inline]] static Vector splat(char c) noexcept {
    const SplatRows* rows = &splat_rows;
    __asm__("" : "+r"(rows));
    return _mm256_load_si256(static_cast<const __m256i*>(
        static_cast<const void*>(rows->rows[static_cast<unsigned char>(c)])));
  }
#  endif
  [[gnu::always_inline]] static Vector equal(Vector a, Vector b) noexcept {
    return _mm256_cmpeq_epi8(a, b);
  }
  [[gnu::always_inline]] static Vector minus(Vector a, Vector b) noexcept {
    return _mm256_sub_epi8(a, b);
  }
  [[gnu::always_inline]] static Vector at_most(Vector a, Vector b) noexcept {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(a, b), a);
  }
  [[gnu::always_inline]] static Vector either(Vector a, Vector b) noexcept {
    return _mm256_or_si256(a, b);
  }
  [[gnu::always_inline]] static std::uint32_t mask(Vector v) noexcept {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
  }
};
inline constexpr unsigned widest_lanes = 32;
#  undef KARVELINT_SPLAT_FROM_MEMORY

// A mask back to bytes: the 32 aligned bytes at `at` rewritten whole, the
// bytes at the set bits of `m` cleared (the walks' NULs, with no loop whose
// length the text decides). The bytes must be text, or bytes a call may
// store back as they are.
[[gnu::always_inline]] inline void clear_bytes_at_bits(unsigned char* at,
                                                       std::uint32_t m) noexcept {
  // Byte i: the bit of the mask's byte i / 8 that stands for it.
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                          2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201u));
  __m256i* const v = static_cast<__m256i*>(static_cast<void*>(at));
  const __m256i bits = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(m)), spread);
  const __m256i nul = _mm256_cmpeq_epi8(_mm256_and_si256(bits, bit), bit);
  _mm256_store_si256(v, _mm256_andnot_si256(nul, _mm256_load_si256(v)));
}
#else
inline constexpr unsigned widest_lanes = 16;
#endif

// Bit i of each: byte i is that. `Mask` is wide enough for the bytes.
template <class Mask>
struct ByteClasses {
  Mask commas;
  Mask nuls;
  Mask digits;
  Mask zeros;   // '0'
  Mask spaces;  // the six ASCII white-space bytes
  Mask signs;   // '+' or '-'
  Mask minus;   // '-'
};

template <unsigned Width>
inline ByteClasses<std::uint32_t> classify_lanes(typename Lanes<Width>::Vector v) noexcept {
  using L = Lanes<Width>;
  const std::uint32_t minus = L::mask(L::equal(v, L::splat('-')));
  return {L::mask(L::equal(v, L::splat(','))),
          L::mask(L::equal(v, L::splat('\0'))),
          L::mask(L::at_most(L::minus(v, L::splat('0')), L::splat(9))),
          L::mask(L::equal(v, L::splat('0'))),
          L::mask(L::either(L::equal(v, L::splat(' ')),
                            L::at_most(L::minus(v, L::splat('\t')), L::splat(4)))),
          minus | L::mask(L::equal(v, L::splat('+'))),
          minus};
}

// A part's 32-bit mask widened to a 64-bit mask in a register of its own:
// GCC may otherwise spill the 32-bit mask and reload it as 64 bits to
// shift it into place, a load wider than the store before it, which store
// forwarding cannot serve. (Such a reload in the general converter cost
// the AVX2 scanner 4% on mixed text, after a change elsewhere in its walk
// moved the register allocation.) Where registers have 64 bits.
[[gnu::always_inline]] inline std::uint64_t widened(std::uint32_t part) noexcept {
  std::uint64_t wide = part;
  __asm__("" : "+r"(wide));
  return wide;
}

// The classes of the `Bytes` bytes at `p` (16, 32 or 64), from loads of the
// widest lanes that fit.
template <unsigned Bytes>
inline auto byte_classes(const unsigned char* p) noexcept {
  using Mask = std::conditional_t<(Bytes > 32), std::uint64_t, std::uint32_t>;
  constexpr unsigned width = Bytes < widest_lanes ? Bytes : widest_lanes;
  ByteClasses<Mask> m{0, 0, 0, 0, 0, 0, 0};
  for (unsigned part = 0; part < Bytes / width; ++part) {
    const ByteClasses<std::uint32_t> c =
        classify_lanes<width>(Lanes<width>::load(p + part * width));
    const unsigned shift = part * width;
    // Only where a 64-bit mask is one register, which a spill could reload
    // wider than it was stored; in 32-bit mode it is two 32-bit halves.
    if constexpr (sizeof(Mask) == 8 && wide_registers) {
      m.commas |= widened(c.commas) << shift;
      m.nuls |= widened(c.nuls) << shift;
      m.digits |= widened(c.digits) << shift;
      m.zeros |= widened(c.zeros) << shift;
      m.spaces |= widened(c.spaces) << shift;
      m.signs |= widened(c.signs) << shift;
      m.minus |= widened(c.minus) << shift;
    } else {
      m.commas |= Mask{c.commas} << shift;
      m.nuls |= Mask{c.nuls} << shift;
      m.digits |= Mask{c.digits} << shift;
      m.zeros |= Mask{c.zeros} << shift;
      m.spaces |= Mask{c.spaces} << shift;
      m.signs |= Mask{c.signs} << shift;
      m.minus |= Mask{c.minus} << shift;
    }
  }
  return m;
}

}  // namespace
}  // namespace karvelint::detail

#endif
