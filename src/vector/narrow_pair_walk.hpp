// The AVX2 walk in 32-bit mode: steps of two 32-byte blocks, each with its
// own 32-bit masks, for runs of plain tokens. A 32-byte block holds about
// three 32-bit numbers, too few for the four-token step, and the block
// walk's work per block (masks, the plain test, the converter's set-up)
// then costs more than the conversions; 64 bytes a step hold about six,
// with the sum kept in a vector over the steps. A step of one to four
// tokens ending in each half (32-bit numbers, nearly every step) is
// converted whole, eight lanes at once, and a run of such steps goes on in
// a loop of its own; other steps of plain tokens four at a time, the
// rounds going on over the steps, and a step of unsigned tokens of up to
// four digits takes them all at once, which beats the byte loop on such
// dense text; one of more than 14 such tokens goes to the policy's dense
// runs (`TokenRuns`), faster where the text is of their form. A step that
// is not a run of plain tokens and of which the plain conversion took
// nothing is taken, with the steps after it, as general steps: tokens of
// any form, each step's found from its byte classes
// (general_step_marks.hpp) and converted eight lanes at once, up to a
// step of more than eight tokens or with a NUL, or back to the plain
// steps after two plain ones in a row. A step that took some
// plain tokens, or that the general steps do not take, goes to the block
// walk for a few blocks. The steps go on after them.
#ifndef KARVELINT_VECTOR_NARROW_PAIR_WALK_HPP
#define KARVELINT_VECTOR_NARROW_PAIR_WALK_HPP

#include <cstddef>
#include <cstdint>

#if defined(__AVX2__)
#  include <immintrin.h>
#endif

#include "generic/bit_ops.hpp"
#include "generic/block_walk.hpp"
#include "vector/byte_classes.hpp"
#include "vector/general_step_marks.hpp"
#include "vector/plain_block.hpp"
#include "vector/plain_eights.hpp"
#include "vector/token_window.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

#if defined(__AVX2__)
// The block walk for a few blocks, out of line, so that its register use
// is not the step loop's. Flattened: the walk inlined, its carry is this
// function's own local rather than its caller's, reached through a pointer
// (mixed text about 1% faster, -m32).
template <class Blocks>
[[gnu::noinline, gnu::flatten]] Progress walk_some_blocks(const unsigned char* text,
                                                          unsigned char* field, std::int32_t* store,
                                                          std::uint32_t capacity, ScanResult so_far,
                                                          std::size_t blocks) noexcept {
  return walk_blocks<Blocks>(text, field, store, capacity, so_far, blocks);
}

// `Blocks`, the 32-byte block policy (Mask std::uint32_t), with a walk of
// the same contract as walk_blocks (block_walk.hpp), which scan_many_blocks
// takes instead of it.
template <class Blocks>
struct NarrowPairWalk : Blocks {
  static_assert(block_bytes<Blocks> == 32);
  // The blocks the block walk takes after a step that was not plain:
  // `retry_blocks_least` where that step ended a run of plain steps, and
  // twice as many as the time before where the try found none, up to
  // `retry_blocks_most` (16 KiB). The block walk converts every block with
  // the general converter (scan_avx2.cpp), slower than the steps on plain
  // text, so a stretch of plain tokens between other ones is best found
  // soon; on mixed text, where tries seldom find one, each costs a step's
  // masks and a new block walk, so they grow rare. (A fixed 64 blocks, with
  // the plain converter tried in the block walk, ran mixed text 8-10% and
  // int32 text with one token of white space and a digit every 64 tokens
  // 21-26% slower on -m32 Linux. Text of 0..999 with such a token every 64
  // tokens, 8 blocks apart, ran 5% faster; starting at 4 blocks it ran 10%
  // slower, its short tokens, which the plain converter takes many at a
  // time, going through the general converter's rounds of two instead.)
  static constexpr std::size_t retry_blocks_least = 2;
  static constexpr std::size_t retry_blocks_most = 512;
  // Text of more unsigned tokens a step than this goes to the policy's
  // token runs (block_walk.hpp), which take it faster where it is of their
  // form (signed text is never tried: the runs take no signs); a try that
  // takes fewer than `runs_enough_tokens` (a byte loop up to the runs'
  // first boundary takes a few of any form) is not repeated for
  // `runs_retry_steps`, twice that after two such tries in a row, and so on
  // up to `runs_retry_most`: dense text of four-digit tokens, which the
  // runs do not take, then costs a try every 64 KiB (with a try every
  // 2 KiB, 0..1999 ran 9% slower).
  // The general steps hand the walk back to the plain steps after this
  // many plain steps in a row (general_step_marks.hpp tells them): after
  // one, mixed text ran 2% slower in the DLL, its lone plain steps each
  // costing a hand-back and a new start; after four, int32 text with a
  // token of another form every 64 tokens 13-18% slower than before the
  // general steps, after two 2-6%.
  static constexpr unsigned general_plain_steps_most = 2;
  static constexpr unsigned dense_step_tokens = 14;
  static constexpr unsigned runs_enough_tokens = 64;
  static constexpr unsigned runs_retry_steps = 32;
  static constexpr unsigned runs_retry_most = 1024;

  // The masks of one 32-byte half of a step that holds no NUL.
  struct Half {
    std::uint32_t commas;
    std::uint32_t digits;
    std::uint32_t signs;
    std::uint32_t minus;
  };

  // Tokens a step took but has not converted yet: the rounds of four go
  // on over the step boundaries, so that a step of five or six tokens
  // costs about one and a half rounds rather than two half-empty ones.
  // Their slots are the last `count` that `filled` counts.
  struct Pending {
    const unsigned char* ends[4];
    std::size_t digits[4];
    unsigned negative;
    unsigned count;
  };

  static Progress walk(const unsigned char* text, unsigned char* field, std::int32_t* store,
                       std::uint32_t capacity, ScanResult so_far, std::size_t budget) noexcept {
    constexpr std::uintptr_t size = 32;
    std::uint32_t filled = so_far.filled;
    std::uint32_t total = so_far.total;
    std::size_t blocks = 0;
    // First the field's own block, which may hold commas after the field;
    // after a step it did not take whole, the blocks up to that step's end.
    std::size_t fallback = 1;
    std::size_t retry = retry_blocks_least;
    bool dense = false;
    RunsWait runs_wait{0, runs_retry_steps};
    for (;;) {
      if (dense) {
        const Progress runs = take_runs(field, store, capacity, {filled, total}, runs_wait);
        if (runs.rest == nullptr) return runs;
        filled = runs.so_far.filled;
        total = runs.so_far.total;
        field = runs.rest;
        dense = false;
      }
      const Progress some =
          walk_some_blocks<Blocks>(text, field, store, capacity, {filled, total}, fallback);
      if (some.rest == nullptr) return some;
      filled = some.so_far.filled;
      total = some.so_far.total;
      field = some.rest;
      blocks += fallback;
      if (blocks >= budget) return {{filled, total}, field};

      // From here on `field`'s block has no comma after it. Each step
      // starts at the first block boundary at or after the field.
      __m128i sums = _mm_setzero_si128();
      Pending pending{};
      bool tail_checked = false;  // the field's bytes before the step are plain
                                  // (and a step was taken whole since the walk)
      // The step whose NULs are still to write, and its halves' cut masks
      // (apart from `pending`, the tokens whose round is still to convert).
      unsigned char* nul_step = nullptr;
      std::uint32_t nul_low = 0;
      std::uint32_t nul_high = 0;
      for (;;) {
        unsigned char* const step = reinterpret_cast<unsigned char*>(
            (reinterpret_cast<std::uintptr_t>(field) + (size - 1)) & ~(size - 1));
        const StepRun run = convert_step(text, step, field, store + filled, capacity - filled,
                                         tail_checked, runs_wait.from, pending, sums);
        // NULs a step late, as the block walk writes them a block late.
        if (nul_step != nullptr) {
          write_step_nuls(nul_step, nul_low, nul_high);
        }
        nul_step = step;
        nul_low = run.cut_low;
        nul_high = run.cut_high;
        filled += run.tokens;
        field = run.field;
        if (!run.whole) {
          flush(pending, store + filled, sums);
          if (run.dense) {
            fallback = 1;
            dense = true;
            break;
          }
          // Not where the step's commas are more than the eight tokens the
          // general steps take: they would refuse it after its masks
          // (0..999 text with a token of another form every 64 tokens ran
          // 7-8% slower than before the general steps, 2-7% with this).
          if (run.tokens == 0 && run.commas <= 8) {
            const GeneralRun general = convert_general_steps(
                text, step, field, store + filled, capacity - filled, (budget - blocks) / 2, sums);
            if (general.steps != 0) {
              filled += general.tokens;
              field = general.field;
              blocks += 2 * general.steps;
              nul_step = nullptr;
              if (blocks >= budget) {
                total += lane_sum(sums);
                return {{filled, total}, field};
              }
              if (general.plain_next) {
                // The plain steps from the field on, its bytes before
                // their first step still to test.
                tail_checked = false;
                continue;
              }
              const unsigned char* const stop = step + 64 * general.steps;
              const auto reach =
                  static_cast<std::size_t>(stop + 2 * size - field_block(field)) / size;
              const std::size_t rest = budget - blocks;
              retry = retry_blocks_least;
              fallback = rest > reach ? reach : rest;
              if (fallback < retry) fallback = retry < rest ? retry : rest;
              break;
            }
          }
          // The block walk from the field's block at least to the step's
          // end (the step begins at most one block after that block), and
          // on for a while: where one step is not plain, the next ones
          // mostly are not either, and trying each costs its masks and a
          // call.
          const auto cover = static_cast<std::size_t>(step + 2 * size - field_block(field)) / size;
          const std::size_t left = budget - blocks;
          if (tail_checked) {
            retry = retry_blocks_least;
          } else if (retry < retry_blocks_most) {
            retry *= 2;
          }
          fallback = left > retry ? retry : left;
          if (fallback < cover) fallback = cover;
          break;
        }
        tail_checked = true;
        blocks += 2;
        if (nul_low == every_comma && blocks < budget) {
          const HalvesRun halves =
              convert_halves_steps(step + 2 * size, field, store + filled, capacity - filled,
                                   (budget - blocks) / 2, sums);
          if (halves.last != nullptr) {
            nul_step = halves.last;
            filled += halves.tokens;
            field = halves.field;
            blocks += 2 * halves.steps;
          }
        }
        if (blocks >= budget) {
          flush(pending, store + filled, sums);
          write_step_nuls(nul_step, nul_low, nul_high);
          total += lane_sum(sums);
          return {{filled, total}, field};
        }
      }
      write_step_nuls(nul_step, nul_low, nul_high);
      total += lane_sum(sums);
    }
  }

 private:
  // When the runs are tried next: the address of the first step that may
  // hand its text to them, and how many steps the next try that takes too
  // little waits.
  struct RunsWait {
    std::uintptr_t from;
    std::size_t retry;
  };

  // The runs out of line, called once a dense stretch: inlined into the
  // walk, mixed text ran 3% slower on -m32 Linux.
  [[gnu::noinline]] static Progress take_runs(unsigned char* field, std::int32_t* store,
                                              std::uint32_t capacity, ScanResult so_far,
                                              RunsWait& wait) noexcept {
    const Progress runs = Blocks::TokenRuns::take(field, store, capacity, so_far);
    if (runs.rest != nullptr && runs.so_far.filled - so_far.filled < runs_enough_tokens) {
      wait.from = reinterpret_cast<std::uintptr_t>(runs.rest) + 64 * wait.retry;
      if (wait.retry < runs_retry_most) wait.retry *= 2;
    } else {
      wait.retry = runs_retry_steps;
    }
    return runs;
  }

  static const unsigned char* field_block(const unsigned char* field) noexcept {
    return field - (reinterpret_cast<std::uintptr_t>(field) & 31);
  }

  // The pending tokens' round, the missing ones as empty digit runs that
  // end where the first token ends (text lies before it). Its four slots
  // end at most three past `filled`, within the room a step asks for.
  [[gnu::always_inline]] static void flush(Pending& p, std::int32_t* filled_end,
                                           __m128i& sums) noexcept {
    if (p.count == 0) return;
    for (unsigned k = p.count; k < 4; ++k) {
      p.ends[k] = p.ends[0];
      p.digits[k] = 0;
    }
    const __m128i values = four_token_values(p.ends, p.digits, p.negative);
    _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(filled_end - p.count)), values);
    sums = _mm_add_epi32(sums, values);
    p.count = 0;
    p.negative = 0;
  }

  // A taken step's NULs: each half rewritten whole, its bytes at the bits
  // of its mask cleared (a step that took a token is text throughout, and
  // a call may store bytes back as they are). Compared with a store a
  // comma, in a loop whose length the text decides, 0..999 and one-digit
  // text ran 4-5% faster on -m32 Linux, 9-10% in the DLL.
  static void write_step_nuls(unsigned char* step, std::uint32_t low, std::uint32_t high) noexcept {
    // Byte i of a half: the bit of the mask's byte i / 8 that stands for it.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                            2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201u));
    const auto clear = [&](unsigned char* half, std::uint32_t m) noexcept {
      __m256i* const at = static_cast<__m256i*>(static_cast<void*>(half));
      const __m256i bits = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(m)), spread);
      const __m256i nul = _mm256_cmpeq_epi8(_mm256_and_si256(bits, bit), bit);
      _mm256_store_si256(at, _mm256_andnot_si256(nul, _mm256_load_si256(at)));
    };
    // Every comma of the step: found again by a compare, which needs no
    // mask and costs less than the mask's way back to bytes.
    if (low == every_comma) {
      clear_commas(step);
      clear_commas(step + 32);
      return;
    }
    // Without a cut the step may be one that ran past the text's end.
    if ((low | high) == 0) return;
    clear(step, low);
    clear(step + 32, high);
  }

  // The cut masks of a step that took every comma of its 64 bytes: no mask
  // of a step that took a token is all ones, which would be 32 commas in a
  // row, empty fields.
  static constexpr std::uint32_t every_comma = ~std::uint32_t{0};

  // What a step converted: the commas of its halves that end those tokens,
  // how many, where the field after them begins, and whether it took the
  // whole step (else the block walk goes on from `field`, or the token
  // runs where `dense`).
  struct StepRun {
    std::uint32_t cut_low;
    std::uint32_t cut_high;
    std::uint32_t tokens;
    unsigned char* field;
    bool whole;
    bool dense;
    // Where it took nothing, its bytes not plain: the step's commas.
    unsigned commas;
  };

  // The slots a step asks for: one a comma of its 64 bytes, and the up to
  // seven past them that whole-vector stores write, with one to spare.
  static constexpr std::uint32_t step_room = 64 + 8;
  // The fewest commas for which a step tries the converter of short
  // tokens: a step of tokens of four digits each holds 64 / 5.
  static constexpr unsigned short_step_tokens = 64 / 5;

  // The masks of the half at `p`, or false when it holds a NUL. Loads past
  // the text's end happen only in Blocks::classify, which stops at the
  // part holding the NUL; a half without one is text throughout.
  [[gnu::always_inline]] static bool half_masks(const unsigned char* p, Half& h) noexcept {
    const BlockMasksOf<std::uint32_t> m = Blocks::classify(p, 0);
    if (m.nuls != 0) return false;
    const auto c = byte_classes<32>(p);
    h = {m.commas, c.digits, c.signs, c.minus};
    return true;
  }

  // Whether a step's halves hold plain tokens only: digits, a sign only
  // where a token begins, no empty field (the field begins `field_at`
  // bytes from the step, -31 .. 0; its bytes before the step are not
  // tested here).
  [[gnu::always_inline]] static bool plain_halves(const Half& low, const Half& high,
                                                  std::ptrdiff_t field_at) noexcept {
    const std::uint32_t starts_low = (low.commas << 1) | (field_at == 0 ? 1u : 0u);
    const std::uint32_t starts_high = (high.commas << 1) | (low.commas >> 31);
    const std::uint32_t bad_low =
        ~(low.digits | low.commas | (low.signs & starts_low)) | (low.commas & starts_low);
    const std::uint32_t bad_high =
        ~(high.digits | high.commas | (high.signs & starts_high)) | (high.commas & starts_high);
    return (bad_low | bad_high) == 0;
  }

  // Lanes 0 .. 3 of a half's four: all ones for the first n, from row 4 - n.
  struct FirstLanes {
    alignas(16) std::int32_t lanes[8];
  };
  static constexpr FirstLanes first_lanes{{-1, -1, -1, -1, 0, 0, 0, 0}};

  // A step of one to four tokens ending in each half, all of them at once:
  // each half's in four lanes of their own, padded with what follows its
  // last comma, through the ladder of eight (plain_eights.hpp), with no
  // round carried over to the next step. Most steps of 32-bit numbers hold
  // two or three tokens a half. No round may be pending. False, converting
  // nothing, where a token (or the bytes after a half's last comma) is
  // longer than 16 bytes.
  [[gnu::always_inline]] static bool convert_halves(unsigned char* step, std::ptrdiff_t field_at,
                                                    const Half& low, const Half& high,
                                                    unsigned low_tokens, unsigned high_tokens,
                                                    const unsigned char* field, std::int32_t* slots,
                                                    __m128i& sums) noexcept {
    __m256i rows_min = _mm256_set1_epi8(-1);
    // Past a half's last comma the scan gives 32: the first such lane holds
    // what follows that comma, the others nothing (length -1); `before`,
    // where the token before ended, relative to `half`.
    const auto two = [&](const unsigned char* half, std::uint32_t& commas,
                         std::ptrdiff_t& before) noexcept {
      const auto end_a = static_cast<std::ptrdiff_t>(_tzcnt_u32(commas));
      commas = _blsr_u32(commas);
      const auto end_b = static_cast<std::ptrdiff_t>(_tzcnt_u32(commas));
      commas = _blsr_u32(commas);
      const std::ptrdiff_t length_a = end_a - before - 1;
      before = end_b;
      return two_plain_quads(half + end_a, half + end_b, length_a, end_b - end_a - 1, rows_min);
    };
    // Each half's second rung as soon as its pairs are there: with the four
    // pairs kept for eight_token_values, three of them went to the stack
    // (int32 text 3.5% slower on -m32 Linux and in the DLL).
    std::uint32_t commas = low.commas;
    std::ptrdiff_t before = field_at - 1;
    const __m256i q01 = two(step, commas, before);
    const __m256i low_octets = digit_octets(q01, two(step, commas, before));
    commas = high.commas;
    before = static_cast<std::ptrdiff_t>(highest_bit(low.commas)) - 32;
    const __m256i q45 = two(step + 32, commas, before);
    const __m256i high_octets = digit_octets(q45, two(step + 32, commas, before));
    if (!_mm256_testc_si256(rows_min, _mm256_set1_epi8(0x20))) return false;

    // Bit k: token k is negative, in order (the first from its own byte,
    // which may lie before the step), then the lanes' four a half.
    const std::uint32_t starts_low = low.commas << 1;
    const std::uint32_t starts_high = (high.commas << 1) | (low.commas >> 31);
    const std::uint32_t after_first =
        _pext_u32(low.minus, starts_low) |
        (_pext_u32(high.minus, starts_high) << count_ones(starts_low));
    const std::uint32_t negative = (after_first << 1) | static_cast<std::uint32_t>(*field == '-');
    const std::uint32_t lanes_negative = (negative & 15u) | ((negative >> low_tokens) & 15u) << 4;
    const __m256i values = eight_octet_values(low_octets, high_octets, lanes_negative);

    // The high half's four over the low half's padding.
    _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(slots)),
                     _mm256_castsi256_si128(values));
    _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(slots + low_tokens)),
                     _mm256_extracti128_si256(values, 1));
    const auto lanes = [](unsigned n) noexcept {
      return load16(
          static_cast<const unsigned char*>(static_cast<const void*>(first_lanes.lanes + 4 - n)));
    };
    const __m256i kept = _mm256_and_si256(
        values,
        _mm256_inserti128_si256(_mm256_castsi128_si256(lanes(low_tokens)), lanes(high_tokens), 1));
    sums = _mm_add_epi32(
        sums, _mm_add_epi32(_mm256_castsi256_si128(kept), _mm256_extracti128_si256(kept, 1)));
    return true;
  }

  // What convert_general_steps took: the field after its last token, the
  // tokens and the steps, and whether it stopped after plain steps.
  struct GeneralRun {
    unsigned char* field;
    std::uint32_t tokens;
    std::size_t steps;
    bool plain_next;
  };

  // Sixteen nines: the digits a lane converts for a token of more than
  // sixteen significant digits, whose value its sign's limit is.
  struct Nines {
    alignas(16) unsigned char bytes[16];
  };
  static constexpr Nines nines{
      {'9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9'}};

  // Steps of tokens of any form, up to `steps` of them from `step` on, the
  // field (its bytes before the step plain or not) beginning at most 32
  // bytes before it: each step's tokens from their marks
  // (general_step_marks.hpp), token k in lane k, each lane the token's
  // significant digits (at most sixteen, else sixteen nines). Stops before
  // a step with a NUL, without the room, or with more than eight tokens,
  // and after `general_plain_steps_most` plain steps in a row, which the
  // plain steps take faster; its NULs all written.
  [[gnu::noinline]] static GeneralRun convert_general_steps(
      const unsigned char* text, unsigned char* step, unsigned char* field, std::int32_t* slots,
      std::uint32_t room, std::size_t steps, __m128i& sums) noexcept {
    GeneralRun run{field, 0, 0, false};
    const std::ptrdiff_t field_at = field - step;
    // Every lane's load ends at or after the field and starts 16 bytes
    // before its end.
    if (field - text < window_text_before || field_at < -32 || steps == 0) return run;
    FieldCarry carry{};
    if (field_at == 0) {
      carry.field_start = true;
    } else {
      // The field's bytes before the step, the half's bytes before the
      // field left out: no comma follows the field there.
      const auto b = byte_classes<32>(step - 32);
      const std::uint32_t keep = ~std::uint32_t{0} << (32 + field_at);
      const auto wide = [keep](std::uint32_t m) noexcept {
        return static_cast<std::uint64_t>(m & keep) << 32;
      };
      const StepClasses c{
          0, wide(b.digits), wide(b.zeros), wide(b.spaces), wide(b.signs), wide(b.minus)};
      StepMarks m;
      step_marks(c, FieldCarry{}, std::uint64_t{1} << (64 + field_at), m, carry);
    }
    __m128i sum = sums;
    unsigned plain_steps = 0;
    unsigned char* pending = nullptr;
    std::uint32_t pending_low = 0;
    std::uint32_t pending_high = 0;
    for (; run.steps < steps; ++run.steps, step += 64) {
      if (room - run.tokens <= step_room) break;
      // The NULs first, as half_masks finds them: a half with none is
      // text throughout, whose classes may then be loaded whole.
      if (Blocks::classify(step, 0).nuls != 0 || Blocks::classify(step + 32, 0).nuls != 0) break;
      const auto low = byte_classes<32>(step);
      const auto high = byte_classes<32>(step + 32);
      const auto join = [](std::uint32_t l, std::uint32_t h) noexcept {
        return static_cast<std::uint64_t>(l) | static_cast<std::uint64_t>(h) << 32;
      };
      const StepClasses c{join(low.commas, high.commas), join(low.digits, high.digits),
                          join(low.zeros, high.zeros),   join(low.spaces, high.spaces),
                          join(low.signs, high.signs),   join(low.minus, high.minus)};
      StepMarks m;
      FieldCarry next;
      if (!step_marks(c, carry, 0, m, next)) break;
      carry = next;
      const unsigned tokens = m.tokens;
      // Past the step's tokens, empty lanes (their load the step's first
      // 16 bytes).
      // A fixed count: a loop to the eighth mispredicts its end.
      for (unsigned k = 0; k < 8; ++k) {
        m.first[tokens + k] = 16;
        m.end[tokens + k] = 16;
      }
      __m256i rows_min = _mm256_set1_epi8(-1);
      const auto two = [&](unsigned a) noexcept {
        const std::ptrdiff_t length_a = m.end[a] - m.first[a];
        const std::ptrdiff_t length_b = m.end[a + 1] - m.first[a + 1];
        const unsigned char* const end_a = length_a > 16 ? nines.bytes + 16 : step + m.end[a];
        const unsigned char* const end_b = length_b > 16 ? nines.bytes + 16 : step + m.end[a + 1];
        return two_plain_quads(end_a, end_b, length_a > 16 ? 16 : length_a,
                               length_b > 16 ? 16 : length_b, rows_min);
      };
      const __m256i q01 = two(0);
      const __m256i low_octets = digit_octets(q01, two(2));
      const __m256i q45 = two(4);
      const __m256i high_octets = digit_octets(q45, two(6));
      const __m256i values = eight_octet_values(low_octets, high_octets, m.negative & 0xFFu);
      // Eight slots whole: those past the tokens the next step overwrites.
      _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(slots + run.tokens)), values);
      const __m256i kept =
          _mm256_and_si256(values, _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(tokens)),
                                                      _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
      sum = _mm_add_epi32(
          sum, _mm_add_epi32(_mm256_castsi256_si128(kept), _mm256_extracti128_si256(kept, 1)));
      if (pending != nullptr) write_step_nuls(pending, pending_low, pending_high);
      pending = step;
      pending_low = static_cast<std::uint32_t>(m.cut);
      pending_high = static_cast<std::uint32_t>(m.cut >> 32);
      run.tokens += tokens;
      if (tokens != 0) run.field = step + highest_bit(m.cut) + 1;
      // Plain steps in a row: the plain steps take them faster. (Without
      // this, text of plain tokens with one of another form now and then
      // went on in general steps up to the budget: int32 text with one
      // such token every 512 tokens ran 1.6 times as long.) The last
      // step's last comma ends a token: the field after it has no comma
      // after it in its block, as the plain steps ask.
      plain_steps = m.plain && tokens != 0 ? plain_steps + 1 : 0;
      if (plain_steps == general_plain_steps_most) {
        run.plain_next = true;
        ++run.steps;
        break;
      }
    }
    if (pending != nullptr) write_step_nuls(pending, pending_low, pending_high);
    sums = sum;
    return run;
  }

  // The 32 aligned bytes at `half`, its commas made NULs (a half of a step
  // that took every comma).
  [[gnu::always_inline]] static void clear_commas(unsigned char* half) noexcept {
    __m256i* const at = static_cast<__m256i*>(static_cast<void*>(half));
    const __m256i bytes = _mm256_load_si256(at);
    _mm256_store_si256(at,
                       _mm256_andnot_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(',')), bytes));
  }

  // What convert_halves_steps took: the last step, whose NULs are still to
  // write (none: it took no step), the field after it, and the tokens and
  // steps.
  struct HalvesRun {
    unsigned char* last;
    unsigned char* field;
    std::uint32_t tokens;
    std::size_t steps;
  };

  // Steps that convert_halves takes, up to `steps` of them, from `step`
  // on, in a loop of their own after one it took (the step before `step`,
  // its NULs still to write): the text of 32-bit numbers, nearly every
  // step of it, with none of the other forms' tests and state in the
  // loop's registers. Each step's NULs are written after the next one's
  // loads. It stops before a step of any other form, which the walk's
  // step loop then takes as it would have.
  [[gnu::noinline]] static HalvesRun convert_halves_steps(unsigned char* step, unsigned char* field,
                                                          std::int32_t* slots, std::uint32_t room,
                                                          std::size_t steps,
                                                          __m128i& sums) noexcept {
    HalvesRun run{nullptr, field, 0, 0};
    __m128i sum = sums;
    for (; run.steps < steps; ++run.steps, step += 64) {
      if (room - run.tokens <= step_room) break;
      const std::ptrdiff_t field_at = run.field - step;
      if (field_at < -16) break;
      Half low;
      Half high;
      if (!half_masks(step, low) || !half_masks(step + 32, high)) break;
      // The field's bytes before the step were in the step before it.
      if (!plain_halves(low, high, field_at)) break;
      const unsigned low_tokens = count_ones(low.commas);
      const unsigned high_tokens = count_ones(high.commas);
      if (low_tokens - 1 >= 4 || high_tokens - 1 >= 4) break;
      if (!convert_halves(step, field_at, low, high, low_tokens, high_tokens, run.field,
                          slots + run.tokens, sum)) {
        break;
      }
      clear_commas(step - 64);
      clear_commas(step - 32);
      run.last = step;
      run.tokens += low_tokens + high_tokens;
      run.field = step + 32 + highest_bit(high.commas) + 1;
    }
    sums = sum;
    return run;
  }

  // Converts the plain tokens ending at the commas of the 64 bytes at
  // `step`, if these bytes and the field's bytes before them are all plain
  // (digits, a sign only where a token begins, no empty field, no NUL):
  // four tokens a round, the sums added to `sums`. Otherwise it converts
  // nothing, or stops before a token of more than sixteen digits. A step
  // at or after `runs_from` of more than `dense_step_tokens` unsigned
  // tokens it leaves to the token runs, converting nothing.
  [[gnu::always_inline]] static StepRun convert_step(const unsigned char* text, unsigned char* step,
                                                     unsigned char* field, std::int32_t* slots,
                                                     std::uint32_t room, bool tail_checked,
                                                     std::uintptr_t runs_from, Pending& pending,
                                                     __m128i& sums) noexcept {
    const StepRun none{0, 0, 0, field, false, false, 0};
    // The 16 bytes before the step are read below (the field's start and
    // every token's load), and every comma's slot must fit (step_room).
    if (step - text < window_text_before || room <= step_room) return none;
    const std::ptrdiff_t field_at = field - step;  // -31 .. 0
    if (field_at < -16) return none;
    Half low;
    Half high;
    if (!half_masks(step, low) || !half_masks(step + 32, high)) return none;
    if ((low.commas | high.commas) == 0) return none;
    if (!plain_halves(low, high, field_at)) {
      return {0, 0, 0, field, false, false, count_ones(low.commas) + count_ones(high.commas)};
    }
    if (field_at < 0 && !tail_checked) {
      const auto b = byte_classes<16>(step - 16);
      const auto at = static_cast<unsigned>(16 + field_at);  // 0 .. 15
      if (((~(b.digits | (b.signs & (1u << at))) & 0xFFFFu) >> at) != 0) return none;
    }

    // Unsigned numbers of up to four digits, as in lists of small numbers:
    // the number ending before each byte, for all of them at once, each
    // comma taking its own. Tried only where the commas are that many.
    // The test of the runs is here, where int32 text and signed text never
    // come: as a test of each step in the step loop, it cost int32 text
    // 4-8% on -m32 Linux, and signed short tokens 2.5-5%, by the loop's
    // registers alone.
    const unsigned low_tokens = count_ones(low.commas);
    const unsigned tokens = low_tokens + count_ones(high.commas);
    if (tokens >= short_step_tokens && (low.signs | high.signs) == 0 &&
        (field_at == 0 || (*field != '-' && *field != '+'))) {
      if (tokens > dense_step_tokens && reinterpret_cast<std::uintptr_t>(step) >= runs_from) {
        return {0, 0, 0, field, false, true, 0};
      }
      alignas(16) std::uint16_t values[64];
      const std::uint32_t long_low = short_values32(step, values).too_long;
      const std::uint32_t long_high = short_values32(step + 32, values + 32).too_long;
      if (((long_low & low.commas) | (long_high & high.commas)) == 0) {
        flush(pending, slots, sums);
        // The sums stay in lanes, added up once after the steps.
        sums = _mm_add_epi32(sums, store_at_commas_lanes(values, low.commas, slots));
        sums = _mm_add_epi32(sums,
                             store_at_commas_lanes(values + 32, high.commas, slots + low_tokens));
        unsigned char* const after = high.commas != 0 ? step + 32 + highest_bit(high.commas) + 1
                                                      : step + highest_bit(low.commas) + 1;
        return {low.commas, high.commas, tokens, after, true, false, 0};
      }
    }

    if (low_tokens - 1 < 4 && tokens - low_tokens - 1 < 4) {
      // The pending round first: convert_halves fails seldom, and the token
      // loop below then starts a round of its own.
      flush(pending, slots, sums);
      if (convert_halves(step, field_at, low, high, low_tokens, tokens - low_tokens, field, slots,
                         sums)) {
        return {every_comma, every_comma, tokens, step + 32 + highest_bit(high.commas) + 1,
                true,        false,       0};
      }
    }

    StepRun run{0, 0, 0, field, true, false, 0};
    const unsigned char* from = field;
    // Token by token into the pending round, which is converted when it
    // holds four; a token of more than sixteen digits ends the step before
    // it, the pending ones converted first. The gather is written out here,
    // not taken from four_plain_tokens (token_window.hpp) as the plain
    // converter's are: through it, GCC allocates this loop's registers
    // otherwise in the DLL build, and int32 text ran 5% slower there.
    const auto take_half = [&](const unsigned char* half, std::uint32_t commas,
                               std::uint32_t& cut) noexcept {
      std::uint32_t rest = commas;
      while (rest != 0) {
        const unsigned char* const end = half + count_trailing_zeros(rest);
        const unsigned char first = *from;
        const bool is_negative = first == '-';
        const std::size_t digits =
            static_cast<std::size_t>(end - from) - (is_negative || first == '+');
        if (digits > 16) {
          cut = commas & ~rest;
          return false;
        }
        const unsigned k = pending.count;
        pending.ends[k] = end;
        pending.digits[k] = digits;
        pending.negative |= static_cast<unsigned>(is_negative) << k;
        rest &= rest - 1;
        from = end + 1;
        ++run.tokens;
        if (k == 3) {
          const __m128i values = four_token_values(pending.ends, pending.digits, pending.negative);
          _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(slots + run.tokens - 4)),
                           values);
          sums = _mm_add_epi32(sums, values);
          pending.count = 0;
          pending.negative = 0;
        } else {
          pending.count = k + 1;
        }
      }
      cut = commas;
      return true;
    };
    const bool whole =
        take_half(step, low.commas, run.cut_low) && take_half(step + 32, high.commas, run.cut_high);
    run.field = const_cast<unsigned char*>(from);
    run.whole = whole;
    return run;
  }
};
#endif

}  // namespace
}  // namespace karvelint::detail

#endif
