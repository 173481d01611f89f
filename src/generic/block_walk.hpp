// The walk shared by the vector scanners: the text as aligned blocks of 64
// bytes (32 where a policy says so), each turned into bit masks of its
// commas and NULs, whose bits are taken in order with count-trailing-zeros.
#ifndef KARVELINT_GENERIC_BLOCK_WALK_HPP
#define KARVELINT_GENERIC_BLOCK_WALK_HPP

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "generic/scan_head.hpp"
#include "scan.hpp"
#include "vector/token_window.hpp"

namespace karvelint::detail {
namespace {  // see token_value.hpp: one copy per instruction set

// The bytes of a block whose masks are `Mask` words: a bit a byte.
template <class Mask>
inline constexpr unsigned mask_bytes = std::numeric_limits<Mask>::digits;

// The mask word of a policy that names none, and its block size.
using DefaultBlockMask = std::uint64_t;
inline constexpr std::uintptr_t block_size = mask_bytes<DefaultBlockMask>;

// Bit i of each: byte i of the block is that.
template <class Mask>
struct BlockMasksOf {
  Mask commas;  // bit i: block[i] is ','
  Mask nuls;    // bit i: block[i] is NUL
};
using BlockMasks = BlockMasksOf<DefaultBlockMask>;

// Writes NUL at block[i] for each bit i of `m`, one byte at a time.
template <class Mask>
inline void write_nuls_bytewise(unsigned char* block, Mask m) noexcept {
  while (m != 0) {
    block[count_trailing_zeros(m)] = 0;
    m &= m - 1;
  }
}

// `Blocks` may name its mask word, `Blocks::Mask` (std::uint32_t or
// std::uint64_t), whose bits are its block's bytes: 32-byte blocks keep
// each mask in one register where registers have 32 bits. Without it the
// blocks are 64 bytes, with 64-bit masks.
template <class Blocks>
struct BlockMaskOf {
  using type = DefaultBlockMask;
};
template <class Blocks>
requires requires { typename Blocks::Mask; }
struct BlockMaskOf<Blocks> {
  using type = typename Blocks::Mask;
};
template <class Blocks>
using BlockMask = typename BlockMaskOf<Blocks>::type;
template <class Blocks>
inline constexpr std::uintptr_t block_bytes = mask_bytes<BlockMask<Blocks>>;

// With `Mask` its mask word, `Blocks` provides
//   static BlockMasksOf<Mask> classify(const unsigned char* block, unsigned lead);
//     masks of the aligned block, bits below `lead` (bytes the walk has
//     passed already) cleared. It may stop loading at the part of the block holding the
//     first NUL: bits after that NUL are then clear or meaningless.
//   static void write_nuls(unsigned char* block, Mask m);
//   static std::int32_t token_value(const unsigned char* text,
//                                   const unsigned char* start, const unsigned char* end);
//     the value of the token [start, end) of the text at `text`;
// and may provide
//   static BlockRunOf<Mask> convert_block(const unsigned char* block, Mask commas,
//                                         const unsigned char* field, std::int32_t* slots,
//                                         std::uint32_t room);
//     converts, in order, the tokens ending at the commas of `commas` (a
//     block at least window_text_before bytes into the text, without NUL;
//     `slots` has `room` slots, more than the block has commas) for as long
//     as it can, and says how many it did. It may write slots past those
//     tokens, within `room`. Empty fields before the last comma it did are
//     done with them.
template <class Mask>
struct BlockRunOf {
  Mask cut;              // the commas ending the tokens it converted, the lowest ones
  std::uint32_t tokens;  // how many
  std::uint32_t total;   // their sum
};
using BlockRun = BlockRunOf<DefaultBlockMask>;

// Where the tokens of a block that a plain-token converter takes begin:
// `field_at`, the field's offset from the block (below the block size, and
// below 0, far below after a long token, when the first token began in a
// block before); `field_bit`, its bit when it begins in the block, else 0;
// `starts`, the bits of the bytes where the block's tokens begin; and
// `before_field`, those of the bytes before the field. `fits` is false when
// the first token began more than 16 bytes before the block, or when a
// comma ends an empty field (right after another, or where the field
// begins): plain-token converters take neither.
template <class Mask>
struct PlainStarts {
  bool fits;
  std::ptrdiff_t field_at;
  Mask field_bit;
  Mask starts;
  Mask before_field;
};
template <class Mask>
[[gnu::always_inline]] inline PlainStarts<Mask> plain_starts(const unsigned char* block,
                                                             Mask commas,
                                                             const unsigned char* field) noexcept {
  // Compared whole, since a long token puts the field far before the
  // block; narrowed only once it is known to lie in -16 .. size - 1.
  const std::ptrdiff_t field_at = field - block;
  KARVELINT_ASSERT(field_at < std::ptrdiff_t{mask_bytes<Mask>});
  if (field_at < -16) return {false, field_at, 0, 0, 0};
  const Mask field_bit = field_at >= 0 ? Mask{1} << field_at : 0;
  const Mask starts = (commas << 1) | field_bit;
  const Mask before_field = field_at >= 0 ? field_bit - 1 : 0;
  return {(commas & starts) == 0, field_at, field_bit, starts, before_field};
}

// A policy may also name `Blocks::Carry`, what its converter learns of one
// block for the next: the walk keeps one, value-initialised, and passes it
// to every convert_block call after the other arguments. The converter
// itself tells whether what it holds is about the block it is given.
template <class Blocks>
concept HasBlockCarry = requires {
  typename Blocks::Carry;
};
template <class Blocks>
struct BlockCarryOf {
  struct type {};
};
template <HasBlockCarry Blocks>
struct BlockCarryOf<Blocks> {
  using type = typename Blocks::Carry;
};

template <class Blocks>
concept HasBlockConverter = requires(const unsigned char* b, BlockMask<Blocks> m, std::int32_t* s) {
  { Blocks::convert_block(b, m, b, s, 0u) } -> std::same_as<BlockRunOf<BlockMask<Blocks>>>;
}
|| requires(const unsigned char* b, BlockMask<Blocks> m, std::int32_t* s,
            typename BlockCarryOf<Blocks>::type& carry) {
  requires HasBlockCarry<Blocks>;
  { Blocks::convert_block(b, m, b, s, 0u, carry) } -> std::same_as<BlockRunOf<BlockMask<Blocks>>>;
};

template <class Blocks>
using WalkCarry = typename BlockCarryOf<Blocks>::type;

// A policy may also provide
//   static void write_passed_nuls(unsigned char* block, Mask m);
// for the NULs of a block that the walk has passed: one wholly inside the
// text, without its NUL, which it may thus rewrite whole.
template <class Blocks>
[[gnu::always_inline]] inline void write_passed_nuls(unsigned char* block,
                                                     BlockMask<Blocks> m) noexcept {
  if constexpr (requires { Blocks::write_passed_nuls(block, m); }) {
    Blocks::write_passed_nuls(block, m);
  } else {
    Blocks::write_nuls(block, m);
  }
}

// Goes on from `field`, a byte after the text's first block boundary that
// no token before it reaches (the head, scan_head.hpp, leaves one); `so_far`
// is what was stored before it. After `budget` blocks, at the end of the
// first block that the current field does not begin before, it writes its
// NULs and hands back where the call goes on; whatever goes on from there
// re-reads the block the field begins in (which has no comma after the
// field) and may look back before it as a token's window does.
// `carry`: the policy's carry (or a stand-in), which a caller that walks
// the text in stretches keeps from one walk to the next.
template <class Blocks>
Progress walk_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                     std::uint32_t capacity, ScanResult so_far, std::size_t budget,
                     [[maybe_unused]] WalkCarry<Blocks>& carry) noexcept {
  using Mask = BlockMask<Blocks>;
  constexpr std::uintptr_t size = block_bytes<Blocks>;
  const unsigned char* const begin = text;
  const auto lead = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(field) & (size - 1));
  unsigned char* block = field - lead;
  BlockMasksOf<Mask> masks = Blocks::classify(block, lead);
  std::uint32_t filled = so_far.filled;
  std::uint32_t total = so_far.total;
  // `field`: where the field now being read begins.
  // A block's NULs are written only after the next block's tokens are read:
  // a token's window reaches back into the block before, and loading bytes
  // that stores have just written stalls until those stores retire.
  unsigned char* pending_block = block;
  Mask pending = 0;

  for (;;) {
    Mask commas = masks.commas;
    // Bits after the first NUL come from bytes outside the text, which
    // memory checkers see as undefined: the mask that clears them is built
    // from the NUL's position alone, so no branch depends on those bytes.
    unsigned char* nul = nullptr;
    if (masks.nuls != 0) {
      const unsigned at = count_trailing_zeros(masks.nuls);
      nul = block + at;
      commas &= (Mask{1} << at) - 1;
    }
    Mask cut = 0;  // commas of this block that end a token
    if constexpr (HasBlockConverter<Blocks>) {
      // Only a block that the call reads whole anyway: it holds no NUL, and
      // the call stores a token after it, so it cannot stop inside it.
      // (More slots left than the block has bytes needs no count, which is
      // slow without -mpopcnt.)
      if (nul == nullptr && block - begin >= window_text_before && commas != 0 &&
          (capacity - filled > size || count_ones(commas) < capacity - filled)) {
        BlockRunOf<Mask> run;
        if constexpr (HasBlockCarry<Blocks>) {
          run =
              Blocks::convert_block(block, commas, field, store + filled, capacity - filled, carry);
        } else {
          run = Blocks::convert_block(block, commas, field, store + filled, capacity - filled);
        }
        if (run.tokens != 0) {
          filled += run.tokens;
          total += run.total;
          cut = run.cut;
          // Empty fields among them are done too.
          const unsigned last = highest_bit(run.cut);
          commas &= ~Mask{0} << last << 1;
          field = block + last + 1;
        }
      }
    }
    while (commas != 0) {
      const unsigned i = count_trailing_zeros(commas);
      commas &= commas - 1;
      unsigned char* comma = block + i;
      if (comma != field) {
        const std::int32_t value = Blocks::token_value(begin, field, comma);
        store[filled++] = value;
        total += static_cast<std::uint32_t>(value);
        cut |= Mask{1} << i;
        if (filled == capacity) {
          Blocks::write_nuls(pending_block, pending);
          Blocks::write_nuls(block, cut);
          return {{filled, total}, nullptr};
        }
      }
      field = comma + 1;
    }
    if (nul != nullptr) {
      if (nul != field) {
        const std::int32_t value = Blocks::token_value(begin, field, nul);
        store[filled++] = value;
        total += static_cast<std::uint32_t>(value);
      }
      Blocks::write_nuls(pending_block, pending);
      Blocks::write_nuls(block, cut);
      return {{filled, total}, nullptr};
    }
    if (budget > 1) {
      --budget;
    } else if (field >= block) {
      Blocks::write_nuls(pending_block, pending);
      Blocks::write_nuls(block, cut);
      return {{filled, total}, field};
    }
    write_passed_nuls<Blocks>(pending_block, pending);
    pending_block = block;
    pending = cut;
    block += size;
    masks = Blocks::classify(block, 0);
  }
}

// The same, with a carry of its own.
template <class Blocks>
Progress walk_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                     std::uint32_t capacity, ScanResult so_far, std::size_t budget) noexcept {
  WalkCarry<Blocks> carry{};
  return walk_blocks<Blocks>(text, field, store, capacity, so_far, budget, carry);
}

// The byte loop for one stretch of scan_many_blocks, out of line: inlined
// beside the walk it gets the walk's register allocation, and is slower
// than on its own.
// Aligned to a cache line, so that where the linker happens to place it
// does not decide its speed: placed as it fell, the same loop ran a fifth
// to a quarter slower in the SSE2 scanner than in the bytewise one.
[[gnu::noinline, gnu::aligned(64), maybe_unused]] Progress scan_byte_stretch(
    unsigned char* p, const unsigned char* limit, std::int32_t* store, std::uint32_t capacity,
    ScanResult so_far) noexcept {
  return scan_fields_bytewise<true>(p, limit, store, capacity, so_far);
}

// A policy may name `Blocks::TokenRuns`, whose
//   static Progress take(unsigned char* field, std::int32_t* store,
//                        std::uint32_t capacity, ScanResult so_far);
// goes on from `field` as scan_byte_stretch does, for as long as the text
// there is of a form it takes many tokens at a time (and may stop at once).
// The walk calls it before each stretch of the byte loop.
template <class Blocks>
concept HasTokenRuns = requires {
  typename Blocks::TokenRuns;
};

// The walk of `Blocks`: its own `Blocks::walk`, of walk_blocks' contract,
// where it has one, else walk_blocks with `carry`. An own walk keeps no
// carry across calls: it starts each of its block walks with a fresh one,
// which is always sound (the converter then finds nothing carried).
template <class Blocks>
concept HasOwnWalk = requires(const unsigned char* t, unsigned char* f, std::int32_t* s) {
  { Blocks::walk(t, f, s, 0u, ScanResult{}, std::size_t{0}) } -> std::same_as<Progress>;
};
template <class Blocks>
[[gnu::always_inline]] inline Progress walk_of(const unsigned char* text, unsigned char* field,
                                               std::int32_t* store, std::uint32_t capacity,
                                               ScanResult so_far, std::size_t budget,
                                               [[maybe_unused]] WalkCarry<Blocks>& carry) noexcept {
  if constexpr (HasOwnWalk<Blocks>) {
    return Blocks::walk(text, field, store, capacity, so_far, budget);
  } else {
    return walk_blocks<Blocks>(text, field, store, capacity, so_far, budget, carry);
  }
}

// The rest of the call, block by block, but byte by byte where the tokens
// are so short that the byte loop costs less: a block of tokens of a byte
// or two has as many tokens as bytes, and with only 16-byte vectors the
// masks plus a conversion per token cost more than the byte loop there.
// `Blocks::dense_tokens`, if not 0, is that density in tokens per 64 bytes
// (a property of the text, whatever the block size): the walk goes in
// stretches of `look` bytes of blocks, and a stretch that held more hands
// the text to the byte loop for stretches of `bytes` bytes, for as long as
// those stay as dense.
template <class Blocks>
ScanResult scan_many_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                            std::uint32_t capacity, ScanResult so_far) noexcept {
  constexpr std::size_t look = 1024;
  constexpr std::uint32_t dense = Blocks::dense_tokens;
  constexpr std::size_t per = 64;  // the bytes `dense` counts its tokens in
  constexpr std::size_t bytes = 4096;
  WalkCarry<Blocks> carry{};
  if constexpr (dense == 0) {
    return walk_of<Blocks>(text, field, store, capacity, so_far, SIZE_MAX, carry).so_far;
  }
  for (;;) {
    const std::uint32_t before_walk = so_far.filled;
    const Progress walk =
        walk_of<Blocks>(text, field, store, capacity, so_far, look / block_bytes<Blocks>, carry);
    if (walk.rest == nullptr) return walk.so_far;
    so_far = walk.so_far;
    field = walk.rest;
    if (so_far.filled - before_walk <= dense * (look / per)) continue;
    for (;;) {
      if constexpr (HasTokenRuns<Blocks>) {
        const Progress runs = Blocks::TokenRuns::take(field, store, capacity, so_far);
        if (runs.rest == nullptr) return runs.so_far;
        so_far = runs.so_far;
        field = runs.rest;
      }
      const std::uint32_t before_bytes = so_far.filled;
      const Progress head = scan_byte_stretch(field, field + bytes, store, capacity, so_far);
      if (head.rest == nullptr) return head.so_far;
      so_far = head.so_far;
      field = head.rest;
      if (so_far.filled - before_bytes <= dense * (bytes / per)) break;
    }
  }
}

}  // namespace
}  // namespace karvelint::detail

#endif
