// Random texts placed at every offset from a 64-byte boundary, so that each
// kind of token meets each block edge: a token cut by the edge, a run of
// commas just after it, a text starting or ending on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

}  // namespace
