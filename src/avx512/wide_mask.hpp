// The AVX-512 scanner's masks over a few consecutive 64-byte blocks, one
// 64-bit word a block, word 0 first: byte classes of the blocks as one long
// number, so that a run that starts at a token's first byte is ended by one
// addition, its carry running through the run and stopping at the first byte
// after it.
#ifndef KARVELINT_AVX512_WIDE_MASK_HPP
#define KARVELINT_AVX512_WIDE_MASK_HPP

#include <cstdint>
#include <utility>

#include "avx512/word_ops.hpp"
#include "generic/bit_ops.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

template <unsigned Words>
struct WideMask {
  std::uint64_t w[Words];

  // The mask whose word j is word(j). Built from a pack rather than stored
  // word by word in a loop: the compiler then keeps every word in a
  // register, where a loop's stores left the mask in memory, worked on
  // there with vector instructions.
  template <class Word>
  static WideMask each(Word word) noexcept {
    return each(word, std::make_integer_sequence<unsigned, Words>{});
  }

  // Bit i alone; none for i >= 64 Words.
  static WideMask bit(unsigned i) noexcept {
    return each([i](unsigned j) { return i / 64 == j ? std::uint64_t{1} << (i % 64) : 0; });
  }
  // Bits i and above.
  static WideMask from(unsigned i) noexcept {
    constexpr std::uint64_t all = ~std::uint64_t{0};
    return each([i](unsigned j) { return i / 64 < j ? all : i / 64 == j ? all << (i % 64) : 0; });
  }
  // Bits 0 .. i.
  static WideMask through(unsigned i) noexcept {
    constexpr std::uint64_t all = ~std::uint64_t{0};
    return each([i](unsigned j) {
      return i / 64 > j ? all : i / 64 == j ? all >> (63 - i % 64) : 0;
    });
  }

  friend WideMask operator&(WideMask a, WideMask b) noexcept {
    return each([&](unsigned j) { return a.w[j] & b.w[j]; });
  }
  friend WideMask operator|(WideMask a, WideMask b) noexcept {
    return each([&](unsigned j) { return a.w[j] | b.w[j]; });
  }
  friend WideMask operator~(WideMask a) noexcept {
    return each([&](unsigned j) { return ~a.w[j]; });
  }
  // Wraps, as an addition of unsigned numbers of 64 Words bits does.
  // (The words of a braced list are made in order, each taking the carry of
  // the one before.)
  friend WideMask operator+(WideMask a, WideMask b) noexcept {
    unsigned char carry = 0;
    return each([&](unsigned j) {
      std::uint64_t sum;
      carry = add_with_carry(carry, a.w[j], b.w[j], sum);
      return sum;
    });
  }
  // Each bit one byte later; the last word's top bit falls off.
  WideMask next_byte() const noexcept {
    return each([this](unsigned j) { return (w[j] << 1) | (j > 0 ? w[j - 1] >> 63 : 0); });
  }

 private:
  template <class Word, unsigned... J>
  static WideMask each(Word word, std::integer_sequence<unsigned, J...>) noexcept {
    return {{word(J)...}};
  }
};

// For each bit of `from`, the first byte at or after it outside `run` (a
// run of `run` that holds a bit of `from` starts there).
template <unsigned Words>
inline WideMask<Words> run_end(WideMask<Words> run, WideMask<Words> from) noexcept {
  return ((run + (from & run)) & ~run) | (from & ~run);
}

// The bits of `m` at the bits of `at`, packed in order into bits 0 on;
// `at` has at most 64 bits.
template <unsigned Words, unsigned... J>
inline std::uint64_t packed_bits(WideMask<Words> m, WideMask<Words> at,
                                 std::integer_sequence<unsigned, J...>) noexcept {
  std::uint64_t packed = 0;
  unsigned n = 0;  // the bits of `at` before word J
  // n is 64 only when every bit of `at` lay before word J, which then packs
  // none: shifted by n mod 64, its 0 stays 0.
  ((packed |= extract_bits(m.w[J], at.w[J]) << (n % 64), n += count_ones(at.w[J])), ...);
  return packed;
}
template <unsigned Words>
inline std::uint64_t packed_bits(WideMask<Words> m, WideMask<Words> at) noexcept {
  return packed_bits(m, at, std::make_integer_sequence<unsigned, Words>{});
}

}  // namespace
}  // namespace karvelint::detail

#endif
