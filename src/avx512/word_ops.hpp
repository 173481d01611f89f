// The 64-bit word operations of the AVX-512 scanner's masks: add with
// carry, bit extraction (PEXT), a vector's low 64-bit lanes as words, a
// word as a mask register and a mask register as a word, tests and ORs of
// mask registers, and the bits of a word from a place on.
// On x86-64 each is one instruction or none. In 32-bit mode, which has
// neither 64-bit general registers nor their forms of these instructions,
// each is made of 32-bit ones here, and nowhere else; there the moves
// between mask and general registers go half by half, never through memory.
#ifndef KARVELINT_AVX512_WORD_OPS_HPP
#define KARVELINT_AVX512_WORD_OPS_HPP

#include <immintrin.h>

#include <cstdint>

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

// 64-bit lanes 0 and 1 of a vector.
struct TwoWords {
  std::uint64_t low;
  std::uint64_t high;
};

#if defined(__x86_64__)

// a + b + carry into `sum`; returns the carry out.
inline unsigned char add_with_carry(unsigned char carry, std::uint64_t a, std::uint64_t b,
                                    std::uint64_t& sum) noexcept {
  unsigned long long s;
  carry = _addcarry_u64(carry, a, b, &s);
  sum = s;
  return carry;
}

// The bits of `m` at the bits of `at`, packed into bits 0 on.
inline std::uint64_t extract_bits(std::uint64_t m, std::uint64_t at) noexcept {
  return _pext_u64(m, at);
}

inline TwoWords two_words(__m128i v) noexcept {
  return {static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)),
          static_cast<std::uint64_t>(_mm_extract_epi64(v, 1))};
}

inline __mmask64 mask64(std::uint64_t m) noexcept { return m; }

// Whether the mask register has no bit set.
inline bool no_bits(__mmask64 m) noexcept { return m == 0; }

// A mask register's bits as a word.
inline std::uint64_t word_of(__mmask64 m) noexcept { return m; }

inline __mmask64 mask_or(__mmask64 a, __mmask64 b) noexcept { return a | b; }

// Bits `at` on of `m`, in bits 0 on; only those up to the end of the 32-bit
// half that bit `at` lies in are meant, which 32-bit mode gets cheaper.
inline std::uint32_t bits_from(std::uint64_t m, unsigned at) noexcept {
  return static_cast<std::uint32_t>(m >> at);
}

#else

inline std::uint32_t low_half(std::uint64_t w) noexcept { return static_cast<std::uint32_t>(w); }
inline std::uint32_t high_half(std::uint64_t w) noexcept {
  return static_cast<std::uint32_t>(w >> 32);
}

inline unsigned char add_with_carry(unsigned char carry, std::uint64_t a, std::uint64_t b,
                                    std::uint64_t& sum) noexcept {
  unsigned int low;
  unsigned int high;
  carry = _addcarry_u32(carry, low_half(a), low_half(b), &low);
  carry = _addcarry_u32(carry, high_half(a), high_half(b), &high);
  sum = (std::uint64_t{high} << 32) | low;
  return carry;
}

// The high half's bits go after as many as the low half of `at` has.
inline std::uint64_t extract_bits(std::uint64_t m, std::uint64_t at) noexcept {
  const std::uint32_t low = _pext_u32(low_half(m), low_half(at));
  const std::uint32_t high = _pext_u32(high_half(m), high_half(at));
  return (std::uint64_t{high} << __builtin_popcount(low_half(at))) | low;
}

inline TwoWords two_words(__m128i v) noexcept {
  const auto word = [](std::uint32_t low, std::uint32_t high) {
    return (std::uint64_t{high} << 32) | low;
  };
  return {word(static_cast<std::uint32_t>(_mm_cvtsi128_si32(v)),
               static_cast<std::uint32_t>(_mm_extract_epi32(v, 1))),
          word(static_cast<std::uint32_t>(_mm_extract_epi32(v, 2)),
               static_cast<std::uint32_t>(_mm_extract_epi32(v, 3)))};
}

// From the halves, each moved into a mask register of its own: the
// compiler's own move goes through memory, two 32-bit stores and one 64-bit
// load, which cannot take its data from the stores and waits for both. The
// halves are hidden from the compiler, which would otherwise fold a
// constant's moves back into that.
inline __mmask64 mask64(std::uint64_t m) noexcept {
  std::uint32_t low = low_half(m);
  std::uint32_t high = high_half(m);
  __asm__("" : "+r"(low), "+r"(high));
  return _mm512_kunpackd(_cvtu32_mask32(high), _cvtu32_mask32(low));
}

// Tested where it is, in its mask register: as a word it would be stored
// from there and read back as two halves, and the test waits for the store.
inline bool no_bits(__mmask64 m) noexcept { return _kortestz_mask64_u8(m, m) != 0; }

// A mask register's halves, and its bits as a word: each half moved out on
// its own. What GCC makes of it, in 32-bit mode, is a store of the whole
// register and loads of its halves, or (MinGW's, for a mask it keeps in
// general registers) two 32-bit stores and a 64-bit load back into a mask
// register, which cannot take its data from them and waits for both to
// retire. Written out, the moves are only kmovd and a shift.
inline std::uint32_t low_mask_half(__mmask64 m) noexcept {
  std::uint32_t low;
  __asm__("kmovd %1, %0" : "=r"(low) : "k"(m));
  return low;
}
inline std::uint32_t high_mask_half(__mmask64 m) noexcept {
  return low_mask_half(_kshiftri_mask64(m, 32));
}
inline std::uint64_t word_of(__mmask64 m) noexcept {
  return (std::uint64_t{high_mask_half(m)} << 32) | low_mask_half(m);
}

// Kept in the mask registers.
inline __mmask64 mask_or(__mmask64 a, __mmask64 b) noexcept { return _kor_mask64(a, b); }

// The mask register's word stored whole, with one kmovq, so that a 64-bit
// load of it takes its data from the store. Written as _store_mask64, a
// mask GCC had already moved to general registers went out as two 32-bit
// stores (MinGW's build), and the load waited for both to retire.
inline void store_mask_word(__mmask64* to, __mmask64 m) noexcept {
  __asm__("kmovq %1, %0" : "=m"(*to) : "k"(m));
}

// Only the bits of the half that bit `at` lies in: one half picked and
// shifted, where the whole 64-bit shift is two shifts and a select of each half.
inline std::uint32_t bits_from(std::uint64_t m, unsigned at) noexcept {
  return (at < 32 ? low_half(m) : high_half(m)) >> (at % 32);
}

// How many bits a mask register has set, from its halves.
inline unsigned count_mask_bits(__mmask64 m) noexcept {
  return static_cast<unsigned>(__builtin_popcount(low_mask_half(m)) +
                               __builtin_popcount(high_mask_half(m)));
}

#endif

inline bool any_bits(__mmask64 m) noexcept { return !no_bits(m); }
// Whether `m` has a bit among those of `keep`.
inline bool any_bits(__mmask64 m, std::uint64_t keep) noexcept { return (word_of(m) & keep) != 0; }

}  // namespace
}  // namespace karvelint::detail

#endif
