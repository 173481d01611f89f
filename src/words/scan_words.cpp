// The word-at-a-time scanner, plain C++ for any CPU: the text
// as aligned 64-byte blocks of eight 8-byte words, each word turned into a
// mask of its commas, so that the tokens of a block are taken in order with
// count-trailing-zeros; and each token of up to 16 bytes converted from the
// one or two words that end where it ends, eight digits per short chain of
// multiplications.
//
// Every mask is exact: the bit tricks below never let a carry or a borrow
// cross from one byte into the next, so a byte's mask bit depends on that
// byte alone, whatever the CPU's byte order and whatever the bytes around
// it hold (0x80..0xFF included). Words are loaded with their first byte in
// the low bits on every CPU, so a shift or a bit position means the same
// on little- and big-endian machines.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "generic/scan_head.hpp"
#include "generic/swar_digits.hpp"
#include "generic/token_value.hpp"
#include "scan.hpp"

namespace karvelint::detail {
namespace {

using Word = std::uint64_t;

constexpr Word high_bits = every_byte(0x80);
constexpr Word low_bits = every_byte(0x7F);

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "words are loaded as little- or big-endian");

// A word as loaded from memory, with its first byte moved to the low bits.
constexpr Word first_byte_low(Word w) noexcept {
  if (std::endian::native == std::endian::little) return w;
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_bswap64(w);
#else
  Word out = 0;
  for (int i = 0; i < 8; ++i, w >>= 8) out = out << 8 | (w & 0xFF);
  return out;
#endif
}

// The aligned word at `p`, byte k of memory in bits 8k..8k+7. The only load
// that may reach past the text: a word that starts inside the text, read
// whole although the NUL may end the text inside it; an aligned word never
// crosses a page. Its bytes after the NUL decide nothing, since every mask
// is cut at the NUL before it is used; the address sanitizer would flag
// them, so it is off here alone.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((no_sanitize("address")))
#endif
inline Word
load_word(const unsigned char* p) noexcept {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return first_byte_low(w);
}

// 0x80 in each byte of `w` that is 0, nothing elsewhere. The sum of seven
// low bits and 0x7F stays below 0x100, so no carry leaves its byte.
constexpr Word zero_bytes(Word w) noexcept {
  return ~(((w & low_bits) + low_bits) | w) & high_bits;
}

// Whether `w` has a zero byte: cheaper than zero_bytes, and exact as a yes
// or no (borrows only reach bytes above a zero byte).
constexpr bool has_zero_byte(Word w) noexcept {
  return ((w - every_byte(1)) & ~w & high_bits) != 0;
}

constexpr Word bytes_equal(Word w, unsigned char c) noexcept {
  return zero_bytes(w ^ every_byte(c));
}

// 0x80 in each byte whose seven low bits are at least `n` (1..127).
constexpr Word low_seven_at_least(Word w, unsigned char n) noexcept {
  return ((w & low_bits) + every_byte(static_cast<unsigned char>(0x80 - n))) & high_bits;
}

// 0x80 in each byte that is an ASCII digit.
constexpr Word digit_bytes(Word w) noexcept {
  const Word offset = w ^ every_byte('0');  // a digit becomes 0..9 with its high bit clear
  return ~(low_seven_at_least(offset, 10) | offset) & high_bits;
}

// The high bits of the eight bytes of `m` (a byte mask as above) as the low
// eight bits, byte k's in bit k. The multiplier's terms land on distinct
// bits, so nothing carries.
constexpr std::uint64_t gather_bytes(Word m) noexcept {
  return ((m >> 7) * 0x0102040810204080u) >> 56;
}

// The number that the eight bytes of `w` spell, its first byte the most
// significant digit; each byte is an ASCII digit or 0 (a leading zero).
constexpr std::uint32_t eight_digits(Word w) noexcept {
  return eight_digit_number(w & every_byte(0x0F));
}

// eight_digits for four bytes, in 32-bit arithmetic.
constexpr std::uint32_t four_digits(std::uint32_t w) noexcept {
  w = ((w & 0x0F0F0F0Fu) * (10 * 0x100 + 1)) >> 8;
  return ((w & 0x00FF00FFu) * (100 * 0x10000 + 1)) >> 16;
}

// The eight bytes of the text that end right before `end`, the first in
// the low bits. The walk starts 16 bytes into the text, and a token ends at
// its comma or NUL, so the one or two of these loads a token takes stay
// inside the text.
inline Word bytes_before(const unsigned char* end) noexcept { return load_le64(end - 8); }

// The top `n` bytes (0..8) of a word, from a table: one load, where a shift
// by a variable count costs several instructions on some CPUs.
constexpr Word top_byte_masks[9] = {0,
                                    0xFF00000000000000u,
                                    0xFFFF000000000000u,
                                    0xFFFFFF0000000000u,
                                    0xFFFFFFFF00000000u,
                                    0xFFFFFFFFFF000000u,
                                    0xFFFFFFFFFFFF0000u,
                                    0xFFFFFFFFFFFFFF00u,
                                    0xFFFFFFFFFFFFFFFFu};

inline Word top_bytes(Word w, unsigned n) noexcept { return w & top_byte_masks[n]; }

// How many bytes of a word are digits, counted back from its last, given
// its digit_bytes mask.
inline unsigned trailing_digits(Word digits) noexcept {
  return static_cast<unsigned>(std::countl_zero(~digits & high_bits)) / 8;
}

// The value of a token of digits alone, from `field` up to `end`: the bytes
// before the token are cleared from its words and read as leading zeros.
inline std::int32_t digits_value(unsigned char* field, const unsigned char* end) noexcept {
  // Compared whole, and narrowed only once at most 16: a token may be
  // longer than 4 GiB.
  if (end - field > 16) return parse_token_bytewise(field).value;
  const auto length = static_cast<unsigned>(end - field);
  if (length == 1) return *field - '0';
  const Word last = bytes_before(end);
  if (length <= 4) {
    return static_cast<std::int32_t>(
        four_digits(static_cast<std::uint32_t>(top_bytes(last, length) >> 32)));
  }
  if (length <= 8) return static_cast<std::int32_t>(eight_digits(top_bytes(last, length)));
  std::uint64_t magnitude =
      std::uint64_t{eight_digits(top_bytes(bytes_before(end - 8), length - 8))} * 100000000u +
      eight_digits(last);
  if (magnitude > 2147483647u) magnitude = 2147483647u;
  return static_cast<std::int32_t>(magnitude);
}

// The value of the token from `field` up to `end` (its comma or NUL). After
// any white space and one sign, a digit run of up to 16 bytes that goes on
// to the end converts from the words that end there; any other token goes
// byte by byte.
inline std::int32_t token_value(unsigned char* field, const unsigned char* end) noexcept {
  if (end - field == 1 && is_digit(*field)) return *field - '0';
  const unsigned char* p = field;
  while (is_space(*p)) ++p;  // stops at the comma or NUL at the latest
  const unsigned char first = *p;
  const bool negative = first == '-';
  p += first == '-' || first == '+';
  // Compared whole, and narrowed only once at most 16: a token may be
  // longer than 4 GiB.
  if (end - p > 16) return parse_token_bytewise(field).value;
  const auto digits = static_cast<unsigned>(end - p);
  if (digits - 1 < 8) {
    const Word last = bytes_before(end);
    if (trailing_digits(digit_bytes(last)) >= digits) {
      return signed_value(eight_digits(top_bytes(last, digits)), negative);
    }
  } else if (digits - 9 < 8) {
    const Word last = bytes_before(end);
    const Word before = bytes_before(end - 8);
    if ((digit_bytes(last) & high_bits) == high_bits &&
        trailing_digits(digit_bytes(before)) + 8 >= digits) {
      std::uint64_t magnitude =
          std::uint64_t{eight_digits(top_bytes(before, digits - 8))} * 100000000u +
          eight_digits(last);
      const std::uint64_t limit = 2147483647u + std::uint64_t{negative};
      if (magnitude > limit) magnitude = limit;
      return signed_value(static_cast<std::uint32_t>(magnitude), negative);
    }
  }
  return parse_token_bytewise(field).value;
}

inline constexpr std::uintptr_t block_size = 64;

struct BlockMasks {
  std::uint64_t commas;  // bit i: block[i] is ','
  std::uint64_t nuls;    // bit i: block[i] is the text's NUL; at most one bit
  bool plain;            // every byte from `lead` on is a digit or a comma (so no NUL)
};

// The masks of the aligned block, from byte `lead` on: the bytes before it
// were passed already, and may hold NULs written over commas. Loading stops
// at the word holding the NUL; the bytes after the NUL are cut from that
// word's mask by the NUL's position alone, before anything depends on them.
inline BlockMasks classify(const unsigned char* block, unsigned lead) noexcept {
  // The passed bytes of the first word count as neither NUL nor comma.
  Word passed = (Word{1} << (8 * (lead % 8))) - 1;
  Word digits_or_commas = high_bits;
  std::uint64_t commas = 0;
  for (unsigned i = lead / 8; i < 8; ++i) {
    const Word w = load_word(block + 8 * i);
    if (has_zero_byte(w | passed)) {
      const auto at = static_cast<unsigned>(std::countr_zero(zero_bytes(w | passed))) / 8;
      const Word before_nul = (Word{1} << (8 * at)) - 1;
      commas |= gather_bytes(bytes_equal(w, ',') & before_nul & ~passed) << (8 * i);
      return {commas, std::uint64_t{1} << (8 * i + at), false};
    }
    const Word word_commas = bytes_equal(w, ',') & ~passed;
    commas |= gather_bytes(word_commas) << (8 * i);
    digits_or_commas &= digit_bytes(w) | word_commas | (passed & high_bits);
    passed = 0;
  }
  return {commas, 0, digits_or_commas == high_bits};
}

// Writes NUL at block[i] for each bit i of `m`.
inline void write_nuls(unsigned char* block, std::uint64_t m) noexcept {
  while (m != 0) {
    block[std::countr_zero(m)] = '\0';
    m &= m - 1;
  }
}

}  // namespace

ScanResult scan_words_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                             std::uint32_t capacity, ScanResult so_far) noexcept {
  // A token's words are read back from its end, up to 16 bytes: the first
  // bytes of the text go one at a time, so that no load reaches before it.
  if (field - text < 16) {
    const Progress head = scan_fields_bytewise<true>(field, text + 16, store, capacity, so_far);
    if (head.rest == nullptr) return head.so_far;
    field = head.rest;
    so_far = head.so_far;
  }
  std::uint32_t filled = so_far.filled;
  std::uint32_t total = so_far.total;
  const auto lead =
      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(field) & (block_size - 1));
  unsigned char* block = field - lead;
  BlockMasks masks = classify(block, lead);
  // A block's NULs are written only after the next block's tokens are read:
  // a token's words reach back into the block before, and loading bytes
  // that stores have just written stalls until those stores retire.
  unsigned char* pending_block = block;
  std::uint64_t pending = 0;
  for (;;) {
    std::uint64_t commas = masks.commas;  // none after the NUL
    unsigned char* const nul = masks.nuls != 0 ? block + std::countr_zero(masks.nuls) : nullptr;
    std::uint64_t cut = 0;  // commas of this block that end a token
    while (commas != 0) {
      const auto i = static_cast<unsigned>(std::countr_zero(commas));
      commas &= commas - 1;
      unsigned char* const comma = block + i;
      if (comma != field) {
        const std::int32_t value =
            masks.plain && field >= block ? digits_value(field, comma) : token_value(field, comma);
        store[filled++] = value;
        total += static_cast<std::uint32_t>(value);
        cut |= std::uint64_t{1} << i;
        if (filled == capacity) {
          write_nuls(pending_block, pending);
          write_nuls(block, cut);
          return {filled, total};
        }
      }
      field = comma + 1;
    }
    if (nul != nullptr) {
      if (nul != field) {
        const std::int32_t value = token_value(field, nul);
        store[filled++] = value;
        total += static_cast<std::uint32_t>(value);
      }
      write_nuls(pending_block, pending);
      write_nuls(block, cut);
      return {filled, total};
    }
    write_nuls(pending_block, pending);
    pending_block = block;
    pending = cut;
    block += block_size;
    masks = classify(block, 0);
  }
}

}  // namespace karvelint::detail
