// Calls on many threads at once, each on its own buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "karvelint.h"
#include "support/buffer.hpp"
#include "support/random_text.hpp"
#include "support/reference_model.hpp"
#include "support/test_thread.hpp"

namespace {

using namespace karvelint_test;

TEST(Threads, ConcurrentCallsOnOwnBuffersStayExact) {
  constexpr int thread_count = 16;
  constexpr int calls_per_thread = 400;
  // The workers only count mismatches here. The single check runs on the main thread after the
  // joins, so a failure reports how many calls differed.
  std::atomic<int> mismatches{0};
  std::atomic<bool> go{false};
  std::vector<TestThread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([t, &mismatches, &go] {
      // Each thread has its own generator with a fixed seed, 1000 to 1015, so nothing is shared
      // and a run can be repeated.
      RandomTexts gen(1000u + static_cast<unsigned>(t));
      std::vector<Bytes> inputs;
      std::vector<std::int32_t> slots;
      for (int i = 0; i < calls_per_thread; ++i) {
        inputs.push_back(gen.next(i % 2 == 0 ? 64 : 4096));
        slots.push_back(gen.slot_count(count_commas(inputs.back()) + 1));
      }
      while (!go.load()) yield_now();
      for (int i = 0; i < calls_per_thread; ++i) {
        // The model gets the untouched input, because Szummaz writes into the buffer it is given.
        // The call works on a copy, and both the total and the changed bytes must match.
        const ModelOutcome expected =
            model_szummaz(inputs[static_cast<std::size_t>(i)], slots[static_cast<std::size_t>(i)]);
        Bytes buffer = inputs[static_cast<std::size_t>(i)];
        const std::int32_t total = Szummaz(as_text(buffer), slots[static_cast<std::size_t>(i)]);
        if (total != expected.total || buffer != expected.buffer) mismatches.fetch_add(1);
      }
    });
  }
  // Set only once every thread exists, so that the calls overlap. It must come before the joins,
  // or the workers would spin forever.
  go.store(true);
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
