// The store's allocation, seen from a replaced global operator new[]: one
// request of slots * 4 bytes per call, failures that reach the caller with
// the text untouched, and nothing left allocated.
//
// The replacement lives in this executable. On ELF platforms the library's
// undefined reference to operator new[] binds to it, so it serves the
// library too; the Recorder checks that it really saw the library's call.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "karvelint.h"
#include "support/buffer.hpp"

namespace {

struct Recorder {
  std::atomic<bool> armed{false};
  std::atomic<bool> fail_next{false};
  std::atomic<int> array_news{0};
  std::atomic<std::size_t> last_size{0};
  std::atomic<int> outstanding{0};

  void arm() {
    array_news = 0;
    last_size = 0;
    outstanding = 0;
    armed = true;
  }
};

Recorder recorder;

}  // namespace

void* operator new[](std::size_t size) {
  if (recorder.armed.load()) {
    recorder.array_news.fetch_add(1);
    recorder.last_size = size;
    if (recorder.fail_next.exchange(false)) throw std::bad_alloc();
    recorder.outstanding.fetch_add(1);
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete[](void* p) noexcept {
  if (p != nullptr && recorder.armed.load()) recorder.outstanding.fetch_sub(1);
  std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

namespace {

using karvelint_test::as_text;
using karvelint_test::bytes_of;
using karvelint_test::show;

TEST(Allocation, OneArrayNewOfFourBytesPerSlot) {
  for (const std::int32_t slots : {0, 1, 3, 1000, 100000000}) {
    SCOPED_TRACE(slots);
    auto buffer = bytes_of("4,8,15");
    recorder.arm();
    const std::int32_t total = Szummaz(as_text(buffer), slots);
    recorder.armed = false;
    EXPECT_EQ(recorder.array_news.load(), 1);
    EXPECT_EQ(recorder.last_size.load(), static_cast<std::size_t>(slots) * 4u);
    EXPECT_EQ(recorder.outstanding.load(), 0);
    EXPECT_EQ(total, slots == 0 ? 0 : slots == 1 ? 4 : 27);
  }
}

TEST(Allocation, NullTextStillTakesTheStore) {
  recorder.arm();
  EXPECT_EQ(Szummaz(nullptr, 8), 0);
  recorder.armed = false;
  EXPECT_EQ(recorder.array_news.load(), 1);
  EXPECT_EQ(recorder.last_size.load(), 32u);
  EXPECT_EQ(recorder.outstanding.load(), 0);
}

TEST(Allocation, InjectedFailureReachesTheCallerWithTheTextUntouched) {
  for (const char* text : {"4,8,15", ",,5,,7,", ""}) {
    SCOPED_TRACE(text);
    auto buffer = bytes_of(text);
    const auto before = buffer;
    recorder.arm();
    recorder.fail_next = true;
    EXPECT_THROW(Szummaz(as_text(buffer), 3), std::bad_alloc);
    recorder.armed = false;
    EXPECT_EQ(recorder.array_news.load(), 1);
    EXPECT_EQ(recorder.outstanding.load(), 0);
    EXPECT_EQ(show(buffer), show(before));
  }
  // The library works normally once memory is back.
  auto buffer = bytes_of("4,8,15");
  EXPECT_EQ(Szummaz(as_text(buffer), 3), 27);
}

}  // namespace
