// The AVX-512BW scanner: one 64-byte load per block, byte masks straight
#include "scan.hpp"

#if KARVELINT_HAVE_WIDE_SCANNERS
// into mask registers, and a block's NULs written by one masked store.
// GCC 12's AVX-512 intrinsics start some results from a deliberately
// undefined vector, which its -Wmaybe-uninitialized reports once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#  pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "block_scan.hpp"

namespace karvelint::detail {
namespace {

struct Avx512Blocks {
  // The only load that may reach outside the text: a whole aligned 64-byte
  // block that starts inside the text, so it reads past the text's end only
  // within the block holding its NUL, which never crosses a page. The
  // address sanitizer would flag the bytes after the NUL, so it is off here.
  __attribute__((no_sanitize("address"))) static BlockMasks classify(
      const unsigned char* block, unsigned lead) noexcept {
    const __m512i v = _mm512_load_si512(static_cast<const void*>(block));
    // Bytes the walk has passed are masked off before anything depends on them.
    const std::uint64_t keep = ~std::uint64_t{0} << lead;
    return {_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(',')) & keep,
            _mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512()) & keep};
  }

  // Converts the block's tokens in lanes of `Width` bytes (4, 8 or 16), one
  // token a lane, 64 / Width tokens a round: each token's bytes are gathered
  // from this block and the one before, right-aligned so that its last byte
  // is its lane's, then checked, converted, clamped and signed in all lanes
  // at once. It goes on while the tokens are one optional sign and digits,
  // each at most `Width` bytes. `ends` and `lengths` hold, in byte j, where
  // token j ends (counted from the block before: 64 on) and its length.
  template <unsigned Width>
  static BlockRun convert_lanes(__m512i before, __m512i here, __m512i ends, __m512i lengths,
                                std::uint32_t count, std::uint32_t room,
                                std::int32_t* slots) noexcept {
    constexpr unsigned per_round = 64 / Width;
    alignas(64) static constexpr struct Patterns {
      unsigned char lane_of[64];    // byte i: its lane, i / Width
      unsigned char lane_byte[64];  // byte i: its place in the lane, i % Width
    } patterns = [] {
      Patterns p{};
      for (unsigned i = 0; i < 64; ++i) {
        p.lane_of[i] = static_cast<unsigned char>(i / Width);
        p.lane_byte[i] = static_cast<unsigned char>(i % Width);
      }
      return p;
    }();
    std::uint64_t first_bytes = 0;  // bit of each lane's first byte
    for (unsigned i = 0; i < 64; i += Width) first_bytes |= std::uint64_t{1} << i;

    const __m512i lane_of = _mm512_load_si512(static_cast<const void*>(patterns.lane_of));
    const __m512i lane_byte = _mm512_load_si512(static_cast<const void*>(patterns.lane_byte));
    __m512i sum = _mm512_setzero_si512();
    std::uint32_t done = 0;
    while (done < count) {
      const std::uint32_t lanes = count - done < per_round ? count - done : per_round;
      const std::uint64_t lane_bits =
          lanes == per_round ? ~std::uint64_t{0} : (std::uint64_t{1} << (Width * lanes)) - 1;
      const __m512i pick = _mm512_add_epi8(lane_of, _mm512_set1_epi8(static_cast<char>(done)));
      const __m512i end = _mm512_permutexvar_epi8(pick, ends);
      const __m512i length = _mm512_permutexvar_epi8(pick, lengths);
      const __m512i token = _mm512_permutex2var_epi8(
          before, _mm512_add_epi8(end, _mm512_sub_epi8(lane_byte, _mm512_set1_epi8(Width))), here);

      // Lane bytes from the token's first on; bytes before it are off.
      const std::uint64_t keep =
          _mm512_cmpgt_epu8_mask(_mm512_add_epi8(length, lane_byte), _mm512_set1_epi8(Width - 1));
      const std::uint64_t first = keep & ~((keep << 1) & ~first_bytes);
      const __m512i values = _mm512_sub_epi8(token, _mm512_set1_epi8('0'));
      const std::uint64_t digits = _mm512_cmple_epu8_mask(values, _mm512_set1_epi8(9));
      const std::uint64_t minus = _mm512_cmpeq_epi8_mask(token, _mm512_set1_epi8('-'));
      const std::uint64_t signs = minus | _mm512_cmpeq_epi8_mask(token, _mm512_set1_epi8('+'));
      const std::uint64_t bad =
          ((keep & ~digits & ~(signs & first)) |
           _mm512_cmpgt_epu8_mask(length, _mm512_set1_epi8(Width))) &
          lane_bits;
      if (bad != 0) break;

      const __m512i d = _mm512_maskz_mov_epi8(keep & digits, values);
      const __m512i negative_bytes = _mm512_movm_epi8(minus & first & lane_bits);
      const __m512i pairs = _mm512_maddubs_epi16(d, _mm512_set1_epi16(0x010A));
      const __m512i quads = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
      __m512i result;  // the lanes' values, in order, as 32-bit lanes
      if constexpr (Width == 4) {
        // At most 4 digits: no clamp.
        const __mmask16 negative = _mm512_test_epi32_mask(negative_bytes, negative_bytes);
        result = _mm512_mask_sub_epi32(quads, negative, _mm512_setzero_si512(), quads);
      } else if constexpr (Width == 8) {
        // At most 8 digits: no clamp.
        const __m512i value = _mm512_add_epi64(_mm512_mul_epu32(quads, _mm512_set1_epi64(10000)),
                                               _mm512_srli_epi64(quads, 32));
        const __mmask8 negative = _mm512_test_epi64_mask(negative_bytes, negative_bytes);
        result = _mm512_castsi256_si512(_mm512_cvtepi64_epi32(
            _mm512_mask_sub_epi64(value, negative, _mm512_setzero_si512(), value)));
      } else {
        // Up to 16 digits: two groups of eight meet in 64 bits, then clamp.
        const __m512i octets =
            _mm512_madd_epi16(_mm512_packus_epi32(quads, quads), _mm512_set1_epi32(0x00012710));
        __m512i magnitude = _mm512_add_epi64(_mm512_mul_epu32(octets, _mm512_set1_epi64(100000000)),
                                             _mm512_srli_epi64(octets, 32));
        // Both 64-bit halves of a lane learn whether its first byte is '-'.
        __m512i negative_sum = _mm512_sad_epu8(negative_bytes, _mm512_setzero_si512());
        negative_sum = _mm512_or_si512(negative_sum, _mm512_shuffle_epi32(negative_sum, _MM_PERM_BADC));
        const __mmask8 negative = _mm512_test_epi64_mask(negative_sum, negative_sum);
        const __m512i limit = _mm512_mask_add_epi64(_mm512_set1_epi64(2147483647), negative,
                                                    _mm512_set1_epi64(2147483647), _mm512_set1_epi64(1));
        magnitude = _mm512_min_epu64(magnitude, limit);
        magnitude = _mm512_mask_sub_epi64(magnitude, negative, _mm512_setzero_si512(), magnitude);
        result = _mm512_permutexvar_epi32(
            _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 8, 4, 0), magnitude);
      }
      // Lanes past the last token hold garbage: zero them for the sum, and
      // store them only where the store has room, for later tokens to overwrite.
      const auto valid = static_cast<__mmask16>((1u << lanes) - 1);
      result = _mm512_maskz_mov_epi32(valid, result);
      sum = _mm512_add_epi32(sum, result);
      std::int32_t* to = slots + done;
      if (room - done >= per_round) {
        if constexpr (Width == 4) {
          _mm512_storeu_si512(static_cast<void*>(to), result);
        } else if constexpr (Width == 8) {
          _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(to)), _mm512_castsi512_si256(result));
        } else {
          _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(to)), _mm512_castsi512_si128(result));
        }
      } else {
        _mm512_mask_storeu_epi32(static_cast<void*>(to), valid, result);
      }
      done += lanes;
    }
    // Vector additions wrap, as the total must.
    __m256i half = _mm256_add_epi32(_mm512_castsi512_si256(sum), _mm512_extracti64x4_epi64(sum, 1));
    __m128i quarter = _mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
    quarter = _mm_add_epi32(quarter, _mm_unpackhi_epi64(quarter, quarter));
    quarter = _mm_add_epi32(quarter, _mm_srli_epi64(quarter, 32));
    return {0, done, static_cast<std::uint32_t>(_mm_cvtsi128_si32(quarter))};
  }

  // The block's tokens, in lanes as narrow as its longest token allows.
  //
  // It reads this block and the one before, both inside the text, and
  // masks off lane bytes before a token's first byte before anything
  // depends on them.
  static BlockRun convert_block(
      const unsigned char* block, std::uint64_t commas, const unsigned char* field,
      std::int32_t* slots, std::uint32_t room) noexcept {
    const std::ptrdiff_t field_at = field - block;  // -64 .. 0 for a token of at most 64 bytes
    if (field_at < -16) return {0, 0, 0};
    // Each comma must end a token: no comma right after another, nor where
    // the field begins (the walk may enter a block after its first byte).
    const std::uint64_t field_bit = field_at >= 0 ? std::uint64_t{1} << field_at : 0;
    if ((commas & ((commas << 1) | field_bit)) != 0) return {0, 0, 0};

    const __m512i before = _mm512_load_si512(static_cast<const void*>(block - 64));
    const __m512i here = _mm512_load_si512(static_cast<const void*>(block));
    const __m512i byte_index = _mm512_set_epi8(
        63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
        39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
        15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i ends =
        _mm512_maskz_compress_epi8(commas, _mm512_add_epi8(byte_index, _mm512_set1_epi8(64)));
    // A token begins after the comma before it, the first one at the field.
    const __m512i starts = _mm512_mask_mov_epi8(
        _mm512_add_epi8(_mm512_maskz_permutexvar_epi8(
                            ~std::uint64_t{1}, _mm512_sub_epi8(byte_index, _mm512_set1_epi8(1)), ends),
                        _mm512_set1_epi8(1)),
        1, _mm512_set1_epi8(static_cast<char>(64 + field_at)));
    const __m512i lengths = _mm512_sub_epi8(ends, starts);

    const auto count = static_cast<std::uint32_t>(__builtin_popcountll(commas));
    const std::uint64_t tokens = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    BlockRun run;
    if ((_mm512_cmpgt_epu8_mask(lengths, _mm512_set1_epi8(4)) & tokens) == 0) {
      run = convert_lanes<4>(before, here, ends, lengths, count, room, slots);
    } else if ((_mm512_cmpgt_epu8_mask(lengths, _mm512_set1_epi8(8)) & tokens) == 0) {
      run = convert_lanes<8>(before, here, ends, lengths, count, room, slots);
    } else {
      run = convert_lanes<16>(before, here, ends, lengths, count, room, slots);
    }
    if (run.tokens != 0) run.done = _pdep_u64((std::uint64_t{1} << run.tokens) - 1, commas);
    return run;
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
