// The SSE2 and AVX2 scanners' block converter: the tokens of a block that
// are plain (an optional sign, then digits up to the comma), converted
// without checking a byte of them again, since the block's digit and sign
// masks have already said what they are. Blocks of unsigned tokens of one
// to four digits convert many at a time; other tokens from the 16 bytes
// ending at their commas (with AVX2 four at a time, in 64-bit mode eight,
// plain_eights.hpp) or from 8-byte words.
#ifndef KARVELINT_VECTOR_PLAIN_BLOCK_HPP
#define KARVELINT_VECTOR_PLAIN_BLOCK_HPP

#include <cstdint>

#include "generic/block_walk.hpp"
#include "generic/debug_assert.hpp"
#include "generic/swar_digits.hpp"
#include "vector/narrow_plain_steps.hpp"
#include "vector/plain_eights.hpp"
#include "vector/token_window.hpp"

namespace karvelint::detail {
namespace {  // see token_value.hpp: one copy per instruction set

// Converts the plain tokens ending at the commas of `commas`, in order,
// while the next has at most sixteen digits: each from the 16 bytes that
// end at its comma, the bytes before its digits cleared by a table row,
// so that one conversion serves every length without a branch on it.
// `Signed` when some token of the run may begin with a sign.
template <bool Signed, class Mask>
inline BlockRunOf<Mask> convert_plain_run(const unsigned char* block, Mask commas,
                                          const unsigned char* field,
                                          std::int32_t* slots) noexcept {
  const Mask all = commas;
  std::uint32_t tokens = 0;
  std::uint32_t total = 0;
#if defined(__AVX2__)
  // Four tokens at a time while four remain: in 32-bit mode, and in 64-bit
  // mode for what the rounds of eight (plain_eights.hpp) leave, the tokens
  // from a round that holds one over 16 bytes or the last slots of a call.
  // The caller has room for a slot per comma, so the four slots are stored
  // whole. (Making up a last four with empty digit runs was measured no
  // faster here.)
  __m128i sums = _mm_setzero_si128();
  while (count_ones(commas) >= 4) {
    const FourPlainTokens<Mask> four =
        four_plain_tokens<Signed, false>(block, commas, field, block);
    if (!four.converted) break;  // the token loop below goes up to the long one
    _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(slots + tokens)), four.values);
    sums = _mm_add_epi32(sums, four.values);
    tokens += 4;
    commas = four.rest;
    field = four.next;
  }
  total = lane_sum(sums);
  if constexpr (!wide_registers) {
    total += convert_last_plain_tokens<Signed>(block, commas, field, slots, tokens);
  }
#endif
#if defined(__AVX2__)
  constexpr bool sse2_loop = false;
#else
  // The SSE2 scanner, where every plain token comes through this loop.
  constexpr bool sse2_loop = true;
#endif
  while (commas != 0) {
    const unsigned char* const end = block + count_trailing_zeros(commas);
    bool negative;
    std::size_t digits;
    if constexpr (sse2_loop && Signed) {
      // The token is plain: its first byte is a digit or a sign, and only
      // the signs lie below '0'. One compare fewer than plain_digits.
      const unsigned char first = *field;
      negative = first == '-';
      digits = static_cast<std::size_t>(end - field) - (first < '0');
    } else {
      digits = plain_digits<Signed>(field, end, negative);
    }
    std::int32_t value;
    // The one-word path only for the few tokens AVX2's steps leave: with
    // every token coming here, the branch on the length is one that random
    // lengths mispredict, and one path saves it (SSE2 int32 text 12 % faster
    // on x86-64; in 32-bit mode the word splits into halves besides).
    if (!sse2_loop && digits <= 8) {
      // Up to eight digits in one word: no clamp needed.
      value = signed_value(eight_digit_number(last_digit_values(digit_values(load_le64(end - 8)),
                                                                static_cast<unsigned>(digits))),
                           negative);
    } else if (digits <= 16) {
      value = digits_before(end, digits, negative);
    } else {
      break;  // saturation and leading zeros: the walk's converter
    }
    slots[tokens++] = value;
    total += static_cast<std::uint32_t>(value);
    commas &= commas - 1;
    field = end + 1;
  }
  return {all & ~commas, tokens, total};
}

// Blocks of plain unsigned tokens of one to four digits each, converted
// many at a time (short_values16 and short_values32, store_at_commas,
// convert_short_run, short_block): the number ending before each of the
// block's bytes is computed for all of them at once, and each comma's is
// taken.

// The numbers that end at each byte of the 16 at `p`, as 16-bit values:
// value i is the number formed by the up to four digits that end at byte
// i - 1, stopping at the first byte that is not a digit. Bit i of the
// result's mask says the digit run there is longer than four. Every load
// reads text that lies between five bytes before `p` and `p` + 15.
struct ShortValues {
  std::uint32_t too_long;
};
inline ShortValues short_values16(const unsigned char* p, std::uint16_t* out) noexcept {
  __m128i run = _mm_set1_epi8(-1);  // bytes i - 1 .. i - k all digits so far
  __m128i digits[4];
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i d = _mm_sub_epi8(load16(p - 1 - k), bytes_of('0'));
    run = _mm_and_si128(run, _mm_cmpeq_epi8(_mm_min_epu8(d, bytes_of(9)), d));
    digits[k] = _mm_and_si128(d, run);
  }
  const __m128i d5 = _mm_sub_epi8(load16(p - 5), bytes_of('0'));
  const std::uint32_t too_long =
      byte_mask(_mm_and_si128(run, _mm_cmpeq_epi8(_mm_min_epu8(d5, bytes_of(9)), d5)));
  const __m128i zero = _mm_setzero_si128();
  const auto half = [&](auto unpack) {
    // ones + 10 tens + 100 hundreds + 1000 thousands, in 16-bit lanes.
    return _mm_add_epi16(
        _mm_add_epi16(unpack(digits[0], zero),
                      _mm_mullo_epi16(unpack(digits[1], zero), _mm_set1_epi16(10))),
        _mm_add_epi16(_mm_mullo_epi16(unpack(digits[2], zero), _mm_set1_epi16(100)),
                      _mm_mullo_epi16(unpack(digits[3], zero), _mm_set1_epi16(1000))));
  };
  const __m128i low = half([](__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); });
  const __m128i high = half([](__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); });
  _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(out)), low);
  _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(out + 8)), high);
  return {too_long};
}

#if defined(__AVX2__)
// short_values16 for the 32 bytes at `p`, pairs of digits combined with a
// multiply-add of bytes.
inline ShortValues short_values32(const unsigned char* p, std::uint16_t* out) noexcept {
  const auto load = [](const unsigned char* q) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(static_cast<const void*>(q)));
  };
  const __m256i zero_digit = Lanes<32>::splat('0');
  const __m256i nine = Lanes<32>::splat(9);
  __m256i run = _mm256_set1_epi8(-1);  // bytes i - 1 .. i - k all digits so far
  // Digit k + 1 before each byte, 0 past the end of the run there.
  const auto digit = [&](unsigned k) {
    const __m256i d = _mm256_sub_epi8(load(p - 1 - k), zero_digit);
    run = _mm256_and_si256(run, _mm256_cmpeq_epi8(_mm256_min_epu8(d, nine), d));
    return _mm256_and_si256(d, run);
  };
  // Within each 128-bit lane: ones + 10 tens, hundreds + 10 thousands,
  // then the two with 100; unpacking interleaves each lane's halves, which
  // the permutes at the end put back in order. Each two digits are paired
  // as soon as they are there, so that at most two digit vectors are live.
  const __m256i ten_one = _mm256_set1_epi16(0x0A01);
  const __m256i ones = digit(0);
  const __m256i tens = digit(1);
  __m256i low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(ones, tens), ten_one);
  __m256i high = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(ones, tens), ten_one);
  const __m256i hundreds = digit(2);
  const __m256i thousands = digit(3);
  // Seen as a constant, the multiply by 100 becomes five shifts and adds,
  // each as dear as the multiply where the walk runs short of vector
  // ports; the empty asm keeps it one multiply.
  __m256i hundred = _mm256_set1_epi16(100);
  __asm__("" : "+x"(hundred));
  low = _mm256_add_epi16(
      low, _mm256_mullo_epi16(
               _mm256_maddubs_epi16(_mm256_unpacklo_epi8(hundreds, thousands), ten_one), hundred));
  high = _mm256_add_epi16(
      high, _mm256_mullo_epi16(
                _mm256_maddubs_epi16(_mm256_unpackhi_epi8(hundreds, thousands), ten_one), hundred));
  const __m256i d5 = _mm256_sub_epi8(load(p - 5), zero_digit);
  const auto too_long = static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_and_si256(run, _mm256_cmpeq_epi8(_mm256_min_epu8(d5, nine), d5))));
  _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(out)),
                      _mm256_permute2x128_si256(low, high, 0x20));
  _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(out + 16)),
                      _mm256_permute2x128_si256(low, high, 0x31));
  return {too_long};
}
#endif

#if defined(__AVX2__)
// Row m: the byte shuffle that packs, in order, the 16-bit lanes whose bit
// is set in m to the front of a 16-byte vector (and zeros after them).
struct PackTable {
  alignas(16) unsigned char rows[256][16];
};
constexpr PackTable pack_table = [] {
  PackTable t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned n = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if ((m >> lane) & 1u) {
        t.rows[m][2 * n] = static_cast<unsigned char>(2 * lane);
        t.rows[m][2 * n + 1] = static_cast<unsigned char>(2 * lane + 1);
        ++n;
      }
    }
    for (unsigned i = 2 * n; i < 16; ++i) t.rows[m][i] = 0x80;
  }
  return t;
}();

// Stores values[i] for each bit i of `commas`, in order, as 32-bit slots
// from `slots` on, eight positions a step: their lanes packed by a byte
// shuffle, widened, and stored whole, so each store writes up to seven
// slots past those it fills (the next step's overwrite them). Returns
// their sum in four 32-bit lanes: the table's rows clear the lanes past
// those they pack, so the stored vectors add up whole.
template <class Mask>
inline __m128i store_at_commas_lanes(const std::uint16_t* values, Mask commas,
                                     std::int32_t* slots) noexcept {
  __m256i sum = _mm256_setzero_si256();
  std::int32_t* to = slots;
  for (unsigned step = 0; step < mask_bytes<Mask> / 8; ++step) {
    const auto m = static_cast<unsigned>((commas >> (8 * step)) & 0xFF);
    const __m128i v =
        _mm_load_si128(static_cast<const __m128i*>(static_cast<const void*>(values + 8 * step)));
    const __m256i wide = _mm256_cvtepu16_epi32(_mm_shuffle_epi8(
        v,
        _mm_load_si128(static_cast<const __m128i*>(static_cast<const void*>(pack_table.rows[m])))));
    _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(to)), wide);
    sum = _mm256_add_epi32(sum, wide);
    to += __builtin_popcount(m);
  }
  return _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
}

// The same, the sum added up.
template <class Mask>
inline std::uint32_t store_at_commas(const std::uint16_t* values, Mask commas,
                                     std::int32_t* slots) noexcept {
  return lane_sum(store_at_commas_lanes(values, commas, slots));
}
#endif

// The tokens ending at `commas`, every one of them one to four digits
// (plain, unsigned, and short_block below holds), so that no comma's
// digit run is too long: the run-length masks short_values16 and
// short_values32 give are
// checked only where assertions are. `room`: the slots left from `slots` on.
template <class Mask>
inline BlockRunOf<Mask> convert_short_run(const unsigned char* block, Mask commas,
                                          std::int32_t* slots, std::uint32_t room) noexcept {
  constexpr unsigned size = mask_bytes<Mask>;
  KARVELINT_ASSERT(commas != 0);
  // AVX2 stores the numbers 32 bytes at a time: aligned so, no store
  // splits over two cache lines, whatever the frame around it.
  alignas(widest_lanes) std::uint16_t values[size];
  [[maybe_unused]] Mask too_long = 0;
#if defined(__AVX2__)
  if constexpr (size == 32) {
    too_long = short_values32(block, values).too_long;
  } else {
    too_long = std::uint64_t{short_values32(block, values).too_long} |
               std::uint64_t{short_values32(block + 32, values + 32).too_long} << 32;
  }
#else
  for (unsigned part = 0; part < size / 16; ++part) {
    too_long |= Mask{short_values16(block + 16 * part, values + 16 * part).too_long} << (16 * part);
  }
#endif
  KARVELINT_ASSERT((too_long & commas) == 0);
#if defined(__AVX2__)
  // The packed stores write up to seven slots past the block's last token.
  if (count_ones(commas) + 8 <= room) {
    return {commas, count_ones(commas), store_at_commas(values, commas, slots)};
  }
#else
  (void)room;
#endif
  std::uint32_t tokens = 0;
  std::uint32_t total = 0;
  for (Mask c = commas; c != 0; c &= c - 1) {
    const std::uint32_t value = values[count_trailing_zeros(c)];
    slots[tokens++] = static_cast<std::int32_t>(value);
    total += value;
  }
  return {commas, tokens, total};
}

// Whether no token of the block ending at one of `commas` has more than
// four bytes, the first beginning at `field_at` from the block.
template <class Mask>
[[gnu::always_inline]] inline bool short_block(Mask commas, std::ptrdiff_t field_at) noexcept {
  constexpr unsigned size = mask_bytes<Mask>;
  const Mask others = ~commas;
  const Mask five_long = others & (others >> 1) & (others >> 2) & (others >> 3) & (others >> 4);
  const unsigned last = highest_bit(commas);
  return field_at >= -4 &&
         static_cast<std::ptrdiff_t>(count_trailing_zeros(commas)) - field_at <= 4 &&
         (five_long & (~Mask{0} >> (size - 1 - last))) == 0;
}

#if KARVELINT_ROUNDS_OF_EIGHT
// The plain tokens of a 64-byte block eight a round, then what the rounds
// left, for want of room or at a token over 16 bytes, through
// convert_plain_run.
inline BlockRunOf<std::uint64_t> convert_plain_block_eights(
    const unsigned char* block, std::uint64_t commas, const unsigned char* field,
    std::uint64_t starts, std::uint64_t minus, std::int32_t* slots, std::uint32_t room) noexcept {
  const PlainEightsRun eights =
      convert_plain_eights(block, commas, field, starts, minus & starts, slots, room);
  if (eights.commas == 0) return {commas, eights.tokens, eights.total};
  const BlockRunOf<std::uint64_t> rest =
      convert_plain_run<true>(block, eights.commas, eights.field, slots + eights.tokens);
  return {(commas & ~eights.commas) | rest.cut, eights.tokens + rest.tokens,
          eights.total + rest.total};
}
#endif

// What the plain converter learns of the bytes after a block's last comma,
// the part there of the next block's first token, so that the next block
// need not load and classify them again. About `block`, the next block,
// alone; kept where registers have 64 bits, and by SSE2 in 32-bit mode.
struct PlainTail {
  const unsigned char* block;  // the block it leads into; nullptr at first
  bool plain;                  // an optional sign, then digits
  bool sign;                   // it begins with a sign
};

// The block converter of block_walk.hpp for plain tokens, a byte a bit of
// `Mask` (32 or 64 bytes). Converts the block's tokens if all are plain, and
// none when one is not, the first token begins more than 16 bytes before
// the block or a field in it is empty. `tail`: what it learnt of the block
// before, if that block came through here, and what it learns of this one.
template <class Mask>
inline BlockRunOf<Mask> convert_plain_block(const unsigned char* block, Mask commas,
                                            const unsigned char* field, std::int32_t* slots,
                                            std::uint32_t room,
                                            [[maybe_unused]] PlainTail& tail) noexcept {
  constexpr unsigned size = mask_bytes<Mask>;
  const PlainStarts<Mask> s = plain_starts(block, commas, field);
  if (!s.fits) return {0, 0, 0};
  const std::ptrdiff_t field_at = s.field_at;
  const Mask starts = s.starts;
  const auto m = byte_classes<size>(block);
  // Bytes of the block's tokens that no plain token holds there, and, if
  // the first token begins in the 16 bytes before, those of its part there.
  Mask bad = ~(m.digits | commas | (m.signs & starts)) & ~s.before_field;
  Mask signs = m.signs & starts;
  // The walk goes on after a block's last comma, so the next block's first
  // token begins right after it: the tail said of the next block is that
  // token's part here. (Only zero tests read `signs`: bit 0 stands for a
  // sign there.)
#if defined(__AVX2__)
  constexpr bool keeps_tail = wide_registers;
#else
  // In 32-bit mode too: with 16-byte vectors the 16 bytes before the block
  // classified again cost more than the tail (int32 text about 6 % faster).
  constexpr bool keeps_tail = true;
#endif
  const bool told = keeps_tail && tail.block == block;
  if (field_at < 0 && told) {
    if (!tail.plain) return {0, 0, 0};
    signs |= Mask{tail.sign};
  } else if (field_at < 0) {
    const auto b = byte_classes<16>(block - 16);
    const auto at = static_cast<unsigned>(16 + field_at);  // 0 .. 15
    const Mask first = Mask{1} << at;
    if (((~(b.digits | (b.signs & first)) & 0xFFFFu) >> at) != 0) return {0, 0, 0};
    signs |= b.signs & first;
  }
  // A block with such a byte before its last comma is the general
  // converter's whole: converting the tokens before it here would be work
  // done twice.
  if constexpr (wide_registers) {
    const Mask after_last = ~(~Mask{0} >> (size - 1 - highest_bit(commas)));
    tail = {block + size, (bad & after_last) == 0, (m.signs & starts & after_last) != 0};
    if ((bad & ~after_last) != 0) return {0, 0, 0};
  } else {
    if ((commas & ~((bad & (0 - bad)) - 1)) != 0) return {0, 0, 0};
    // Only of a block it takes: the block after one it refuses most often
    // goes straight to the general converter (vector_blocks.hpp), and one
    // that does not finds no tail about itself and classifies its bytes.
    if constexpr (keeps_tail) {
      const Mask after_last = ~(~Mask{0} >> (size - 1 - highest_bit(commas)));
      tail = {block + size, (bad & after_last) == 0, (m.signs & starts & after_last) != 0};
    }
  }
#if KARVELINT_ROUNDS_OF_EIGHT
  if constexpr (size == 64) {
    // Eight tokens a round unless the block is short tokens.
    if (signs == 0 && short_block(commas, field_at)) [[likely]] {
      return convert_short_run(block, commas, slots, room);
    }
    return convert_plain_block_eights(block, commas, field, starts, m.minus, slots, room);
  }
#endif
  if (signs != 0) return convert_plain_run<true>(block, commas, field, slots);
  // Short tokens, as in lists of small numbers: many at a time, if no token
  // has more than four digits. The run before the first comma must not
  // reach more than four bytes back, and none between the commas.
  if (short_block(commas, field_at)) return convert_short_run(block, commas, slots, room);
  return convert_plain_run<false>(block, commas, field, slots);
}

}  // namespace
}  // namespace karvelint::detail

#endif
