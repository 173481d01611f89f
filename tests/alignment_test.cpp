// Random texts placed at every offset from a 64-byte boundary, so that each
// kind of token meets each block edge: a token cut by the edge, a run of
// commas just after it, a text starting or ending on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "karvelint.h"
#include "support/buffer.hpp"
#include "support/random_text.hpp"
#include "support/reference_model.hpp"

namespace {

using namespace karvelint_test;

TEST(Alignment, EveryOffsetFromABlockBoundaryMatchesTheModel) {
  RandomTexts gen(0x616C69676EULL);
  std::vector<unsigned char> storage;
  for (int i = 0; i < 300; ++i) {
    const Bytes text = i % 2 == 0 ? gen.next(320) : gen.next_plain(400);
    const std::int32_t tokens = count_commas(text) + 1;
    const std::int32_t slot_counts[] = {
        tokens, static_cast<std::int32_t>(gen.pick(static_cast<std::size_t>(tokens) + 1))};
    for (const std::int32_t slots : slot_counts) {
      const ModelOutcome expected = model_szummaz(text, slots);
      for (std::size_t offset = 0; offset < 64; ++offset) {
        storage.assign(text.size() + 128, 0xAA);
        const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
        unsigned char* at = storage.data() + ((64 - (base & 63)) & 63) + offset;
        std::copy(text.begin(), text.end(), at);
        const std::int32_t total = Szummaz(reinterpret_cast<char*>(at), slots);
        const Bytes after(at, at + text.size());
        ASSERT_EQ(total, expected.total)
            << show(text) << " at offset " << offset << " slots " << slots;
        ASSERT_EQ(show(after), show(expected.buffer))
            << show(text) << " at offset " << offset << " slots " << slots;
      }
    }
  }
}

// One empty field in a long run of ten-digit tokens, after each of a hundred
// and fifty commas: so at every offset from a 128-byte boundary, and in
// particular where a pair of blocks that a stream of pairs converts begins
// with the second comma of ",,", the first of which ended the pair before.
TEST(Alignment, EmptyFieldAtEveryOffsetInARunOfLongTokens) {
  std::string run;
  for (int k = 0; k < 200; ++k) run += std::to_string(1000000000 + 7919 * k) + ",";
  std::vector<unsigned char> storage;
  for (std::size_t comma = 10 * 11 + 10; comma < 160 * 11; comma += 11) {
    const Bytes buffer = bytes_of(run.substr(0, comma) + "," + run.substr(comma));
    const ModelOutcome expected = model_szummaz(buffer, 200);
    for (const std::size_t offset : {std::size_t{0}, std::size_t{16}, std::size_t{63}}) {
      storage.assign(buffer.size() + 128, 0xAA);
      const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
      unsigned char* at = storage.data() + ((64 - (base & 63)) & 63) + offset;
      std::copy(buffer.begin(), buffer.end(), at);
      const std::int32_t total = Szummaz(reinterpret_cast<char*>(at), 200);
      const Bytes after(at, at + buffer.size());
      ASSERT_EQ(total, expected.total)
          << "empty field after byte " << comma << " offset " << offset;
      ASSERT_EQ(show(after), show(expected.buffer))
          << "empty field after byte " << comma << " offset " << offset;
    }
  }
}

// A text and a slot count, for the tests of runs below.
struct RunCase {
  Bytes text;
  std::int32_t slots;
};

// Each case at every offset from a 64-byte boundary: the total, the text
// after the call, and the 32 bytes after it untouched.
void expect_every_offset_matches_the_model(const std::vector<RunCase>& cases) {
  std::vector<unsigned char> storage;
  for (const RunCase& c : cases) {
    const ModelOutcome expected = model_szummaz(c.text, c.slots);
    for (std::size_t offset = 0; offset < 64; ++offset) {
      storage.assign(c.text.size() + 192, 0xAA);
      const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
      unsigned char* at = storage.data() + ((64 - (base & 63)) & 63) + offset;
      std::copy(c.text.begin(), c.text.end(), at);
      const std::int32_t total = Szummaz(reinterpret_cast<char*>(at), c.slots);
      const Bytes after(at, at + c.text.size() + 32);
      Bytes want = expected.buffer;
      want.insert(want.end(), 32, 0xAA);  // nothing past the text is touched
      // Shown only when they differ: showing every text at every offset
      // took most of the test's time, and many times that under Valgrind.
      if (total == expected.total && after == want) continue;
      ASSERT_EQ(total, expected.total)
          << show(c.text) << " at offset " << offset << " slots " << c.slots;
      ASSERT_EQ(show(after), show(want))
          << show(c.text) << " at offset " << offset << " slots " << c.slots;
    }
  }
}

// The cases of a long run: each break put in at each of the 160 bytes from
// `first_break` on, the run ended at each of them, and the whole run cut by
// each slot count from `first_slots` up to `end_slots`.
template <std::size_t Breaks>
std::vector<RunCase> broken_or_cut_run_cases(const std::string& run,
                                             const std::string (&breaks)[Breaks],
                                             std::size_t first_break, std::int32_t first_slots,
                                             std::int32_t end_slots) {
  std::vector<RunCase> cases;
  for (std::size_t at = first_break; at < first_break + 160; ++at) {
    for (const std::string& b : breaks) {
      const Bytes text = bytes_of(run.substr(0, at) + b + run.substr(at));
      cases.push_back({text, count_commas(text) + 1});
    }
    const Bytes ended = bytes_of(run.substr(0, at));
    cases.push_back({ended, count_commas(ended) + 1});
  }
  for (std::int32_t slots = first_slots; slots < end_slots; ++slots) {
    cases.push_back({bytes_of(run), slots});
  }
  return cases;
}

// A long run of one-digit tokens, dense enough for the SSE2 scanner to leave
// its blocks for the byte loop, and the AVX2 one in 32-bit mode its steps,
// and take such tokens sixteen at a time: broken at each of its first bytes
// by a longer token, a sign, white space, an empty field, a one-byte token
// that is not a digit (just below '0', just above '9', a letter: the commas
// still alternate) or the text's end, and cut by the slots at each of its
// first tokens, the text at every offset from a 64-byte boundary (so runs
// begin on and just before each boundary). Once within the first 4 KiB,
// which the block walk takes, and once past them, where the AVX-512
// scanner's streams take the run 32 tokens a block.
TEST(Alignment, OneDigitRunBrokenOrCutAnywhereMatchesTheModel) {
  struct Placement {
    int tokens;
    std::size_t first_break;
    std::int32_t first_slots, end_slots;
  };
  const Placement placements[] = {{700, 1040, 540, 620}, {2600, 4200, 2120, 2200}};
  const std::string breaks[] = {"12", "-3", " 4", ",", "x", "/,", ":,", "x,"};
  for (const Placement& p : placements) {
    std::string run;
    for (int k = 0; k < p.tokens; ++k) {
      run += std::string(1, static_cast<char>('0' + (k * 7) % 10)) + ",";
    }
    expect_every_offset_matches_the_model(
        broken_or_cut_run_cases(run, breaks, p.first_break, p.first_slots, p.end_slots));
  }
}

// A long run of tokens of one to three digits (mostly three, with stretches
// of shorter ones, up to eight commas in 16 bytes), dense enough for the
// SSE2 scanner to leave its blocks for the byte loop and take such tokens
// 16 bytes at a time (the AVX2 one in 32-bit mode, its steps, 32 bytes at a
// time): broken at each of its first bytes by a four-digit token, leading
// zeros, a sign, white space, an empty field, bytes just below '0' and just
// above '9', or the text's end, and cut by the slots at each of its first
// tokens, the text at every offset from a 64-byte boundary (so every token
// meets every place in a 16- or 32-byte part).
TEST(Alignment, ShortTokenRunBrokenOrCutAnywhereMatchesTheModel) {
  std::string run;
  for (int k = 0; k < 900; ++k) {
    int value = (k * 7919 + 13) % 1000;
    if (k % 40 >= 30) value %= 10;  // stretches of one-digit tokens
    if (k % 7 == 0) value %= 100;
    run += std::to_string(value) + ",";
  }
  const std::string breaks[] = {"1234", "0005", "-3", "+7", " 4", ",", "x", "/", "5:", "9\x01"};
  expect_every_offset_matches_the_model(broken_or_cut_run_cases(run, breaks, 1040, 260, 420));
}

// A long run of tokens of every form (white space, signs, leading zeros,
// junk after the digits, empty fields, no digits, values past the 32-bit
// range), whose tokens the vector scanners carry from one block to the
// next: broken at each of 160 bytes past its first 4 KiB by a token whose
// white space, sign, zeros, significant digits or junk then reach over a
// block's edge at each of their bytes, with more than sixteen significant
// digits, with exactly sixteen, or by a run of empty fields; ended at each
// of those bytes, and cut by the slots at each of the tokens around them,
// the text at every offset from a 64-byte boundary.
TEST(Alignment, MixedTokenRunBrokenOrCutAnywhereMatchesTheModel) {
  const std::string forms[] = {" 12",        "-7", "+0045", "123456789",  "-2147483648",
                               "  x",        "9z", "\t-00", "4294967296", "\v+31;5",
                               "2147483647", "0",  "-",     " ",          "77 "};
  std::string run;
  for (int k = 0; run.size() < 5200; ++k) {
    run += forms[(k * 7) % 15];
    run += k % 11 == 5 ? ",,," : ",";
  }
  const std::string breaks[] = {"   -000000000000000000123",
                                "+99999999999999999999",
                                "\t\n 77abc;;",
                                "-0000000000000002147483648x",
                                "0000000000000002147483647",
                                "1234567890123456",
                                "-12345678901234567 ",
                                "\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r+5",
                                ",,,,"};
  const std::size_t first_break = 4200;
  const std::int32_t tokens_before = count_commas(bytes_of(run.substr(0, first_break)));
  expect_every_offset_matches_the_model(
      broken_or_cut_run_cases(run, breaks, first_break, tokens_before - 20, tokens_before + 30));
}

// Stretches of plain tokens of every length from a few tokens to several
// 64-byte steps (32-bit numbers, short ones, and digit runs longer than a
// step), between tokens of other forms, so that the AVX2 walk in 32-bit
// mode leaves its general steps for the plain ones after plain steps and
// comes back at each alignment of a stretch's end: broken past its first
// 4 KiB by a token of another form and cut by the slots around it, the
// text at every offset from a 64-byte boundary.
TEST(Alignment, PlainStretchesBetweenOtherTokensMatchTheModel) {
  const std::string others[] = {" 12", "+7", "x", "-0045", ",,", "\t-3 ", "99999999999999999999",
                                ","};
  const int stretch_tokens[] = {1, 5, 11, 12, 13, 17, 24, 40};
  std::string run;
  for (int g = 0; run.size() < 5200; ++g) {
    run += others[g % 8];
    run += ",";
    const int stretch = stretch_tokens[(g * 3) % 8];
    for (int k = 0; k < stretch; ++k) {
      const std::uint32_t x = static_cast<std::uint32_t>(g * 7919 + k * 104729) * 2654435761u;
      if (k % 9 == 4) {
        run += '-';
        run += std::to_string(x % 1000);
      } else if ((g + k) % 23 == 7 || (k == 0 && g % 8 == 4)) {
        run.append(k % 2 == 0 ? 70 : 150, '0');  // digit runs over one and two steps
        run += std::to_string(x % 100000);
      } else {
        run += std::to_string(static_cast<std::int32_t>(x));
      }
      run += ",";
    }
  }
  const std::string breaks[] = {" 5", "+99999999999999999999", ",,,", "7x"};
  const std::size_t first_break = 4200;
  const std::int32_t tokens_before = count_commas(bytes_of(run.substr(0, first_break)));
  expect_every_offset_matches_the_model(
      broken_or_cut_run_cases(run, breaks, first_break, tokens_before - 10, tokens_before + 10));
}

}  // namespace
