// The AVX-512BW scanner: one 64-byte load per block, byte masks straight
// into mask registers, and a block's NULs written by one masked store. The
// pair stream (PairStream) converts what it can two blocks at a time; the
// block walk of block_scan.hpp takes the rest.
// Checked against the flags this file is compiled with (scanner_features.h).
#define KARVELINT_COMPILING_AVX512_SCANNER
#include "scan.hpp"

// GCC 12's AVX-512 intrinsics start some results from a deliberately
// undefined vector, which its -Wmaybe-uninitialized reports once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#  pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "block_scan.hpp"
#include "debug_assert.hpp"

namespace karvelint::detail {
namespace {

// 128-bit masks over a block and the one before it.
__extension__ typedef unsigned __int128 Bits;

// The only load of this scanner that may reach outside the text, for the
// block walk and the pair stream alike: a whole aligned 64-byte block that
// starts inside the text, so it reads past the text's end only within the
// block holding its NUL, which never crosses a page. The address sanitizer
// would flag the bytes after the NUL, so it is off here.
__attribute__((no_sanitize("address"))) inline __m512i load_block(
    const unsigned char* block) noexcept {
  return _mm512_load_si512(static_cast<const void*>(block));
}

// Byte i: i.
inline __m512i byte_index() noexcept {
  return _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
                         44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26,
                         25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                         5, 4, 3, 2, 1, 0);
}

// For each bit of `from`, the first byte at or after it outside `run` (a
// run of `run` that holds a bit of `from` starts there). `Mask` is a
// multi-word mask of a few blocks.
template <class Mask>
Mask run_end(Mask run, Mask from) noexcept {
  return ((run + (from & run)) & ~run) | (from & ~run);
}

// The positions at which tokens begin, given the positions of the commas
// that end them (`ends`, token k in byte k): after the comma before, and
// token 0 at `first`.
inline __m512i token_begins(__m512i ends, char first) noexcept {
  return _mm512_mask_mov_epi8(
      _mm512_add_epi8(_mm512_maskz_permutexvar_epi8(
                          ~std::uint64_t{1}, _mm512_sub_epi8(byte_index(), splat(one_byte)), ends),
                      splat(one_byte)),
      1, _mm512_set1_epi8(first));
}

// Four 16-byte lanes of four 32-bit groups of four digits each (from two
// multiply-adds of digit bytes) to their values in 32-bit lanes 0 .. 3,
// clamped to 32 bits and negated where bit k of `negative` is set.
inline __m512i sixteen_digit_values(__m512i quads, std::uint64_t negative) noexcept {
  const __m512i octets =
      _mm512_madd_epi16(_mm512_packus_epi32(quads, quads), _mm512_set1_epi32(0x00012710));
  __m512i magnitude = _mm512_add_epi64(_mm512_mul_epu32(octets, _mm512_set1_epi64(100000000)),
                                       _mm512_srli_epi64(octets, 32));
  // A lane's value sits in its low 64 bits: 64-bit lanes 0, 2, 4, 6.
  const auto negative_lanes = static_cast<__mmask8>(_pdep_u64(negative & 0xF, 0x55));
  const __m512i limit = _mm512_mask_mov_epi64(_mm512_set1_epi64(2147483647), negative_lanes,
                                              _mm512_set1_epi64(2147483648));
  magnitude = _mm512_min_epu64(magnitude, limit);
  magnitude = _mm512_mask_sub_epi64(magnitude, negative_lanes, _mm512_setzero_si512(), magnitude);
  return _mm512_permutexvar_epi32(_mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 8, 4, 0),
                                  magnitude);
}

struct Avx512Blocks {
  static BlockMasks classify(const unsigned char* block, unsigned lead) noexcept {
    const __m512i v = load_block(block);
    // Bytes the walk has passed are masked off before anything depends on them.
    const std::uint64_t keep = ~std::uint64_t{0} << lead;
    return {_mm512_cmpeq_epi8_mask(v, splat(comma_byte)) & keep,
            _mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512()) & keep};
  }

  // Converts tokens in lanes of `Width` bytes (4, 8 or 16), one token a
  // lane, 64 / Width tokens a round: each token's digits are gathered from
  // this block and the one before, right-aligned so that the last digit is
  // its lane's last byte, then converted, clamped and signed in all lanes at
  // once. The tokens were checked beforehand: one optional sign, then
  // digits. Byte j of `ends` says where token j ends (counted from the block
  // before: 64 on), of `digit_counts` how many digits it has, at most
  // `Width`; bit j of `negative` whether it has a '-'.
  template <unsigned Width>
  static std::uint32_t convert_lanes(__m512i before, __m512i here, __m512i ends,
                                     __m512i digit_counts, std::uint64_t negative,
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

    const __m512i lane_of = _mm512_load_si512(static_cast<const void*>(patterns.lane_of));
    const __m512i lane_byte = _mm512_load_si512(static_cast<const void*>(patterns.lane_byte));
    const __m512i back = _mm512_sub_epi8(lane_byte, _mm512_set1_epi8(Width));
    __m512i sum = _mm512_setzero_si512();
    for (std::uint32_t done = 0; done < count; done += per_round) {
      const __m512i pick = _mm512_add_epi8(lane_of, _mm512_set1_epi8(static_cast<char>(done)));
      const __m512i end = _mm512_permutexvar_epi8(pick, ends);
      const __m512i digits = _mm512_permutexvar_epi8(pick, digit_counts);
      const __m512i token = _mm512_permutex2var_epi8(before, _mm512_add_epi8(end, back), here);
      // The lane's last `digits` bytes; the sign and bytes before it are off.
      const std::uint64_t keep =
          _mm512_cmpgt_epu8_mask(_mm512_add_epi8(digits, lane_byte), _mm512_set1_epi8(Width - 1));
      const __m512i d = _mm512_maskz_sub_epi8(keep, token, splat(digit_zero));
      const __m512i pairs = _mm512_maddubs_epi16(d, _mm512_set1_epi16(0x010A));
      const __m512i quads = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
      const std::uint64_t minus = negative >> done;
      __m512i result;  // the lanes' values, in order, as 32-bit lanes
      if constexpr (Width == 4) {
        // At most 4 digits: no clamp.
        result = _mm512_mask_sub_epi32(quads, static_cast<__mmask16>(minus), _mm512_setzero_si512(),
                                       quads);
      } else if constexpr (Width == 8) {
        // At most 8 digits: no clamp.
        const __m512i value = _mm512_add_epi64(_mm512_mul_epu32(quads, _mm512_set1_epi64(10000)),
                                               _mm512_srli_epi64(quads, 32));
        result = _mm512_castsi256_si512(_mm512_cvtepi64_epi32(_mm512_mask_sub_epi64(
            value, static_cast<__mmask8>(minus), _mm512_setzero_si512(), value)));
      } else {
        // Up to 16 digits: two groups of eight meet in 64 bits, then clamp.
        result = sixteen_digit_values(quads, minus);
      }
      // Lanes past the last token hold garbage: zero them for the sum, and
      // store them only where the store has room, for later tokens to overwrite.
      const std::uint32_t lanes = count - done < per_round ? count - done : per_round;
      const auto valid = static_cast<__mmask16>((1u << lanes) - 1);
      // (With narrower results, lanes from per_round on are garbage too.)
      if (Width != 4 || lanes < per_round) result = _mm512_maskz_mov_epi32(valid, result);
      sum = _mm512_add_epi32(sum, result);
      std::int32_t* to = slots + done;
      if (room - done >= per_round) {
        if constexpr (Width == 4) {
          _mm512_storeu_si512(static_cast<void*>(to), result);
        } else if constexpr (Width == 8) {
          _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(to)),
                              _mm512_castsi512_si256(result));
        } else {
          _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(to)),
                           _mm512_castsi512_si128(result));
        }
      } else {
        _mm512_mask_storeu_epi32(static_cast<void*>(to), valid, result);
      }
    }
    // Vector additions wrap, as the total must.
    const __m256i half =
        _mm256_add_epi32(_mm512_castsi512_si256(sum), _mm512_extracti64x4_epi64(sum, 1));
    __m128i quarter =
        _mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
    quarter = _mm_add_epi32(quarter, _mm_unpackhi_epi64(quarter, quarter));
    quarter = _mm_add_epi32(quarter, _mm_srli_epi64(quarter, 32));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(quarter));
  }

  // The block's tokens up to the first byte that is neither a digit, a
  // comma nor a sign at a token's start, in lanes as narrow as the longest
  // of them allows. It reads this block and the one before, both inside the
  // text, and masks off bytes outside a token before anything depends on them.
  static BlockRun convert_simple(const unsigned char* block, std::uint64_t commas,
                                 const unsigned char* field, std::int32_t* slots,
                                 std::uint32_t room) noexcept {
    // At most 63, and far below 0 after a long token: compared whole, and
    // narrowed below only once it is known to lie in -16 .. 63.
    const std::ptrdiff_t field_at = field - block;
    KARVELINT_ASSERT(field_at < 64);
    if (field_at < -16) return {0, 0, 0};
    // Each comma must end a token: no comma right after another, nor where
    // the field begins (the walk may enter a block after its first byte).
    const std::uint64_t field_bit = field_at >= 0 ? std::uint64_t{1} << field_at : 0;
    if ((commas & ((commas << 1) | field_bit)) != 0) return {0, 0, 0};

    const __m512i before = _mm512_load_si512(static_cast<const void*>(block - 64));
    const __m512i here = _mm512_load_si512(static_cast<const void*>(block));
    const std::uint64_t minus = _mm512_cmpeq_epi8_mask(here, splat(minus_byte));
    const std::uint64_t signs = minus | _mm512_cmpeq_epi8_mask(here, splat(plus_byte));
    const std::uint64_t starts = (commas << 1) | field_bit;  // where tokens after the first begin
    const std::uint64_t from = field_at >= 0 ? field_bit - 1 : 0;  // bits before the field
    // Bytes of the block's fields that no simple token may hold.
    std::uint64_t bad = ~(digit_mask(here) | commas | (signs & starts)) & ~from;
    std::uint64_t negative_first = (minus & field_bit) != 0 ? 1u : 0u;
    std::uint64_t sign_first = (signs & field_bit) != 0 ? 1u : 0u;
    if (field_at < 0) {
      // The first token began in the block before.
      const auto at = static_cast<unsigned>(64 + field_at);
      const std::uint64_t minus_before = _mm512_cmpeq_epi8_mask(before, splat(minus_byte));
      const std::uint64_t signs_before =
          minus_before | _mm512_cmpeq_epi8_mask(before, splat(plus_byte));
      const std::uint64_t first = std::uint64_t{1} << at;
      const std::uint64_t outside = ~(digit_mask(before) | (signs_before & first)) & ~(first - 1);
      if (outside != 0) return {0, 0, 0};
      negative_first = (minus_before >> at) & 1u;
      sign_first = (signs_before >> at) & 1u;
    }
    // A block with such a byte before its last comma goes to the general
    // converter whole: converting the tokens before it here would be work
    // done twice.
    if (bad != 0 && (commas & ~((bad & (0 - bad)) - 1)) != 0) return {0, 0, 0};
    const auto count = static_cast<std::uint32_t>(__builtin_popcountll(commas));
    // Bit j: token j has a sign, a minus; token j > 0 begins after comma j - 1.
    const std::uint64_t has_sign = sign_first | (_pext_u64(signs, commas << 1) << 1);
    const std::uint64_t negative = negative_first | (_pext_u64(minus, commas << 1) << 1);

    const __m512i ends =
        _mm512_maskz_compress_epi8(commas, _mm512_add_epi8(byte_index(), _mm512_set1_epi8(64)));
    // A token begins after the comma before it, the first one at the field.
    const __m512i begins = token_begins(ends, static_cast<char>(64 + field_at));
    const __m512i digit_counts = _mm512_mask_sub_epi8(
        _mm512_sub_epi8(ends, begins), has_sign, _mm512_sub_epi8(ends, begins), splat(one_byte));

    const std::uint64_t tokens = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    std::uint32_t total;
    if ((_mm512_cmpgt_epu8_mask(digit_counts, splat(four_byte)) & tokens) == 0) {
      total = convert_lanes<4>(before, here, ends, digit_counts, negative, count, room, slots);
    } else if ((_mm512_cmpgt_epu8_mask(digit_counts, splat(eight_byte)) & tokens) == 0) {
      total = convert_lanes<8>(before, here, ends, digit_counts, negative, count, room, slots);
    } else if ((_mm512_cmpgt_epu8_mask(digit_counts, splat(sixteen_byte)) & tokens) == 0) {
      total = convert_lanes<16>(before, here, ends, digit_counts, negative, count, room, slots);
    } else {
      return {0, 0, 0};
    }
    return {commas, count, total};
  }

  // Where each of a block's tokens has its first significant digit and
  // where its digit run ends, for tokens of any form: white space, sign,
  // leading zeros, junk, empty fields between them. The masks cover this
  // block and the one before as one 128-bit number, so that a run that
  // starts at a token's first byte is ended by one addition: its carry runs
  // through the run and stops at the first byte after it, and no run crosses
  // a comma. The first token may begin in the block before; one that begins
  // earlier is left to the token walk.
  static BlockRun convert_general(const unsigned char* block, std::uint64_t commas_here,
                                  const unsigned char* field, std::int32_t* slots,
                                  std::uint32_t room) noexcept {
    // As in convert_simple: at most 63, narrowed once it is at least -64.
    const std::ptrdiff_t field_at = field - block;
    KARVELINT_ASSERT(field_at < 64);
    if (field_at < -64) return {0, 0, 0};
    const auto f = static_cast<unsigned>(64 + field_at);  // 0 .. 127

    const __m512i before = _mm512_load_si512(static_cast<const void*>(block - 64));
    const __m512i here = _mm512_load_si512(static_cast<const void*>(block));
    const Bits region = ~Bits{0} << f;  // the bytes from the field on
    const Bits field_bit = Bits{1} << f;
    const Bits commas = Bits{commas_here} << 64;  // the block before has none from the field on
    // Commas that end a token: the byte before them is in the region and no comma.
    const Bits ends_token = commas & ((~commas & region) << 1);
    if (ends_token == 0) return {0, 0, 0};
    const auto cut = static_cast<std::uint64_t>(ends_token >> 64);
    const unsigned last = 63 - static_cast<unsigned>(__builtin_clzll(cut));
    // Bytes up to the last token's comma: what comes after belongs to a later token.
    const Bits upto = ~Bits{0} >> (63 - last);

    const WindowMasks b = classify_bytes(before);
    const WindowMasks h = classify_bytes(here);
    const Bits spaces = both(b.spaces, h.spaces);
    const Bits digits = both(b.digits, h.digits);
    const Bits zeros = both(b.zeros, h.zeros);
    const Bits minus = both(b.minus, h.minus);
    const Bits signs = both(b.signs, h.signs);

    // One bit a token in each: its first byte, its first byte after the
    // white space, after the sign, after the leading zeros, after the digits.
    const Bits starts = ((commas << 1) | field_bit) & ~commas & region & upto;
    const Bits number = run_end(spaces, starts);
    const Bits after_sign = (number & ~signs) | ((number & signs) << 1);
    const Bits significant = run_end(zeros, after_sign) & upto;
    const Bits run_ends = run_end(digits, after_sign) & upto;
    const Bits negative_at = number & minus & upto;

    const auto count = static_cast<std::uint32_t>(__builtin_popcountll(cut));
    // Token j's bit j; only the first token can have its bits in the block before.
    const auto number_low = static_cast<std::uint64_t>(number);
    const auto first_before = static_cast<unsigned>(number_low != 0);
    const std::uint64_t negative =
        (_pext_u64(static_cast<std::uint64_t>(negative_at), number_low)) |
        (_pext_u64(static_cast<std::uint64_t>(negative_at >> 64),
                   static_cast<std::uint64_t>((number & upto) >> 64))
         << first_before);
    const __m512i from = positions(significant);
    const __m512i to = positions(run_ends);
    // More than ten significant digits saturate: eleven of them, the first
    // not a zero, are enough for the clamp to see it.
    const __m512i end = _mm512_min_epu8(to, _mm512_add_epi8(from, splat(eleven_byte)));
    const __m512i digit_counts = _mm512_sub_epi8(end, from);
    const std::uint32_t total =
        convert_lanes<16>(before, here, end, digit_counts, negative, count, room, slots);
    return {cut, count, total};
  }

  // The byte positions (0 .. 127) of the bits of `m`, in order, in bytes 0 on.
  // At most one bit lies in the block before.
  static __m512i positions(Bits m) noexcept {
    const __m512i index = byte_index();
    const auto low = static_cast<std::uint64_t>(m);
    const __m512i high = _mm512_maskz_compress_epi8(static_cast<std::uint64_t>(m >> 64),
                                                    _mm512_add_epi8(index, _mm512_set1_epi8(64)));
    // With a low bit, shift up one byte and put its position first; without
    // a branch, as whether the first token began in the block before is
    // anyone's guess.
    const std::uint64_t shift = low != 0 ? 1u : 0u;
    return _mm512_mask_mov_epi8(
        _mm512_maskz_permutexvar_epi8(
            ~shift, _mm512_sub_epi8(index, _mm512_set1_epi8(static_cast<char>(shift))), high),
        shift,
        _mm512_set1_epi8(static_cast<char>(__builtin_ctzll(low | (std::uint64_t{1} << 63)))));
  }

  static Bits both(std::uint64_t low, std::uint64_t high) noexcept {
    return (Bits{high} << 64) | low;
  }

  // Simple tokens (digits with an optional sign) in lanes as narrow as they
  // allow; any other block takes the general converter.
  static BlockRun convert_block(const unsigned char* block, std::uint64_t commas,
                                const unsigned char* field, std::int32_t* slots,
                                std::uint32_t room) noexcept {
    const BlockRun simple = convert_simple(block, commas, field, slots, room);
    if (simple.done == commas) return simple;
    return convert_general(block, commas, field, slots, room);
  }

  static std::int32_t token_value(const unsigned char* text, const unsigned char* start,
                                  const unsigned char* end) noexcept {
    return karvelint::detail::token_value(text, start, end);
  }

  // A masked store writes only the bytes of `m`, all of them commas inside
  // the text; the sanitizer would still see a 64-byte access, so it is off.
  __attribute__((no_sanitize("address"))) static void write_nuls(unsigned char* block,
                                                                 std::uint64_t m) noexcept {
    _mm512_mask_storeu_epi8(static_cast<void*>(block), m, _mm512_setzero_si512());
  }
};

// 192-bit masks over a pair of blocks and the block before it, word 0 first.
struct Mask192 {
  std::uint64_t w[3];
  friend Mask192 operator&(Mask192 a, Mask192 b) noexcept {
    return {{a.w[0] & b.w[0], a.w[1] & b.w[1], a.w[2] & b.w[2]}};
  }
  friend Mask192 operator|(Mask192 a, Mask192 b) noexcept {
    return {{a.w[0] | b.w[0], a.w[1] | b.w[1], a.w[2] | b.w[2]}};
  }
  friend Mask192 operator~(Mask192 a) noexcept { return {{~a.w[0], ~a.w[1], ~a.w[2]}}; }
  friend Mask192 operator+(Mask192 a, Mask192 b) noexcept {
    unsigned long long s[3];
    const unsigned char c0 = _addcarry_u64(0, a.w[0], b.w[0], &s[0]);
    const unsigned char c1 = _addcarry_u64(c0, a.w[1], b.w[1], &s[1]);
    (void)_addcarry_u64(c1, a.w[2], b.w[2], &s[2]);
    return {{s[0], s[1], s[2]}};
  }
  // Each bit one byte later.
  Mask192 next_byte() const noexcept {
    return {{w[0] << 1, (w[1] << 1) | (w[0] >> 63), (w[2] << 1) | (w[1] >> 63)}};
  }
};

// The tokens that end in a pair of blocks, converted eight a round in
// 16-byte lanes. A block of int32-sized tokens holds five or six of them:
// converted block by block, a quarter of the lanes would go unused. Each
// token's lane is one load of the 16 bytes that end where its digits to
// convert end, which leaves them right-aligned, as the conversion wants.
//
// A pair of plain tokens (digits after an optional sign, at most 16 bytes,
// no empty field) ends each lane at the token's comma. Any other pair has its
// tokens' first significant digits and digit-run ends found all at once
// with carry-propagating additions over 192-bit masks of the pair and the
// block before it, where its first token may begin.
//
// The stream takes a pair only if it reads it whole: no NUL, room for as
// many tokens as it has commas and a round of eight more, at most sixteen
// tokens (shorter ones convert faster in the narrow lanes of the block
// converter), and a first token that begins at most 64 bytes before it.
// It stops before any other pair and says where the field it did not store
// begins.
struct PairStream {
  static constexpr std::uintptr_t pair_size = 2 * block_size;

  // Bit i: byte i of `v` is one a plain token may hold at i, where a token
  // begins at each bit of `begins`.
  static std::uint64_t plain_bytes(__m512i v, std::uint64_t commas, std::uint64_t begins) noexcept {
    const std::uint64_t signs =
        _mm512_cmpeq_epi8_mask(v, splat(minus_byte)) | _mm512_cmpeq_epi8_mask(v, splat(plus_byte));
    return digit_mask(v) | commas | (signs & begins);
  }

  // Four tokens in 16-byte lanes, lane k holding the 16 bytes before
  // base + byte Step k of `ends`, so that its token is right-aligned; all
  // but the token's last `digit_counts` bytes (byte First + Step k) are
  // cleared. Returns each lane's digits summed into four 32-bit groups of
  // four. A lane without a token loads bytes inside the text and comes out 0.
  // `First` is a constant, as a broadcast per round would cost as much as
  // the masks it builds.
  template <unsigned Step, unsigned First>
  static __m512i lane_quads(const unsigned char* base, std::uint64_t ends,
                            __m512i digit_counts) noexcept {
    const auto at = [&](unsigned k) {
      return load16(base + ((ends >> (8 * Step * k)) & 0xFF) - 16);
    };
    __m512i t = _mm512_castsi128_si512(at(0));
    t = _mm512_inserti32x4(t, at(1), 1);
    t = _mm512_inserti32x4(t, at(2), 2);
    t = _mm512_inserti32x4(t, at(3), 3);
    // Byte j of lane k: its token's digit count, and 16 - j.
    constexpr char a = static_cast<char>(First), b = static_cast<char>(First + Step),
                   c = static_cast<char>(First + 2 * Step), d = static_cast<char>(First + 3 * Step);
    const __m512i token_of =
        _mm512_set_epi8(d, d, d, d, d, d, d, d, d, d, d, d, d, d, d, d, c, c, c, c, c, c, c, c, c,
                        c, c, c, c, c, c, c, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, a, a,
                        a, a, a, a, a, a, a, a, a, a, a, a, a, a);
    const __m512i from_end =
        _mm512_set_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7,
                        8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                        14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const __m512i counts = _mm512_permutexvar_epi8(token_of, digit_counts);
    const std::uint64_t keep = _mm512_cmple_epu8_mask(from_end, counts);
    const __m512i digits = _mm512_maskz_sub_epi8(keep, t, splat(digit_zero));
    const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));
    return _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
  }

  // Lane k of `a` and of `b` (from lane_quads: one token's 16 digits as
  // four groups of four) to the token's value, `a`'s in 64-bit lane 2 k and
  // `b`'s in 2 k + 1, each negated where `negative` has its bit.
  static __m512i signed_values(__m512i a, __m512i b, __mmask8 negative) noexcept {
    const __m512i octets =
        _mm512_madd_epi16(_mm512_packus_epi32(a, b), _mm512_set1_epi32(0x00012710));
    const __m512i values = _mm512_add_epi64(_mm512_mul_epu32(octets, _mm512_set1_epi64(100000000)),
                                            _mm512_srli_epi64(octets, 32));
    return _mm512_mask_sub_epi64(values, negative, _mm512_setzero_si512(), values);
  }

  // Tokens `First` .. `First` + 7, whose lanes end at the bytes of `ends`
  // (lanes past the last token come out 0), in order: the even ones in
  // one vector and the odd ones in another, so that packing the two puts
  // each lane's two tokens side by side, in order, and a signed saturating
  // narrowing clamps them to 32 bits.
  template <unsigned First>
  static __m256i convert_eight(const unsigned char* base, std::uint64_t ends, __m512i digit_counts,
                               std::uint64_t negative) noexcept {
    const __m512i even = lane_quads<2, First>(base, ends, digit_counts);
    const __m512i odd = lane_quads<2, First + 1>(base, ends >> 8, digit_counts);
    return _mm512_cvtsepi64_epi32(
        signed_values(even, odd, static_cast<__mmask8>(negative >> First)));
  }

  // Tokens `First` .. `First` + 3, their lane ends in the low four bytes
  // of `ends`, in order, and zeros after them: as in a round of eight with
  // no odd tokens, so that token k comes out in 32-bit lane 2 k and 0
  // between them.
  template <unsigned First>
  static __m256i convert_four(const unsigned char* base, std::uint64_t ends, __m512i digit_counts,
                              std::uint64_t negative) noexcept {
    const __m512i values =
        signed_values(lane_quads<1, First>(base, ends, digit_counts), _mm512_setzero_si512(),
                      static_cast<__mmask8>(_pdep_u64(negative >> First, 0x55)));
    return _mm256_zextsi128_si256(_mm256_cvtepi64_epi32(_mm512_cvtsepi64_epi32(values)));
  }

  // What a pair's tokens need for their rounds.
  struct PairTokens {
    const unsigned char* base;  // lane k ends at base + byte k of `ends`
    __m512i ends;
    __m512i digit_counts;    // byte k: how many of lane k's bytes are digits to convert
    std::uint64_t negative;  // bit k: token k is negative
    unsigned count;          // tokens
    std::uint64_t cut[2];    // the commas of the pair's two blocks that end a token
    unsigned char* after;    // where the field after the pair's last comma begins
    bool plain;              // whether the plain test took it
  };

  // Byte positions (from 64 j on) of the bits of `w[j]`, word after word, in order.
  template <unsigned Words>
  static __m512i positions(const std::uint64_t (&w)[Words]) noexcept {
    const __m512i index = byte_index();
    __m512i p = _mm512_maskz_compress_epi8(w[0], index);
    unsigned n = static_cast<unsigned>(__builtin_popcountll(w[0]));
    for (unsigned j = 1; j < Words; ++j) {
      const __m512i word = _mm512_maskz_compress_epi8(
          w[j], _mm512_add_epi8(index, _mm512_set1_epi8(static_cast<char>(64 * j))));
      // n < 64: at most 16 tokens are ever asked for.
      p = _mm512_mask_permutexvar_epi8(
          p, ~std::uint64_t{0} << n, _mm512_sub_epi8(index, _mm512_set1_epi8(static_cast<char>(n))),
          word);
      n += static_cast<unsigned>(__builtin_popcountll(w[j]));
    }
    return p;
  }

  // A pair of plain tokens: each ends at its comma, its digits all after
  // its sign. A first token that begins before the pair is plain only if
  // that pair was (`plain_before`), as nothing here looks at its bytes there.
  static bool plain_pair(const unsigned char* pair, __m512i low, __m512i high,
                         std::uint64_t commas_low, std::uint64_t commas_high, std::uint64_t keep,
                         const unsigned char* start, bool plain_before, PairTokens& t) noexcept {
    if (t.count > 16 || start < pair - 16 || (start < pair && !plain_before)) return false;
    // Fields begin after each comma, and at `start` when that is in the pair.
    const std::uint64_t first =
        start >= pair ? std::uint64_t{1} << (start - pair) : std::uint64_t{0};
    const std::uint64_t begins_low = (commas_low << 1) | first;
    const std::uint64_t begins_high = (commas_high << 1) | (commas_low >> 63);
    if (((~plain_bytes(low, commas_low, begins_low) & keep) |
         ~plain_bytes(high, commas_high, begins_high)) != 0)
      return false;
    const std::uint64_t commas[2] = {commas_low, commas_high};
    const __m512i ends = positions(commas);
    // Token k begins after comma k - 1, token 0 at `start` (up to 16 bytes
    // before the pair, as a signed byte).
    const __m512i begins = token_begins(ends, static_cast<char>(start - pair));
    const std::uint64_t tokens = (std::uint64_t{1} << t.count) - 1;
    const __m512i lengths = _mm512_maskz_sub_epi8(tokens, ends, begins);
    // No empty field, none longer than a lane.
    if (_mm512_mask_cmpgt_epu8_mask(tokens, _mm512_sub_epi8(lengths, splat(one_byte)),
                                    splat(fifteen_byte)) != 0)
      return false;
    // Each token's first byte: the first token's may lie before the pair.
    const __m512i first_bytes = _mm512_mask_set1_epi8(_mm512_permutex2var_epi8(low, begins, high),
                                                      1, static_cast<char>(*start));
    t.negative = _mm512_mask_cmpeq_epi8_mask(tokens, first_bytes, splat(minus_byte));
    const std::uint64_t has_sign =
        t.negative | _mm512_mask_cmpeq_epi8_mask(tokens, first_bytes, splat(plus_byte));
    t.base = pair;
    t.ends = ends;
    t.digit_counts = _mm512_mask_sub_epi8(lengths, has_sign, lengths, splat(one_byte));
    return true;
  }

  // A pair of tokens of any form, the first beginning at most 64 bytes
  // before the pair: where each has its first significant digit and where
  // its digit run ends, found for all at once with carry-propagating
  // additions over the block before and the pair. The lane of a token ends
  // eleven significant digits in at most: more saturate whatever they are.
  static bool general_pair(const unsigned char* text, const unsigned char* pair, __m512i low,
                           __m512i high, std::uint64_t commas_low, std::uint64_t commas_high,
                           const unsigned char* start, PairTokens& t) noexcept {
    const unsigned char* const base = pair - block_size;
    // Lanes reach 16 bytes before the block before the pair.
    if (start < base || base - text < 16) return false;
    // The field begins in the pair's first block at the latest: the stream
    // enters its first pair at the field, inside that block, and each later
    // pair at the byte after the last comma of the pair before, which is at
    // most the pair's first byte. So 0 <= f < 128, and the field never
    // begins in the pair's second block (mask word 2).
    KARVELINT_ASSERT(start < pair + block_size);
    const auto f = static_cast<unsigned>(start - base);
    const Mask192 region = {{f < 64 ? ~std::uint64_t{0} << f : 0,
                             f < 64 ? ~std::uint64_t{0} : ~std::uint64_t{0} << (f - 64),
                             ~std::uint64_t{0}}};
    const Mask192 field_bit = {
        {f < 64 ? std::uint64_t{1} << f : 0, f < 64 ? 0 : std::uint64_t{1} << (f - 64), 0}};
    // The block before holds no comma from the field on.
    const Mask192 commas = {{0, commas_low, commas_high}};
    // Commas that end a token: the byte before them is in the region and no comma.
    const Mask192 ends_token = commas & (region & ~commas).next_byte();
    const std::uint64_t cut_low = ends_token.w[1];
    const std::uint64_t cut_high = ends_token.w[2];
    t.count = static_cast<unsigned>(__builtin_popcountll(cut_low) + __builtin_popcountll(cut_high));
    if (t.count > 16) return false;
    // Bytes up to the last token's comma: what comes after belongs to a later token.
    Mask192 upto = {{~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}}};
    if (cut_high != 0) {
      upto.w[2] = ~std::uint64_t{0} >> __builtin_clzll(cut_high);
    } else {
      upto.w[2] = 0;
      upto.w[1] = cut_low != 0 ? ~std::uint64_t{0} >> __builtin_clzll(cut_low) : 0;
    }

    const WindowMasks c0 = classify_bytes(_mm512_load_si512(static_cast<const void*>(base)));
    const WindowMasks c1 = classify_bytes(low);
    const WindowMasks c2 = classify_bytes(high);
    const Mask192 spaces = {{c0.spaces, c1.spaces, c2.spaces}};
    const Mask192 digits = {{c0.digits, c1.digits, c2.digits}};
    const Mask192 zeros = {{c0.zeros, c1.zeros, c2.zeros}};
    const Mask192 signs = {{c0.signs, c1.signs, c2.signs}};
    const Mask192 minus = {{c0.minus, c1.minus, c2.minus}};

    // One bit a token in each: its first byte, its first byte after the
    // white space, after the sign, after the leading zeros, after the digits.
    const Mask192 starts = (commas.next_byte() | field_bit) & region & ~commas & upto;
    const Mask192 number = run_end(spaces, starts);
    const Mask192 after_sign = (number & ~signs) | (number & signs).next_byte();
    const Mask192 significant = run_end(zeros, after_sign) & upto;
    const Mask192 run_ends = run_end(digits, after_sign) & upto;
    const Mask192 numbers = number & upto;
    const Mask192 negative_at = numbers & minus;
    const auto n0 = static_cast<unsigned>(__builtin_popcountll(numbers.w[0]));
    const auto n1 = static_cast<unsigned>(__builtin_popcountll(numbers.w[1]));
    t.negative = _pext_u64(negative_at.w[0], numbers.w[0]) |
                 (_pext_u64(negative_at.w[1], numbers.w[1]) << n0) |
                 (_pext_u64(negative_at.w[2], numbers.w[2]) << (n0 + n1));
    const __m512i from = positions(significant.w);
    const __m512i to = positions(run_ends.w);
    t.base = base;
    t.ends = _mm512_min_epu8(to, _mm512_add_epi8(from, splat(eleven_byte)));
    t.digit_counts = _mm512_maskz_sub_epi8((std::uint64_t{1} << t.count) - 1, t.ends, from);
    t.cut[0] = cut_low;
    t.cut[1] = cut_high;
    return true;
  }

  // Reads the pair at `pair`, whose first field begins at `start`, into
  // `t`; false for a pair the stream does not take. `room`: the slots left
  // from the pair's first token on.
  static bool read_pair(const unsigned char* text, unsigned char* pair, std::uint64_t keep,
                        const unsigned char* start, bool plain_before, std::uint32_t room,
                        PairTokens& t) noexcept {
    const __m512i low = load_block(pair);
    if ((_mm512_cmpeq_epi8_mask(low, _mm512_setzero_si512()) & keep) != 0) return false;
    const std::uint64_t commas_low = _mm512_cmpeq_epi8_mask(low, splat(comma_byte)) & keep;
    // Room for a whole round of eight past the pair's last token; the second
    // block is read only if the call goes on past the first.
    const auto commas_before_high = static_cast<unsigned>(__builtin_popcountll(commas_low));
    if (commas_before_high + 8 > room) return false;
    const __m512i high = load_block(pair + block_size);
    if (_mm512_cmpeq_epi8_mask(high, _mm512_setzero_si512()) != 0) return false;
    const std::uint64_t commas_high = _mm512_cmpeq_epi8_mask(high, splat(comma_byte));
    const auto commas =
        commas_before_high + static_cast<unsigned>(__builtin_popcountll(commas_high));
    if (commas == 0 || commas + 8 > room) return false;
    t.count = commas;
    t.cut[0] = commas_low;
    t.cut[1] = commas_high;
    t.plain = plain_pair(pair, low, high, commas_low, commas_high, keep, start, plain_before, t);
    if (!t.plain) {
      // The general test is out of line and fills a struct of its own, copied
      // field by field: `t` itself stays in registers. Had its address been
      // handed out, the loop's copy of it (one pair on) would go through
      // memory, and loads spanning several stores do not get their data
      // forwarded.
      PairTokens g;
      if (!general_pair(text, pair, low, high, commas_low, commas_high, start, g)) return false;
      t.base = g.base;
      t.ends = g.ends;
      t.digit_counts = g.digit_counts;
      t.negative = g.negative;
      t.count = g.count;
      t.cut[0] = g.cut[0];
      t.cut[1] = g.cut[1];
    }
    t.after = commas_high != 0
                  ? pair + block_size + (64 - static_cast<unsigned>(__builtin_clzll(commas_high)))
                  : pair + (64 - static_cast<unsigned>(__builtin_clzll(commas_low)));
    return true;
  }

  // A round's values into slots First on,
  // added to `sum`. Eight slots are written either way: the stream keeps
  // room for a round of eight past a pair's tokens, and the tokens after
  // them overwrite what lies beyond.
  template <unsigned First>
  static void store_round(__m256i values, std::int32_t* slots, __m256i& sum) noexcept {
    _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(slots + First)), values);
    sum = _mm256_add_epi32(sum, values);
  }

  // Goes on from `field` (so_far.filled below capacity) while pairs of
  // blocks can be taken whole; returns the field where it stopped, with
  // so_far updated and the NULs after every stored token written.
  // Each pair is read before the tokens of the pair before it are
  // converted, so that its loads and mask work overlap their arithmetic.
  // Out of line: inlined with the block walk, the walk's loop came out
  // slower on short tokens by half.
  __attribute__((noinline)) static unsigned char* run(const unsigned char* text,
                                                      unsigned char* field, std::int32_t* store,
                                                      std::uint32_t capacity,
                                                      ScanResult& so_far) noexcept {
    const auto lead =
        static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(field) & (block_size - 1));
    unsigned char* pair = field - lead;
    // A lane reaches 16 bytes before its comma.
    if (pair - text < 16) return field;
    std::uint32_t next = so_far.filled;
    PairTokens t;
    if (!read_pair(text, pair, ~std::uint64_t{0} << lead, field, false, capacity - next, t))
      return field;
    __m256i sum = _mm256_setzero_si256();
    // As in the block walk, a pair's NULs are written after the next pair's
    // tokens are read.
    unsigned char* pending_pair = pair;
    std::uint64_t pending[2] = {0, 0};
    for (;;) {
      PairTokens later;
      const bool more = read_pair(text, pair + pair_size, ~std::uint64_t{0}, t.after, t.plain,
                                  capacity - next - t.count, later);
      const __m128i end_bytes = _mm512_castsi512_si128(t.ends);
      const std::uint64_t ends[2] = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(end_bytes)),
                                     static_cast<std::uint64_t>(_mm_extract_epi64(end_bytes, 1))};
      // Eight tokens a round while more than four are left, then four.
      std::int32_t* const slots = store + next;
      if (t.count <= 4) {
        store_round<0>(convert_four<0>(t.base, ends[0], t.digit_counts, t.negative), slots, sum);
      } else {
        store_round<0>(convert_eight<0>(t.base, ends[0], t.digit_counts, t.negative), slots, sum);
        if (t.count > 12) {
          store_round<8>(convert_eight<8>(t.base, ends[1], t.digit_counts, t.negative), slots, sum);
        } else if (t.count > 8) {
          store_round<8>(convert_four<8>(t.base, ends[1], t.digit_counts, t.negative), slots, sum);
        }
      }
      next += t.count;
      Avx512Blocks::write_nuls(pending_pair, pending[0]);
      Avx512Blocks::write_nuls(pending_pair + block_size, pending[1]);
      pending_pair = pair;
      pending[0] = t.cut[0];
      pending[1] = t.cut[1];
      if (!more) break;
      t = later;
      pair += pair_size;
    }
    Avx512Blocks::write_nuls(pending_pair, pending[0]);
    Avx512Blocks::write_nuls(pending_pair + block_size, pending[1]);
    __m128i total = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    total = _mm_add_epi32(total, _mm_unpackhi_epi64(total, total));
    total = _mm_add_epi32(total, _mm_srli_epi64(total, 32));
    so_far = {next, so_far.total + static_cast<std::uint32_t>(_mm_cvtsi128_si32(total))};
    return t.after;
  }
};

}  // namespace

ScanResult scan_avx512_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                              std::uint32_t capacity, ScanResult so_far) noexcept {
  // The pair stream takes what it can; a block walk of 64 blocks (4 KiB)
  // takes whatever stopped it, then the stream tries again.
  constexpr std::size_t walk_blocks_between_streams = 64;
  for (;;) {
    field = PairStream::run(text, field, store, capacity, so_far);
    const BlockWalk walk = walk_blocks<Avx512Blocks>(text, field, store, capacity, so_far,
                                                     walk_blocks_between_streams);
    if (walk.field == nullptr) return walk.so_far;
    field = walk.field;
    so_far = walk.so_far;
  }
}

}  // namespace karvelint::detail
