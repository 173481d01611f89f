#include "floor_pass.hpp"

#include <bit>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#  define KARVELINT_BENCH_X86 1
#  include <immintrin.h>
#else
#  define KARVELINT_BENCH_X86 0
#endif

namespace karvelint_bench {
namespace {

// Clears, in `commas`, every bit at or above the lowest bit of `nuls`: the
// commas after the terminator are not part of the text.
constexpr std::uint64_t commas_before_end(std::uint64_t commas, std::uint64_t nuls) noexcept {
  return nuls == 0 ? commas : commas & ((nuls & (0 - nuls)) - 1);
}

// Each set bit of `commas` is one byte of the block; `shift` turns a bit
// index into a byte index.
inline void overwrite_commas(unsigned char* block, std::uint64_t commas, int shift) noexcept {
  while (commas != 0) {
    block[std::countr_zero(commas) >> shift] = 0;
    commas &= commas - 1;
  }
}

// 0x80 in each byte of `x` that is zero, 0 in every other byte, exactly:
// no borrow runs from one byte into the next.
constexpr std::uint64_t zero_bytes(std::uint64_t x) noexcept {
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((x & low7) + low7) | x | low7);
}

std::uint32_t floor_portable(unsigned char* text) noexcept {
  std::uint32_t count = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t comma_bytes = 0x2C2C2C2C2C2C2C2Cull;
    for (unsigned char* block = text;; block += 8) {
      std::uint64_t word;
      std::memcpy(&word, block, sizeof word);
      const std::uint64_t nuls = zero_bytes(word);
      const std::uint64_t commas = commas_before_end(zero_bytes(word ^ comma_bytes), nuls);
      count += static_cast<std::uint32_t>(std::popcount(commas));
      overwrite_commas(block, commas, 3);
      if (nuls != 0) return count;
    }
  } else {
    for (unsigned char* p = text; *p != 0; ++p) {
      if (*p == ',') {
        *p = 0;
        ++count;
      }
    }
    return count;
  }
}

#if KARVELINT_BENCH_X86

__attribute__((target("sse2"))) std::uint32_t floor_sse2(unsigned char* text) noexcept {
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i zero = _mm_setzero_si128();
  std::uint32_t count = 0;
  for (unsigned char* block = text;; block += 16) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
    const auto nuls = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    const std::uint64_t commas = commas_before_end(
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma))), nuls);
    count += static_cast<std::uint32_t>(std::popcount(commas));
    overwrite_commas(block, commas, 0);
    if (nuls != 0) return count;
  }
}

__attribute__((target("avx2"))) std::uint32_t floor_avx2(unsigned char* text) noexcept {
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i zero = _mm256_setzero_si256();
  std::uint32_t count = 0;
  for (unsigned char* block = text;; block += 32) {
    const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(block));
    const auto nuls = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, zero)));
    const std::uint64_t commas = commas_before_end(
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, comma))), nuls);
    count += static_cast<std::uint32_t>(std::popcount(commas));
    overwrite_commas(block, commas, 0);
    if (nuls != 0) return count;
  }
}

// One 64-byte block a step, and one masked store of NULs over its commas:
// no loop over the commas at all, so nothing that splits can do less.
__attribute__((target("avx512f,avx512bw,popcnt"))) std::uint32_t floor_avx512(
    unsigned char* text) noexcept {
  const __m512i comma = _mm512_set1_epi8(',');
  const __m512i zero = _mm512_setzero_si512();
  std::uint32_t count = 0;
  for (unsigned char* block = text;; block += 64) {
    const __m512i v = _mm512_load_si512(block);
    const std::uint64_t nuls = _mm512_cmpeq_epi8_mask(v, zero);
    const std::uint64_t commas = commas_before_end(_mm512_cmpeq_epi8_mask(v, comma), nuls);
    count += static_cast<std::uint32_t>(std::popcount(commas));
    _mm512_mask_storeu_epi8(block, commas, zero);
    if (nuls != 0) return count;
  }
}

#endif

}  // namespace

std::vector<FloorPath> available_floor_paths() {
  std::vector<FloorPath> paths;
#if KARVELINT_BENCH_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("popcnt"))
    paths.push_back({"avx512", floor_avx512});
  if (__builtin_cpu_supports("avx2")) paths.push_back({"avx2", floor_avx2});
  if (__builtin_cpu_supports("sse2")) paths.push_back({"sse2", floor_sse2});
#endif
  paths.push_back({"portable", floor_portable});
  return paths;
}

}  // namespace karvelint_bench
