// The AVX-512 scanner's pair stream: tokens that end in a pair of blocks,
// converted eight a round, each pair read before the one before it is
// converted.
#ifndef KARVELINT_AVX512_PAIR_STREAM_HPP
#define KARVELINT_AVX512_PAIR_STREAM_HPP

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "avx512/block_converters.hpp"
#include "avx512/byte_classes.hpp"
#include "avx512/lane_values.hpp"
#include "avx512/pair_masks.hpp"
#include "avx512/token_positions.hpp"
#include "avx512/wide_mask.hpp"
#include "avx512/word_ops.hpp"
#include "generic/bit_ops.hpp"
#include "generic/debug_assert.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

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

  // Where a round's lanes end, from base: byte k of the pair's lane ends
  // from the round's first token on. On x86-64 a word in a general
  // register, its bytes shifted out. In 32-bit mode the bytes as stored
  // from the vector, each read with one byte load: as a word there, each
  // byte took a double shift of its two halves and a move, and the halves
  // held two of the seven general registers all through the round.
#if defined(__x86_64__)
  using LaneEnds = std::uint64_t;
#else
  using LaneEnds = const unsigned char*;
#endif

  // Four tokens in 16-byte lanes, lane k holding the 16 bytes before
  // base + byte Step k of `ends`, so that its token is right-aligned; all
  // but the token's last `digit_counts` bytes (byte First + Step k) are
  // cleared. Returns each lane's digits summed into four 32-bit groups of
  // four. A lane without a token loads bytes inside the text and comes out 0.
  // `First` is a constant, as a broadcast per round would cost as much as
  // the masks it builds.
  template <unsigned Step, unsigned First>
  static __m512i lane_quads(const unsigned char* base, LaneEnds ends,
                            __m512i digit_counts) noexcept {
    const auto at = [&](unsigned k) {
#if defined(__x86_64__)
      return load16(base + ((ends >> (8 * Step * k)) & 0xFF) - 16);
#else
      return load16(base + ends[Step * k] - 16);
#endif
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
    return digit_quads(_mm512_cmple_epu8_mask(from_end, counts), t);
  }

  // Tokens `First` .. `First` + 7, whose lanes end at the bytes of `ends`
  // (lanes past the last token come out 0), in order: the even ones in
  // one vector and the odd ones in another, so that packing the two puts
  // each lane's two tokens side by side, in order, and a signed saturating
  // narrowing clamps them to 32 bits.
  template <unsigned First>
  static __m256i convert_eight(const unsigned char* base, LaneEnds ends, __m512i digit_counts,
                               std::uint64_t negative) noexcept {
    const __m512i even = lane_quads<2, First>(base, ends, digit_counts);
#if defined(__x86_64__)
    const __m512i odd = lane_quads<2, First + 1>(base, ends >> 8, digit_counts);
#else
    const __m512i odd = lane_quads<2, First + 1>(base, ends + 1, digit_counts);
#endif
    return _mm512_cvtsepi64_epi32(
        signed_values(even, odd, static_cast<__mmask8>(negative >> First)));
  }

  // Tokens `First` .. `First` + 3, their lane ends in the low four bytes
  // of `ends`, in order, and zeros after them: as in a round of eight with
  // no odd tokens, so that token k comes out in 32-bit lane 2 k and 0
  // between them.
  template <unsigned First>
  static __m256i convert_four(const unsigned char* base, LaneEnds ends, __m512i digit_counts,
                              std::uint64_t negative) noexcept {
    return _mm256_zextsi128_si256(
        four_values(lane_quads<1, First>(base, ends, digit_counts), negative >> First));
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

  // A pair of plain tokens: each ends at its comma, its digits all after
  // its sign. A first token that begins before the pair is plain only if
  // that pair was (`plain_before`), as nothing here looks at its bytes there.
  static bool plain_pair(const unsigned char* pair, __m512i low, __m512i high,
                         std::uint64_t commas_low, std::uint64_t commas_high, std::uint64_t keep,
                         const unsigned char* start, bool plain_before, PairTokens& t) noexcept {
    if (t.count > 16 || start < pair - 16 || (start < pair && !plain_before)) return false;
#if !defined(__x86_64__)
    // In 32-bit mode the masks stay in mask registers throughout: as words,
    // in pairs of general registers, their shifts and tests spilled most of
    // the stream's values.
    KARVELINT_ASSERT(start < pair + block_size);
    const __m512i index = byte_index();
    const __m512i at = _mm512_set1_epi8(static_cast<char>(start - pair));
    const __mmask64 first = _mm512_cmpeq_epi8_mask(index, at);  // none before the pair
    const __mmask64 begins_low = _kor_mask64(_kshiftli_mask64(commas_low, 1), first);
    const __mmask64 begins_high =
        _kor_mask64(_kshiftli_mask64(commas_high, 1), _kshiftri_mask64(commas_low, 63));
    const auto plain_bytes_of = [](__m512i v, __mmask64 commas, __mmask64 begins) {
      const __mmask64 signs = _kor_mask64(_mm512_cmpeq_epi8_mask(v, splat(minus_byte)),
                                          _mm512_cmpeq_epi8_mask(v, splat(plus_byte)));
      return _kor_mask64(_kor_mask64(digit_bytes(v), commas), _kand_mask64(signs, begins));
    };
    const __mmask64 plain_high = plain_bytes_of(high, commas_high, begins_high);
    if (!_kortestc_mask64_u8(plain_bytes_of(low, commas_low, begins_low), _knot_mask64(keep)) ||
        !_kortestc_mask64_u8(plain_high, plain_high))
      return false;
    // The commas' positions, the second block's after the first one's n.
    const __m512i n = _mm512_set1_epi8(static_cast<char>(count_mask_bits(commas_low)));
    const __m512i ends = _mm512_mask_permutexvar_epi8(
        _mm512_maskz_compress_epi8(commas_low, index), _mm512_cmpge_epu8_mask(index, n),
        _mm512_sub_epi8(index, n),
        _mm512_maskz_compress_epi8(commas_high, _mm512_add_epi8(index, _mm512_set1_epi8(64))));
    const __m512i begins = token_begins(ends, static_cast<char>(start - pair));
    const __mmask64 tokens =
        _mm512_cmplt_epu8_mask(index, _mm512_set1_epi8(static_cast<char>(t.count)));
#else
    // Fields begin after each comma, and at `start` when that is in the pair.
    const std::uint64_t first =
        start >= pair ? std::uint64_t{1} << (start - pair) : std::uint64_t{0};
    const std::uint64_t begins_low = (commas_low << 1) | first;
    const std::uint64_t begins_high = (commas_high << 1) | (commas_low >> 63);
    if (((~plain_bytes(plain_classes(low), commas_low, begins_low) & keep) |
         ~plain_bytes(plain_classes(high), commas_high, begins_high)) != 0)
      return false;
    const __m512i ends = positions(WideMask<2>{{commas_low, commas_high}});
    // Token k begins after comma k - 1, token 0 at `start` (up to 16 bytes
    // before the pair, as a signed byte).
    const __m512i begins = token_begins(ends, static_cast<char>(start - pair));
    KARVELINT_ASSERT(t.count <= 16);
    const __mmask64 tokens = mask64((std::uint64_t{1} << t.count) - 1);
#endif
    const __m512i lengths = _mm512_maskz_sub_epi8(tokens, ends, begins);
    // No empty field, none longer than a lane.
    if (any_bits(_mm512_mask_cmpgt_epu8_mask(tokens, _mm512_sub_epi8(lengths, splat(one_byte)),
                                             splat(fifteen_byte))))
      return false;
    // Each token's first byte: the first token's may lie before the pair.
    const __m512i first_bytes = _mm512_mask_set1_epi8(_mm512_permutex2var_epi8(low, begins, high),
                                                      mask64(1), static_cast<char>(*start));
    const __mmask64 negative = _mm512_mask_cmpeq_epi8_mask(tokens, first_bytes, splat(minus_byte));
    const __mmask64 has_sign =
        mask_or(negative, _mm512_mask_cmpeq_epi8_mask(tokens, first_bytes, splat(plus_byte)));
    t.negative = word_of(negative);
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
  [[gnu::noinline]] static bool general_pair(const unsigned char* text, const unsigned char* pair,
                                             __m512i low, __m512i high,
#if defined(__x86_64__)
                                             std::uint64_t commas_low, std::uint64_t commas_high,
#else
                                             const __mmask64 (&pair_commas)[2],
#endif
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
    const Mask192 region = Mask192::from(f);
    const Mask192 field_bit = Mask192::bit(f);
    // The block before holds no comma from the field on.
#if defined(__x86_64__)
    const Mask192 commas = mask192(0, commas_low, commas_high);
#else
    const Mask192 commas = lane_mask(pair_commas);
#endif
    // Commas that end a token: the byte before them is in the region and no comma.
    const Mask192 ends_token = commas & (region & ~commas).next_byte();
#if defined(__x86_64__)
    const std::uint64_t cut_low = ends_token.w[1];
    const std::uint64_t cut_high = ends_token.w[2];
#else
    const TwoWords cut = pair_words(ends_token);
    const std::uint64_t cut_low = cut.low;
    const std::uint64_t cut_high = cut.high;
#endif
    t.count = count_ones(cut_low) + count_ones(cut_high);
    if (t.count > 16) return false;
    // Bytes up to the last token's comma: what comes after belongs to a later
    // token. Without one, the block before alone.
    const unsigned last = cut_high != 0  ? 128 + highest_bit(cut_high)
                          : cut_low != 0 ? 64 + highest_bit(cut_low)
                                         : 63;
    const Mask192 upto = Mask192::through(last);

    // On x86-64 the words straight from the byte classes, as the compiler
    // lays them out best there; in 32-bit mode each class from its mask
    // registers into the lanes.
#if defined(__x86_64__)
    const WindowMasks c0 = classify_bytes(_mm512_load_si512(static_cast<const void*>(base)));
    const WindowMasks c1 = classify_bytes(low);
    const WindowMasks c2 = classify_bytes(high);
    const Mask192 spaces = {{c0.spaces, c1.spaces, c2.spaces}};
    const Mask192 digits = {{c0.digits, c1.digits, c2.digits}};
    const Mask192 zeros = {{c0.zeros, c1.zeros, c2.zeros}};
    const Mask192 signs = {{c0.signs, c1.signs, c2.signs}};
    const Mask192 minus = {{c0.minus, c1.minus, c2.minus}};
#else
    const ClassMasks<Mask192> classes =
        class_masks(_mm512_load_si512(static_cast<const void*>(base)), low, high);
    const Mask192& spaces = classes.spaces;
    const Mask192& digits = classes.digits;
    const Mask192& zeros = classes.zeros;
    const Mask192& signs = classes.signs;
    const Mask192& minus = classes.minus;
#endif

    // One bit a token in each: its first byte, its first byte after the
    // white space, after the sign, after the leading zeros, after the digits.
    // In 32-bit mode fields after the last token's comma start runs too:
    // bits move only up and runs end at the commas between fields, so
    // theirs stay after that comma, where `upto` clears them. Left out of
    // `starts` there, `upto` (a count of the commas through memory, a bit
    // scan and shifts of lanes) is no step of the chain of additions. On
    // x86-64, where it is a few word instructions, leaving it out measured
    // no faster.
#if defined(__x86_64__)
    const Mask192 starts = (commas.next_byte() | field_bit) & region & ~commas & upto;
#else
    const Mask192 starts = (commas.next_byte() | field_bit) & region & ~commas;
#endif
    const Mask192 number = run_end(spaces, starts);
    const Mask192 after_sign = (number & ~signs) | (number & signs).next_byte();
    const Mask192 significant = run_end(zeros, after_sign) & upto;
    const Mask192 run_ends = run_end(digits, after_sign) & upto;
    const Mask192 numbers = number & upto;
    t.negative = packed_bits(numbers & minus, numbers);
    const __m512i from = positions(significant);
    const __m512i to = positions(run_ends);
    t.base = base;
    t.ends = _mm512_min_epu8(to, _mm512_add_epi8(from, splat(eleven_byte)));
    t.digit_counts = _mm512_maskz_sub_epi8(mask64((std::uint64_t{1} << t.count) - 1), t.ends, from);
    t.cut[0] = cut_low;
    t.cut[1] = cut_high;
    return true;
  }

  // Reads the pair at `pair`, whose first field begins at `start`, into
  // `t`; false for a pair the stream does not take. `room`: the slots left
  // from the pair's first token on. Always inlined into run(), where `t`
  // stays in registers: left to the compiler, that changed with unrelated
  // edits, and texts of int32 values took an eighth longer without it.
  [[gnu::always_inline]] static bool read_pair(const unsigned char* text, unsigned char* pair,
                                               std::uint64_t keep, const unsigned char* start,
                                               bool plain_before, std::uint32_t room,
                                               PairTokens& t) noexcept {
    const __m512i low = load_block(pair);
#if defined(__x86_64__)
    if (any_bits(_mm512_cmpeq_epi8_mask(low, _mm512_setzero_si512()), keep)) return false;
    const std::uint64_t commas_low = word_of(_mm512_cmpeq_epi8_mask(low, splat(comma_byte))) & keep;
    // Room for a whole round of eight past the pair's last token; the second
    // block is read only if the call goes on past the first.
    const unsigned commas_before_high = count_ones(commas_low);
    if (commas_before_high + 8 > room) return false;
    const __m512i high = load_block(pair + block_size);
    if (any_bits(_mm512_cmpeq_epi8_mask(high, _mm512_setzero_si512()))) return false;
    const std::uint64_t commas_high = word_of(_mm512_cmpeq_epi8_mask(high, splat(comma_byte)));
    const unsigned commas = commas_before_high + count_ones(commas_high);
#else
    // As above, the masks kept in mask registers (see plain_pair).
    const __mmask64 keep_bits = mask64(keep);
    if (!_ktestz_mask64_u8(_mm512_cmpeq_epi8_mask(low, _mm512_setzero_si512()), keep_bits))
      return false;
    const __mmask64 commas_low =
        _kand_mask64(_mm512_cmpeq_epi8_mask(low, splat(comma_byte)), keep_bits);
    const unsigned commas_before_high = count_mask_bits(commas_low);
    if (commas_before_high + 8 > room) return false;
    const __m512i high = load_block(pair + block_size);
    if (any_bits(_mm512_cmpeq_epi8_mask(high, _mm512_setzero_si512()))) return false;
    const __mmask64 commas_high = _mm512_cmpeq_epi8_mask(high, splat(comma_byte));
    const unsigned commas = commas_before_high + count_mask_bits(commas_high);
#endif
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
#if defined(__x86_64__)
      if (!general_pair(text, pair, low, high, commas_low, commas_high, start, g)) return false;
#else
      alignas(16) __mmask64 pair_commas[2];
      store_mask_word(&pair_commas[0], commas_low);
      store_mask_word(&pair_commas[1], commas_high);
      if (!general_pair(text, pair, low, high, pair_commas, start, g)) return false;
#endif
      t.base = g.base;
      t.ends = g.ends;
      t.digit_counts = g.digit_counts;
      t.negative = g.negative;
      t.count = g.count;
      t.cut[0] = g.cut[0];
      t.cut[1] = g.cut[1];
    }
#if defined(__x86_64__)
    t.after = commas_high != 0 ? pair + block_size + 1 + highest_bit(commas_high)
                               : pair + 1 + highest_bit(commas_low);
#else
    // The last comma from the highest half that has one.
    const std::uint32_t halves[4] = {low_mask_half(commas_low), high_mask_half(commas_low),
                                     low_mask_half(commas_high), high_mask_half(commas_high)};
    unsigned last_half = halves[3] != 0 ? 3 : halves[2] != 0 ? 2 : halves[1] != 0 ? 1 : 0;
    t.after = pair + 32 * last_half + 1 + highest_bit(halves[last_half]);
#endif
    return true;
  }

  // A round's values into slots First on, added to `sum`. Eight slots are
  // written either way: the stream keeps room for a round of eight past a
  // pair's tokens, and the tokens after them overwrite what lies beyond.
  template <unsigned First>
  static void store_round(__m256i values, std::int32_t* slots, __m256i& sum) noexcept {
    _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(slots + First)), values);
    sum = _mm256_add_epi32(sum, values);
  }

  // The tokens of `t` into slots `filled` on, added to `sum`: eight a round while
  // more than four are left, then four; the stream took the pair only with
  // room for a round of eight more. (A pair of empty fields alone has no
  // token: its round stores zeros.)
  [[gnu::always_inline]] static void store_rounds(const PairTokens& t, std::int32_t* store,
                                                  std::uint32_t filled, __m256i& sum) noexcept {
#if defined(__x86_64__)
    const TwoWords end_words = two_words(_mm512_castsi512_si128(t.ends));
    const LaneEnds ends = end_words.low;
    const LaneEnds ends_high = end_words.high;
#else
    alignas(16) unsigned char end_bytes[16];
    _mm_store_si128(static_cast<__m128i*>(static_cast<void*>(end_bytes)),
                    _mm512_castsi512_si128(t.ends));
    const LaneEnds ends = end_bytes;
    const LaneEnds ends_high = ends + 8;
#endif
    std::int32_t* const slots = store + filled;
    if (t.count <= 4) {
      store_round<0>(convert_four<0>(t.base, ends, t.digit_counts, t.negative), slots, sum);
    } else {
      store_round<0>(convert_eight<0>(t.base, ends, t.digit_counts, t.negative), slots, sum);
      if (t.count > 12) {
        store_round<8>(convert_eight<8>(t.base, ends_high, t.digit_counts, t.negative), slots, sum);
      } else if (t.count > 8) {
        store_round<8>(convert_four<8>(t.base, ends_high, t.digit_counts, t.negative), slots, sum);
      }
    }
  }

#if !defined(__x86_64__)
  // What plain_pairs took: `tokens` stored, summed into `sum`; `pair`, the
  // pair it stopped at, unread, whose first field begins at `field`.
  struct PlainRun {
    __m256i sum;
    unsigned char* pair;
    unsigned char* field;
    std::uint32_t tokens;
  };

  // A pair's NULs, one at each comma: every comma of a pair taken whole
  // ends a stored token. Found again from the bytes rather than kept, as
  // in 32-bit mode a kept mask is one more value to spill.
  __attribute__((no_sanitize("address"))) static void write_comma_nuls(
      unsigned char* pair) noexcept {
    for (unsigned char* block : {pair, pair + block_size}) {
      const __mmask64 commas = _mm512_cmpeq_epi8_mask(load_block(block), splat(comma_byte));
      _mm512_mask_storeu_epi8(static_cast<void*>(block), commas, _mm512_setzero_si512());
    }
  }

  // 32-bit mode: plain pairs from `pair` on (whose first field begins at
  // `field`, the pair before it plain too), each read and converted with
  // none of the general pairs' state. Out of line so that the compiler
  // gives its few registers to this loop alone: inside run() the pairs'
  // masks and ends went to the stack and back every pair. Writes the NULs
  // of every pair it takes, each a pair late.
  [[gnu::noinline]] static PlainRun plain_pairs(unsigned char* pair, unsigned char* field,
                                                std::int32_t* slots, std::uint32_t room) noexcept {
    __m256i sum = _mm256_setzero_si256();
    std::uint32_t filled = 0;
    unsigned char* taken = nullptr;
    for (;;) {
      const __m512i low = load_block(pair);
      if (any_bits(_mm512_cmpeq_epi8_mask(low, _mm512_setzero_si512()))) break;
      const __mmask64 commas_low = _mm512_cmpeq_epi8_mask(low, splat(comma_byte));
      const std::uint32_t left = room - filled;
      if (count_mask_bits(commas_low) + 8 > left) break;
      const __m512i high = load_block(pair + block_size);
      if (any_bits(_mm512_cmpeq_epi8_mask(high, _mm512_setzero_si512()))) break;
      const __mmask64 commas_high = _mm512_cmpeq_epi8_mask(high, splat(comma_byte));
      PairTokens t;
      t.count = count_mask_bits(commas_low) + count_mask_bits(commas_high);
      if (t.count == 0 || t.count + 8 > left ||
          !plain_pair(pair, low, high, commas_low, commas_high, ~std::uint64_t{0}, field, true, t))
        break;
      store_rounds(t, slots, filled, sum);
      filled += t.count;
      if (taken != nullptr) write_comma_nuls(taken);
      taken = pair;
      // The next field begins after the last token's comma, its lane's end:
      // one permutation where a bit scan of the comma masks took their
      // halves to general registers (int32 1-1.5% faster).
      const __m512i last_end =
          _mm512_permutexvar_epi8(_mm512_set1_epi8(static_cast<char>(t.count - 1)), t.ends);
      field = pair + 1 + (static_cast<unsigned>(_mm512_cvtsi512_si32(last_end)) & 0xFFu);
      pair += pair_size;
    }
    if (taken != nullptr) write_comma_nuls(taken);
    return {sum, pair, field, filled};
  }
#endif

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
    PairTokens tokens;
    if (!read_pair(text, pair, ~std::uint64_t{0} << lead, field, false, capacity - next, tokens))
      return field;
    __m256i sum = _mm256_setzero_si256();
    // As in the block walk, a pair's NULs are written after the next pair's
    // tokens are read.
    unsigned char* pending_pair = pair;
    std::uint64_t pending[2] = {0, 0};
    // Converts the tokens of `t` (the pair at `pair`) once the pair after is
    // read into `later`; false if the stream stops after `t`.
    const auto step = [&](const PairTokens& t, PairTokens& later) __attribute__((always_inline)) {
      const bool more = read_pair(text, pair + pair_size, ~std::uint64_t{0}, t.after, t.plain,
                                  capacity - next - t.count, later);
      KARVELINT_ASSERT(t.count <= 16 && next + t.count + 8 <= capacity);
      store_rounds(t, store, next, sum);
      next += t.count;
      Avx512Blocks::write_nuls(pending_pair, pending[0]);
      Avx512Blocks::write_nuls(pending_pair + block_size, pending[1]);
      pending_pair = pair;
      pending[0] = t.cut[0];
      pending[1] = t.cut[1];
      return more;
    };
#if defined(__x86_64__)
    for (;;) {
      PairTokens later;
      if (!step(tokens, later)) break;
      tokens = later;
      pair += pair_size;
    }
    unsigned char* const stop = tokens.after;
#else
    // Two pairs a pass, their tokens read in turn into `tokens` and
    // `others`: copied from one to the other pair by pair, most of their
    // words went through general registers to memory and back, as seven
    // registers hold few.
    PairTokens others;
    unsigned char* stop;
    // After two plain pairs in a row, plain_pairs takes the pair just read
    // (`later`, read again there) and those after it; the stream goes on
    // from the pair it stopped at, read into `tokens`.
    const auto plain_run = [&](unsigned char* from) __attribute__((always_inline)) {
      Avx512Blocks::write_nuls(pending_pair, pending[0]);
      Avx512Blocks::write_nuls(pending_pair + block_size, pending[1]);
      pending[0] = 0;
      pending[1] = 0;
      const PlainRun run = plain_pairs(pair, from, store + next, capacity - next);
      sum = _mm256_add_epi32(sum, run.sum);
      next += run.tokens;
      pair = run.pair;
      pending_pair = pair;
      stop = run.field;
      return read_pair(text, pair, ~std::uint64_t{0}, run.field, true, capacity - next, tokens);
    };
    for (;;) {
      if (!step(tokens, others)) {
        stop = tokens.after;
        break;
      }
      pair += pair_size;
      if (tokens.plain && others.plain) {
        if (!plain_run(tokens.after)) break;
        continue;
      }
      if (!step(others, tokens)) {
        stop = others.after;
        break;
      }
      pair += pair_size;
      if (others.plain && tokens.plain) {
        if (!plain_run(others.after)) break;
      }
    }
#endif
    Avx512Blocks::write_nuls(pending_pair, pending[0]);
    Avx512Blocks::write_nuls(pending_pair + block_size, pending[1]);
    so_far = {next, so_far.total + lane_sum(sum)};
    return stop;
  }
};

}  // namespace
}  // namespace karvelint::detail

#endif
