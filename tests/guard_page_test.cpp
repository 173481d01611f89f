// Texts that end right before, or begin right after, a page that may not be
// read, for every length up to a few hundred bytes and so every alignment of
// their first or last byte: the wide loads must stay inside the page, and
// the result must still match the reference model byte for byte.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "karvelint.h"
#include "support/buffer.hpp"
#include "support/random_text.hpp"
#include "support/reference_model.hpp"

namespace {

using namespace karvelint_test;

// Three pages, the outer two unreadable; texts go in the middle one.
class GuardedPage : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* m = mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    base_ = static_cast<unsigned char*>(m);
    ASSERT_EQ(mprotect(base_, page_, PROT_NONE), 0);
    ASSERT_EQ(mprotect(base_ + 2 * page_, page_, PROT_NONE), 0);
  }
  void TearDown() override {
    if (base_ != nullptr) munmap(base_, 3 * page_);
  }

  unsigned char* middle() const { return base_ + page_; }

  // Fills the middle page with `filler`, puts `text` and its NUL at `offset`,
  // runs the call and checks it against the model and the untouched rest.
  void check(const Bytes& text, std::size_t offset, const Bytes& filler, std::int32_t slots) {
    unsigned char* page = middle();
    std::memcpy(page, filler.data(), page_);
    std::copy(text.begin(), text.end(), page + offset);
    page[offset + text.size()] = 0;
    const Bytes whole(page, page + page_);
    // The model sees the buffer from the text's first byte to the page end.
    const ModelOutcome expected = model_szummaz(
        Bytes(whole.begin() + static_cast<std::ptrdiff_t>(offset), whole.end()), slots);

    const std::int32_t total = Szummaz(reinterpret_cast<char*>(page + offset), slots);

    const std::string context = "length " + std::to_string(text.size()) + " at page offset " +
                                std::to_string(offset) + " slots " + std::to_string(slots) +
                                " text " + show(text);
    ASSERT_EQ(total, expected.total) << context;
    ASSERT_TRUE(std::equal(page, page + offset, whole.begin()))
        << "bytes before changed, " << context;
    ASSERT_TRUE(std::equal(page + offset, page + page_, expected.buffer.begin()))
        << show(Bytes(page + offset, page + page_)) << " expected " << show(expected.buffer) << ", "
        << context;
  }

  std::size_t page_ = 0;
  unsigned char* base_ = nullptr;
};

// Texts of an exact length and no NUL, in three styles: the random messy
// texts of the other tests, clean integer lists and one-digit lists.
class ExactTexts {
 public:
  explicit ExactTexts(std::uint64_t seed) : messy_(seed), rng_(seed) {}

  Bytes next(std::size_t length, int style) {
    Bytes out;
    while (out.size() < length) {
      if (style == 0) {
        Bytes b = messy_.next(64);
        for (const unsigned char c : b) {
          if (c == 0) break;
          out.push_back(c);
        }
      } else {
        const std::int64_t v = style == 1 ? pick(-2147483649LL, 2147483648LL) : pick(0, 9);
        for (const char c : std::to_string(v)) out.push_back(static_cast<unsigned char>(c));
        out.push_back(',');
      }
    }
    out.resize(length);
    return out;
  }

 private:
  std::int64_t pick(std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
  }

  RandomTexts messy_;
  std::mt19937_64 rng_;
};

constexpr std::size_t max_length = 300;

TEST_F(GuardedPage, TextsEndingRightBeforeAnUnreadablePage) {
  ExactTexts texts(0x656E64ULL);
  // Digits and commas before the text would change the total if read as text.
  std::string head;
  while (head.size() < page_) head += "99,";
  head.resize(page_ - 1);
  const Bytes filler = bytes_of(head);
  for (int style = 0; style < 3; ++style) {
    for (std::size_t length = 0; length <= max_length; ++length) {
      const Bytes text = texts.next(length, style);
      const std::size_t offset = page_ - 1 - length;  // the NUL is the page's last byte
      const std::int32_t tokens = count_commas(text) + 1;
      check(text, offset, filler, tokens);
      check(text, offset, filler, tokens / 2);
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(GuardedPage, TextsBeginningRightAfterAnUnreadablePage) {
  ExactTexts texts(0x626567ULL);
  // Digits and commas after the NUL would change the total if they were read as text.
  std::string tail;
  while (tail.size() < page_) tail += "12,7,";
  tail.resize(page_ - 1);
  const Bytes filler = bytes_of(tail);
  for (int style = 0; style < 3; ++style) {
    for (std::size_t length = 0; length <= max_length; ++length) {
      const Bytes text = texts.next(length, style);
      const std::int32_t tokens = count_commas(text) + 1;
      check(text, 0, filler, tokens);
      check(text, 0, filler, tokens / 2);
      if (HasFatalFailure()) return;
    }
  }
}

// Texts that fill the middle page from its first byte to its last.
TEST_F(GuardedPage, TextFillingTheWholePage) {
  ExactTexts texts(0x77686FULL);
  const Bytes filler(page_, '5');
  for (int style = 0; style < 3; ++style) {
    const Bytes text = texts.next(page_ - 1, style);
    check(text, 0, filler, count_commas(text) + 1);
    if (HasFatalFailure()) return;
  }
}

// Calls that stop at `slots` with the comma ending the last stored token in
// the page's last 128 bytes, the text running on to the page's end with no
// NUL: nothing past the 64-byte block of that comma may be read. A body of
// longer tokens keeps the pair stream running up to a tail of other tokens.
TEST_F(GuardedPage, CallsStoppingInThePageLastBlocks) {
  struct Style {
    const char* body;
    const char* tail;
  };
  const Style styles[] = {{"1234567890", "1"}, {"1234567890", "-12"}, {"-123456789012345", "7"},
                          {" +007x", "1"},     {"12,,", "5"},         {"1234567890", "1234567890"}};
  unsigned char* page = middle();
  for (const Style& style : styles) {
    for (std::size_t lead = 0; lead < 128; ++lead) {
      std::string text(lead, ',');
      while (text.size() < page_ - 96) text += std::string(style.body) + ",";
      while (text.size() < page_) text += std::string(style.tail) + ",";
      text.resize(page_);  // no NUL inside the page
      Bytes model_buffer(text.begin(), text.end());
      model_buffer.push_back(0);  // never reached: every call below stops before it
      std::int32_t slots = 0;
      for (std::size_t i = 1; i < page_; ++i) {
        if (text[i] != ',' || text[i - 1] == ',') continue;
        ++slots;  // the call stores the token that this comma ends, and stops
        if (i < page_ - 128) continue;
        std::memcpy(page, text.data(), page_);
        const ModelOutcome expected = model_szummaz(model_buffer, slots);
        const std::string context = std::string(style.body) + " / " + style.tail + " lead " +
                                    std::to_string(lead) + " slots " + std::to_string(slots);
        ASSERT_EQ(expected.readable, i + 1) << context;
        ASSERT_EQ(Szummaz(reinterpret_cast<char*>(page), slots), expected.total) << context;
        ASSERT_TRUE(std::equal(page, page + page_, expected.buffer.begin())) << context;
      }
    }
  }
}

}  // namespace
