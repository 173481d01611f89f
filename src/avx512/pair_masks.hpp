// The pair stream's masks over the block before a pair (word 0) and the
// pair (words 1 and 2): Mask192, and in 32-bit mode the byte classes of the
// three blocks and the pair's two words. On x86-64 a mask is three 64-bit
// words, one instruction an operation. In 32-bit mode each word would be two general
// registers, and the dozen masks of a pair, six halves each, did not fit in
// the seven there are: most of the work went to spilling them. There the
// words are the low lanes of a 256-bit vector instead: an AND or OR of two
// masks is one instruction, and an addition's carries from lane to lane are
// found with compares.
#ifndef KARVELINT_AVX512_PAIR_MASKS_HPP
#define KARVELINT_AVX512_PAIR_MASKS_HPP

#include <immintrin.h>

#include <cstdint>

#include "avx512/byte_classes.hpp"
#include "avx512/token_positions.hpp"
#include "avx512/wide_mask.hpp"
#include "avx512/word_ops.hpp"
#include "generic/bit_ops.hpp"
#include "generic/debug_assert.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

#if defined(__x86_64__)

using Mask192 = WideMask<3>;

inline Mask192 mask192(std::uint64_t w0, std::uint64_t w1, std::uint64_t w2) noexcept {
  return {{w0, w1, w2}};
}

#else

// Operations on the low bits of a mask register, kept there: the scanner's
// instruction sets have 16-bit mask operations, and GCC moves an __mmask8
// to a general register for any arithmetic written in C++.
template <unsigned Bits>
inline __mmask8 mask_shift8(__mmask8 m) noexcept {
  __mmask8 r;
  __asm__("kshiftlw %2, %1, %0" : "=k"(r) : "k"(m), "i"(Bits));
  return r;
}
inline __mmask8 mask_and8(__mmask8 a, __mmask8 b) noexcept {
  __mmask8 r;
  __asm__("kandw %2, %1, %0" : "=k"(r) : "k"(a), "k"(b));
  return r;
}
inline __mmask8 mask_or8(__mmask8 a, __mmask8 b) noexcept {
  __mmask8 r;
  __asm__("korw %2, %1, %0" : "=k"(r) : "k"(a), "k"(b));
  return r;
}

// Lanes 0 .. 2: the mask's words 0 .. 2. Lane 3 is whatever the operations
// leave there: nothing reads it, and nothing carries out of it into the others.
struct LaneMask192 {
  __m256i v;

  // Lane j: `count` less 64 j, each lane's bit offset of bit `count`.
  static __m256i lane_offsets(unsigned count) noexcept {
    // From a 32-bit move: _mm256_set1_epi64x stores the two halves and
    // reloads them as one, a load that waits for both stores to retire.
    return _mm256_sub_epi64(_mm256_broadcastq_epi64(_mm_cvtsi32_si128(static_cast<int>(count))),
                            _mm256_set_epi64x(192, 128, 64, 0));
  }
  // Bit i alone. (A variable shift by 64 or more, or by a negative count
  // taken as unsigned, leaves 0.)
  static LaneMask192 bit(unsigned i) noexcept {
    return {_mm256_sllv_epi64(_mm256_set1_epi64x(1), lane_offsets(i))};
  }
  // Bits i and above: lanes above bit i's shift by a count below 0, taken
  // as 0.
  static LaneMask192 from(unsigned i) noexcept {
    return {_mm256_sllv_epi64(_mm256_set1_epi64x(-1),
                              _mm256_max_epi64(lane_offsets(i), _mm256_setzero_si256()))};
  }
  // Bits 0 .. i: word j keeps its bits up to i - 64 j, all of them from 63 on.
  static LaneMask192 through(unsigned i) noexcept {
    const __m256i drop =
        _mm256_sub_epi64(_mm256_set1_epi64x(63), lane_offsets(i));  // 63 - (i - 64 j)
    return {
        _mm256_srlv_epi64(_mm256_set1_epi64x(-1), _mm256_max_epi64(drop, _mm256_setzero_si256()))};
  }

  friend LaneMask192 operator&(LaneMask192 a, LaneMask192 b) noexcept {
    return {_mm256_and_si256(a.v, b.v)};
  }
  friend LaneMask192 operator|(LaneMask192 a, LaneMask192 b) noexcept {
    return {_mm256_or_si256(a.v, b.v)};
  }
  friend LaneMask192 operator~(LaneMask192 a) noexcept {
    return {_mm256_ternarylogic_epi64(a.v, a.v, a.v, 0x55)};
  }
  // Wraps at 192 bits. A lane carries out where its sum came out below an
  // addend, and passes a carry on where its sum is all ones. With three
  // lanes, lane 1 takes lane 0's carry out, and lane 2 lane 1's or lane 0's
  // passed through lane 1. Worked out in the mask registers the compares
  // write: through general registers, two moves out and one back in made
  // most of the latency of each addition, and the general test chains three.
  friend LaneMask192 operator+(LaneMask192 a, LaneMask192 b) noexcept {
    const __m256i all = _mm256_set1_epi64x(-1);
    const __m256i sum = _mm256_add_epi64(a.v, b.v);
    const __mmask8 out = _mm256_cmplt_epu64_mask(sum, a.v);
    const __mmask8 through = _mm256_cmpeq_epi64_mask(sum, all);
    // Bits 3 and up (lane 3 and none) are left as they come: nothing reads lane 3.
    const __mmask8 in =
        mask_or8(mask_shift8<1>(out), mask_and8(mask_shift8<1>(through), mask_shift8<2>(out)));
    return {_mm256_mask_sub_epi64(sum, in, sum, all)};
  }
  // Each bit one byte later; the top bit of lane 2 falls off.
  LaneMask192 next_byte() const noexcept {
    const __m256i below = _mm256_alignr_epi64(v, _mm256_setzero_si256(), 3);  // lane j: j - 1
    return {_mm256_or_si256(_mm256_slli_epi64(v, 1), _mm256_srli_epi64(below, 63))};
  }

  // The words, through memory: the loads of its parts take their data from
  // the one store.
  struct Words {
    alignas(32) std::uint64_t w[4];
  };
  Words words() const noexcept {
    Words out;
    _mm256_store_si256(static_cast<__m256i*>(static_cast<void*>(out.w)), v);
    return out;
  }
};

using Mask192 = LaneMask192;

// The mask whose words 1 and 2 are `words` (a pair's commas, stored from
// their mask registers), word 0 none: each word one load of its own store.
// Passed as values, the words went to the stack half by half, and each load
// of a whole word waited for its two halves' stores to retire.
inline LaneMask192 lane_mask(const __mmask64 (&words)[2]) noexcept {
  // Lanes 0 and 1: none and word 1, the load into the high half.
  const __m128i low = _mm_castpd_si128(_mm_loadh_pd(
      _mm_setzero_pd(), static_cast<const double*>(static_cast<const void*>(&words[0]))));
  const __m128i high =
      _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(&words[1])));
  return {_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1)};
}

// The mask of three mask registers, each stored once and read back into its
// lane: a register's word moves out whole that way, where kmovd takes its
// halves one by one to general registers.
inline LaneMask192 lane_mask(__mmask64 m0, __mmask64 m1, __mmask64 m2) noexcept {
  alignas(8) __mmask64 w[3];
  _store_mask64(&w[0], m0);
  _store_mask64(&w[1], m1);
  _store_mask64(&w[2], m2);
  // One 64-bit load a store, so that each gets its data from its store.
  const __m256i lane0 = _mm256_castsi128_si256(
      _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(&w[0]))));
  const __m256i lane1 = _mm256_broadcastq_epi64(
      _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(&w[1]))));
  const __m256i lane2 = _mm256_broadcastq_epi64(
      _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(&w[2]))));
  return {_mm256_blend_epi32(_mm256_blend_epi32(lane0, lane1, 0x0C), lane2, 0x30)};
}

// For each bit of `from`, the first byte at or after it outside `run`.
inline LaneMask192 run_end(LaneMask192 run, LaneMask192 from) noexcept {
  return ((run + (from & run)) & ~run) | (from & ~run);
}

// The bits of `m` at the bits of `at`, packed into bits 0 on; `at` has at
// most 32 bits (a pair has at most 16 tokens), so that the halves' bits go
// together with 32-bit shifts, where 64-bit ones are two shifts and a select.
inline std::uint64_t packed_bits(LaneMask192 m, LaneMask192 at) noexcept {
  struct Halves {
    alignas(32) std::uint32_t h[8];
  };
  Halves mh;
  Halves ah;
  _mm256_store_si256(static_cast<__m256i*>(static_cast<void*>(mh.h)), m.v);
  _mm256_store_si256(static_cast<__m256i*>(static_cast<void*>(ah.h)), at.v);
  std::uint32_t packed = 0;
  unsigned n = 0;  // the bits of `at` before half i
  for (unsigned i = 0; i < 6; ++i) {
    // n is 32 only when every bit of `at` lay before half i, which then
    // packs none.
    packed |= _pext_u32(mh.h[i], ah.h[i]) << (n % 32);
    n += count_ones(ah.h[i]);
  }
  KARVELINT_ASSERT(n <= 32);
  return packed;
}

// The positions of the bits of `m` (at most 64, fewer than 64 in words 0
// and 1), in order, in bytes 0 on, as positions() of token_positions.hpp
// does for words. Each word goes into its mask register from the one store
// of the lanes; the bytes from the n positions so far on are picked by a
// compare, where a 64-bit shift of n is two halves and a select.
inline __m512i positions(LaneMask192 m) noexcept {
  LaneMask192::Words words = m.words();
  const __m512i index = byte_index();
  __m512i p = _mm512_maskz_compress_epi8(_load_mask64(&words.w[0]), index);
  unsigned n = count_ones(words.w[0]);
  for (unsigned j = 1; j < 3; ++j) {
    const __m512i word = _mm512_maskz_compress_epi8(
        _load_mask64(&words.w[j]),
        _mm512_add_epi8(index, _mm512_set1_epi8(static_cast<char>(64 * j))));
    KARVELINT_ASSERT(n < 64);
    const __m512i before = _mm512_set1_epi8(static_cast<char>(n));
    p = _mm512_mask_permutexvar_epi8(p, _mm512_cmpge_epu8_mask(index, before),
                                     _mm512_sub_epi8(index, before), word);
    n += count_ones(words.w[j]);
  }
  return p;
}

// The byte classes of the three blocks.
template <class Mask>
struct ClassMasks {
  Mask spaces;
  Mask digits;
  Mask zeros;
  Mask signs;
  Mask minus;
};

// Words 1 and 2.
inline TwoWords pair_words(LaneMask192 m) noexcept {
  const LaneMask192::Words words = m.words();
  return {words.w[1], words.w[2]};
}

// Each class straight from its compares' mask registers into the lanes.
inline ClassMasks<LaneMask192> class_masks(__m512i before, __m512i low, __m512i high) noexcept {
  struct Block {
    __mmask64 spaces, digits, zeros, signs, minus;
  };
  const auto of = [](__m512i v) {
    const __mmask64 minus = _mm512_cmpeq_epi8_mask(v, splat(minus_byte));
    return Block{
        _kor_mask64(_mm512_cmpeq_epi8_mask(v, splat(space_byte)),
                    _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, splat(tab_byte)), splat(four_byte))),
        digit_bytes(v), _mm512_cmpeq_epi8_mask(v, splat(digit_zero)),
        _kor_mask64(minus, _mm512_cmpeq_epi8_mask(v, splat(plus_byte))), minus};
  };
  const Block b0 = of(before);
  const Block b1 = of(low);
  const Block b2 = of(high);
  return {lane_mask(b0.spaces, b1.spaces, b2.spaces), lane_mask(b0.digits, b1.digits, b2.digits),
          lane_mask(b0.zeros, b1.zeros, b2.zeros), lane_mask(b0.signs, b1.signs, b2.signs),
          lane_mask(b0.minus, b1.minus, b2.minus)};
}

#endif

}  // namespace
}  // namespace karvelint::detail

#endif
