// Random texts against the reference model: total, exception and every
// byte of the buffer.
#include "support/random_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "karvelint.h"
#include "support/buffer.hpp"
#include "support/reference_model.hpp"

namespace {

using namespace karvelint_test;

void expect_matches_model(Bytes buffer, std::int32_t slots) {
  const ModelOutcome expected = model_szummaz(buffer, slots);
  const Bytes before = buffer;
  bool threw = false;
  std::int32_t total = 0;
  try {
    total = Szummaz(as_text(buffer), slots);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  ASSERT_EQ(threw, expected.throws_bad_alloc) << show(before) << " slots " << slots;
  if (!threw) {
    ASSERT_EQ(total, expected.total) << show(before) << " slots " << slots;
  }
  ASSERT_EQ(show(buffer), show(expected.buffer)) << show(before) << " slots " << slots;
}

TEST(RandomTexts, ShortTextsMatchTheModel) {
  RandomTexts gen(0x6B61727665ULL);
  for (int i = 0; i < 50000; ++i) {
    Bytes buffer = gen.next(48);
    const std::int32_t slots = gen.pick(50) == 0 ? -1 - static_cast<std::int32_t>(gen.pick(5))
                                                 : gen.slot_count(count_commas(buffer) + 1);
    expect_matches_model(std::move(buffer), slots);
  }
}

TEST(RandomTexts, LongTextsMatchTheModel) {
  RandomTexts gen(0x6C696E74ULL);
  for (int i = 0; i < 300; ++i) {
    Bytes buffer = gen.next(20000);
    const std::int32_t slots = gen.slot_count(count_commas(buffer) + 1);
    expect_matches_model(std::move(buffer), slots);
  }
}

TEST(RandomTexts, PlainNumberRunsMatchTheModel) {
  RandomTexts gen(0x706C61696EULL);
  for (int i = 0; i < 2000; ++i) {
    Bytes buffer = gen.next_plain(i % 10 == 0 ? 20000 : 1500);
    const std::int32_t tokens = count_commas(buffer) + 1;
    // Stopping in the middle of a run of plain numbers, near its end, and
    // with room to spare.
    std::int32_t slots = gen.slot_count(tokens);
    if (gen.pick(4) == 0) slots = tokens - static_cast<std::int32_t>(gen.pick(20));
    expect_matches_model(std::move(buffer), slots < 0 ? 0 : slots);
  }
}

// Stretches of one-digit tokens, dense enough for the vector scanners to
// hand the text to their byte loop, between stretches of long tokens and
// messy ones that bring them back to blocks: every way into and out of
// either, at random places, and calls that stop inside each.
TEST(RandomTexts, DenseAndSparseStretchesMatchTheModel) {
  RandomTexts gen(0x64656E7365ULL);
  for (int i = 0; i < 40; ++i) {
    Bytes buffer;
    for (int stretch = 0; stretch < 8; ++stretch) {
      const std::size_t length = 500 + gen.pick(5000);
      Bytes part;
      switch (gen.pick(3)) {
        case 0:
          while (part.size() < length) {
            part.push_back(static_cast<unsigned char>('0' + gen.pick(10)));
            part.push_back(',');
          }
          break;
        case 1: part = gen.next_plain(length); break;
        default: part = gen.next(length); break;
      }
      for (const unsigned char c : part) {
        if (c == 0) break;
        buffer.push_back(c);
      }
      buffer.push_back(',');
    }
    buffer.push_back(0);
    const std::int32_t tokens = count_commas(buffer) + 1;
    const std::int32_t slots =
        gen.pick(3) == 0 ? static_cast<std::int32_t>(gen.pick(static_cast<std::size_t>(tokens)))
                         : tokens;
    expect_matches_model(std::move(buffer), slots);
  }
}

}  // namespace
