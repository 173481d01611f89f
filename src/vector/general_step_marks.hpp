// Where each token of a 64-byte step begins and ends its significant
// digits, for tokens of every form (white space, a sign, leading zeros,
// junk after the digits, no digits at all), found from the step's byte
// classes by additions whose carries run through white space, zeros and
// digits: each field's start carried through its white space gives its
// first other byte, past a sign the first digit, through its zeros the
// first significant digit, through the digits the run's end. A field goes
// on over step boundaries as the carries out of those additions and the
// positions it has already found. The 32-bit AVX2 walk's general steps
// (narrow_pair_walk.hpp) convert the tokens from these positions, eight
// lanes at once.
#ifndef KARVELINT_VECTOR_GENERAL_STEP_MARKS_HPP
#define KARVELINT_VECTOR_GENERAL_STEP_MARKS_HPP

#include <cstddef>
#include <cstdint>

#if defined(__AVX2__)
#  include <immintrin.h>
#endif

#include "generic/bit_ops.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

#if defined(__AVX2__)
// The byte classes of a step, bit i for byte i.
struct StepClasses {
  std::uint64_t commas;
  std::uint64_t digits;
  std::uint64_t zeros;
  std::uint64_t spaces;
  std::uint64_t signs;
  std::uint64_t minus;
};

// How far the field that goes on past a step's end has come, for the next
// step. At most one of the `in_` flags is set; with none, the field's
// digit run ended (or it has no digits) at `run_end`, or, with
// `field_start`, the step's first byte begins a field. Positions are
// relative to the next step's first byte.
struct FieldCarry {
  // Each 0 or 1, as the carries into the step's additions: branches on
  // them, which the text decides, would mispredict about once a step.
  std::uint32_t field_start;   // the byte before the step is a comma
  std::uint32_t in_spaces;     // no byte but white space yet
  std::uint32_t after_sign;    // the sign read, the digits to begin at the step
  std::uint32_t in_zeros;      // in the zeros before the first significant digit
  std::uint32_t in_digits;     // in the significant digits, from `first_digit`
  std::uint32_t negative;      // its sign, once read
  std::ptrdiff_t first_digit;  // where its significant digits begin
  std::ptrdiff_t run_end;      // where its digit run ends (when past it)
};

// What a step's tokens are: for token k (the k-th comma of `cut`, the
// commas that end a non-empty field), its significant digits from
// first[k] to end[k] (none where they are equal), relative to the step
// (the first token's may lie before it), and bit k of `negative`.
struct StepMarks {
  std::uint64_t cut;
  unsigned tokens;
  std::uint32_t negative;
  // Every field's digit run ends at a comma and no byte is white space:
  // the step's bytes are plain (the field before its first comma aside).
  bool plain;
  std::ptrdiff_t first[16];  // past the tokens: the field after them, then any
  std::ptrdiff_t end[16];
};

// A step's 64-bit mask as its two 32-bit halves, on which the marks are
// found (the walk runs in 32-bit mode only). On 64-bit masks GCC kept the
// masks and the carry flags widened to 64 bits in pairs of registers and
// on the stack, and where it builds with -mstackrealign (its default for
// 32-bit Windows) it also wrote each a & ~b as two nots and two ands, not
// two andn; on the halves, with the carries of the additions taken by adc,
// mixed text ran 10-12% faster, in the DLL and on -m32 Linux alike.
struct MaskHalves {
  std::uint32_t low;
  std::uint32_t high;
};

[[gnu::always_inline]] inline MaskHalves halves_of(std::uint64_t m) noexcept {
  return {static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32)};
}
[[gnu::always_inline]] inline std::uint64_t mask_of(MaskHalves m) noexcept {
  return static_cast<std::uint64_t>(m.low) | static_cast<std::uint64_t>(m.high) << 32;
}
[[gnu::always_inline]] inline MaskHalves operator&(MaskHalves a, MaskHalves b) noexcept {
  return {a.low & b.low, a.high & b.high};
}
[[gnu::always_inline]] inline MaskHalves operator|(MaskHalves a, MaskHalves b) noexcept {
  return {a.low | b.low, a.high | b.high};
}
// a & ~b.
[[gnu::always_inline]] inline MaskHalves and_not(MaskHalves a, MaskHalves b) noexcept {
  return {_andn_u32(b.low, a.low), _andn_u32(b.high, a.high)};
}
// Each bit one place up, bit 63 dropped.
[[gnu::always_inline]] inline MaskHalves up_one(MaskHalves m) noexcept {
  return {m.low << 1, (m.high << 1) | (m.low >> 31)};
}
// `bit` (0 or 1) as the mask's bit 0.
[[gnu::always_inline]] inline MaskHalves bit_zero(std::uint32_t bit) noexcept { return {bit, 0}; }

// a + b, and whether it carried out of bit 63.
[[gnu::always_inline]] inline MaskHalves add_carry(MaskHalves a, MaskHalves b,
                                                   bool& carry) noexcept {
  MaskHalves sum;
  unsigned int low;
  unsigned int high;
  carry = _addcarry_u32(_addcarry_u32(0, a.low, b.low, &low), a.high, b.high, &high) != 0;
  sum.low = low;
  sum.high = high;
  return sum;
}

// Writes the positions of the set bits of `m` (at most five), lowest
// first, at `to`, and five entries in all: those past its bits (32, for
// no bit) for the caller to overwrite. A fixed count, whatever the bits:
// a loop to the last bit mispredicts its end about once a step.
[[gnu::always_inline]] inline void five_bits(std::uint32_t m, std::ptrdiff_t offset,
                                             std::ptrdiff_t* to) noexcept {
  for (unsigned i = 0; i < 5; ++i) {
    to[i] = offset + static_cast<std::ptrdiff_t>(_tzcnt_u32(m));
    m = _blsr_u32(m);
  }
}

// The positions of the set bits of the step's mask `m` (at most five a
// half) at `to`, lowest first.
[[gnu::always_inline]] inline void append_bits(MaskHalves m, std::ptrdiff_t* to) noexcept {
  five_bits(m.low, 0, to);
  five_bits(m.high, 32, to + count_ones(m.low));
}

// The same for any number of bits, one at a time: for the few steps with
// more than four tokens ending in a half.
[[gnu::always_inline]] inline void every_bit(MaskHalves m, std::ptrdiff_t* to) noexcept {
  std::uint32_t low = m.low;
  std::uint32_t high = m.high;
  for (; low != 0; low = _blsr_u32(low)) *to++ = static_cast<std::ptrdiff_t>(_tzcnt_u32(low));
  for (; high != 0; high = _blsr_u32(high)) {
    *to++ = 32 + static_cast<std::ptrdiff_t>(_tzcnt_u32(high));
  }
}

// The marks of the step whose classes are `c`, the field coming in as
// `in` says, and the carry for the next step into `out`; false, with
// neither written, where the step ends more than eight tokens. `start_bit`, for
// the walk's first step only: a field begins at that bit (in then says
// nothing), the bytes before it being another token's.
[[gnu::always_inline]] inline bool step_marks(const StepClasses& c, const FieldCarry& in,
                                              std::uint64_t start_bit, StepMarks& marks,
                                              FieldCarry& out) noexcept {
  const MaskHalves commas = halves_of(c.commas);
  const MaskHalves digits = halves_of(c.digits);
  const MaskHalves zeros = halves_of(c.zeros);
  const MaskHalves spaces = halves_of(c.spaces);
  const MaskHalves signs = halves_of(c.signs);
  // Bit i: a field begins at byte i (an empty one where byte i is a comma).
  const MaskHalves starts = up_one(commas) | halves_of(start_bit) | bit_zero(in.field_start);
  // 1 where the step's first token began before it.
  const std::uint32_t carried = (start_bit == 0 ? 1u : 0u) & ~in.field_start;
  const MaskHalves cut = and_not(commas, starts);
  const MaskHalves empty = commas & starts;
  const unsigned low_tokens = count_ones(cut.low);
  const unsigned tokens = low_tokens + count_ones(cut.high);
  if (tokens > 8) return false;
  // At most five marks a half where at most four tokens end in each.
  const bool crowded = low_tokens > 4 || tokens - low_tokens > 4;

  bool spaces_out;
  const MaskHalves first_other =
      and_not(add_carry(spaces, starts | bit_zero(in.in_spaces), spaces_out), spaces);
  const MaskHalves signed_first = first_other & signs;
  const std::uint32_t sign_out = signed_first.high >> 31;
  const MaskHalves at_digits =
      and_not(first_other, signs) | up_one(signed_first) | bit_zero(in.after_sign);
  bool zeros_out;
  const MaskHalves past_zeros =
      and_not(add_carry(zeros, (at_digits & digits) | bit_zero(in.in_zeros), zeros_out), zeros);
  // The first significant digit of each field with one, else the byte
  // that ends its conversion (no digit, or only zeros): one mark a field.
  const MaskHalves firsts = past_zeros | and_not(and_not(at_digits, digits), empty);
  bool digits_out;
  const MaskHalves ends =
      and_not(add_carry(digits, (firsts & digits) | bit_zero(in.in_digits), digits_out), digits) |
      and_not(firsts, digits);

  // The first token's marks from the steps before, where it found them.
  const std::uint32_t sign_before = carried & ~in.in_spaces;
  const std::uint32_t first_before = sign_before & ~(in.after_sign | in.in_zeros);
  const std::uint32_t end_before = first_before & ~in.in_digits;
  marks.first[0] = in.first_digit;
  marks.end[0] = in.run_end;
  if (crowded) [[unlikely]] {
    every_bit(firsts, marks.first + first_before);
    every_bit(ends, marks.end + end_before);
  } else {
    append_bits(firsts, marks.first + first_before);
    append_bits(ends, marks.end + end_before);
  }
  const MaskHalves field_firsts = and_not(first_other, empty);
  const MaskHalves minus_firsts = first_other & halves_of(c.minus);
  // Bit k: the k-th field's sign is '-', in order.
  const std::uint32_t low_negative = _pext_u32(minus_firsts.low, field_firsts.low);
  const std::uint32_t high_negative = _pext_u32(minus_firsts.high, field_firsts.high);
  const std::uint32_t all_negative =
      ((low_negative | (high_negative << count_ones(field_firsts.low))) << sign_before) |
      (in.negative & sign_before);

  marks.cut = mask_of(cut);
  marks.plain =
      ((ends.low ^ commas.low) | (ends.high ^ commas.high) | spaces.low | spaces.high) == 0;
  marks.tokens = tokens;
  marks.negative = all_negative;

  // The field after the last comma, if the step does not end with one: at
  // most one of its flags is set, since each addition carries out only
  // in that field, and only where the one before it did not.
  out.field_start = commas.high >> 31;
  out.in_spaces = spaces_out ? 1u : 0u;
  out.after_sign = sign_out;
  out.in_zeros = zeros_out ? 1u : 0u;
  out.in_digits = digits_out ? 1u : 0u;
  out.negative = (all_negative >> tokens) & 1u;
  out.first_digit = marks.first[tokens] - 64;
  out.run_end = marks.end[tokens] - 64;
  return true;
}

#endif

}  // namespace
}  // namespace karvelint::detail

#endif
