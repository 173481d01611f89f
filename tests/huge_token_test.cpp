// Tokens of 4 GiB and more: a token converts by the same rules whatever its
// length, so no length, offset or pointer difference may be narrowed to 32
// bits on its way. The texts are mostly one long run of a single byte, made
// cheap by mapping one small memory object many times in a row: only the
// text's first and last pages are memory of their own.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "karvelint.h"
#include "support/buffer.hpp"
#include "support/reference_model.hpp"

namespace {

using namespace karvelint_test;

constexpr std::uint64_t four_gib = std::uint64_t{1} << 32;

// A text laid out as head, run, tail: `head` ends where the run begins, the
// run is `run_length` copies of one byte, and `tail` (the rest of the text,
// its NUL and whatever follows) comes right after it.
//
// The run is `chunk_` bytes of one memory object mapped over and over, so
// that its cost is the address space and the page tables, not memory. Its
// last partial chunk and the tail are private pages of their own, as are the
// head's. Writing the chunk once changes the byte of the whole run.
class HugeText {
 public:
  static constexpr std::size_t chunk_ = std::size_t{1} << 20;
  static constexpr std::size_t head_room_ = std::size_t{1} << 16;
  static constexpr std::size_t tail_room_ = 2 * chunk_;
  static constexpr std::size_t max_chunks_ = (four_gib >> 20) + 2;

  HugeText() {
    fd_ = memfd_create("karvelint-huge-token", 0);
    if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(chunk_)) != 0) return;
    span_ = head_room_ + max_chunks_ * chunk_ + tail_room_;
    void* m = mmap(nullptr, span_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) return;
    base_ = static_cast<unsigned char*>(m);
    run_byte_ = static_cast<unsigned char*>(
        mmap(nullptr, chunk_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0));
    if (run_byte_ == MAP_FAILED) run_byte_ = nullptr;
  }
  ~HugeText() {
    if (run_byte_ != nullptr) munmap(run_byte_, chunk_);
    if (base_ != nullptr) munmap(base_, span_);
    if (fd_ >= 0) close(fd_);
  }
  HugeText(const HugeText&) = delete;
  HugeText& operator=(const HugeText&) = delete;

  bool usable() const { return base_ != nullptr && run_byte_ != nullptr; }

  // Lays out head + run + tail and returns the text's first byte.
  unsigned char* lay_out(const std::string& head, unsigned char run, std::uint64_t run_length,
                         const Bytes& tail) {
    run_ = run;
    chunks_ = static_cast<std::size_t>(run_length / chunk_);
    rest_ = static_cast<std::size_t>(run_length % chunk_);
    if (chunks_ > max_chunks_ || rest_ + tail.size() > tail_room_ || head.size() > head_room_) {
      return nullptr;
    }
    std::memset(run_byte_, run, chunk_);
    unsigned char* const run_begin = base_ + head_room_;
    // Fresh private pages for the head and the tail, whatever an earlier
    // text left there.
    if (!map_private(base_, head_room_) || !map_private(run_begin + chunks_ * chunk_, tail_room_)) {
      return nullptr;
    }
    for (std::size_t k = 0; k < chunks_; ++k) {
      void* at = run_begin + k * chunk_;
      if (mmap(at, chunk_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd_, 0) != at) {
        return nullptr;
      }
    }
    unsigned char* const text = run_begin - head.size();
    std::memcpy(text, head.data(), head.size());
    tail_ = run_begin + chunks_ * chunk_;
    std::memset(tail_, run, rest_);
    std::memcpy(tail_ + rest_, tail.data(), tail.size());
    return text;
  }

  // The bytes from the end of the run on.
  const unsigned char* after_run() const { return tail_ + rest_; }

  // Whether no byte of the run was written: every mapped chunk is the same
  // memory, so looking at it once looks at all of them.
  bool run_unchanged() const {
    return std::all_of(run_byte_, run_byte_ + chunk_, [&](unsigned char c) { return c == run_; }) &&
           std::all_of(tail_, tail_ + rest_, [&](unsigned char c) { return c == run_; });
  }

 private:
  static bool map_private(unsigned char* at, std::size_t length) {
    return mmap(at, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                0) == at;
  }

  int fd_ = -1;
  std::size_t span_ = 0;
  unsigned char* base_ = nullptr;
  unsigned char* run_byte_ = nullptr;
  unsigned char* tail_ = nullptr;
  unsigned char run_ = 0;
  std::size_t chunks_ = 0;
  std::size_t rest_ = 0;
};

struct HugeCase {
  const char* name;
  bool after_short_tokens;  // 32 tokens "1," (64 bytes) come first
  const char* before_run;   // the long token's bytes before its run
  char run;
  std::uint64_t run_length;
  const char* after_run;  // the long token's bytes after its run
  const char* later;      // what follows the long token: "" is its NUL
  std::int32_t slots;
  std::int32_t total;
};

// The long token's length is before_run + run_length + after_run.
// clang-format off
const HugeCase huge_cases[] = {
    // 32 + 2147483647, wrapped
    {"digits, 2^32 + 1", true, "", '1', four_gib + 1, "", "", 33, -2147483617},
    {"spaces, 2^32 + 4", true, "9", ' ', four_gib + 1, "12", "", 33, 41},
    {"zeros, 2^32 + 4", true, "-", '0', four_gib + 2, "7", "", 33, 25},
    {"length 2^32 - 1", true, "5", ' ', four_gib - 4, "12", "", 33, 37},
    {"length 2^32", true, "5", ' ', four_gib - 3, "12", "", 33, 37},
    {"length 2^32 + 63", true, "5", ' ', four_gib + 60, "12", "", 33, 37},
    {"length 2^32 + 64", true, "5", ' ', four_gib + 61, "12", "", 33, 37},
    // a long token first, then one in the middle, each ending at a comma
    {"first token, ending at a comma", false, "-", '0', four_gib + 2, "7", ",3", 2, -4},
    {"between tokens", true, "+", '0', four_gib, "42", ",5,", 34, 79},
};
// clang-format on

class HugeToken : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { text_ = new HugeText; }
  static void TearDownTestSuite() {
    delete text_;
    text_ = nullptr;
  }
  static HugeText* text_;
};
HugeText* HugeToken::text_ = nullptr;

TEST_F(HugeToken, ConvertsByTheRulesWhateverItsLength) {
  ASSERT_TRUE(text_->usable()) << "cannot map a text of more than 4 GiB here";
  for (const HugeCase& c : huge_cases) {
    SCOPED_TRACE(c.name);
    std::string head;
    if (c.after_short_tokens) {
      for (int k = 0; k < 32; ++k) head += "1,";
    }
    head += c.before_run;
    const Bytes tail = bytes_of(std::string(c.after_run) + c.later);
    unsigned char* const text =
        text_->lay_out(head, static_cast<unsigned char>(c.run), c.run_length, tail);
    ASSERT_NE(text, nullptr) << "cannot lay the text out";

    EXPECT_EQ(Szummaz(reinterpret_cast<char*>(text), c.slots), c.total);

    // The bytes written are those a short run gives, at the same places
    // from either end of the run: the model sees the same text with a run
    // of 100 bytes.
    Bytes short_text(head.begin(), head.end());
    short_text.insert(short_text.end(), 100, static_cast<unsigned char>(c.run));
    short_text.insert(short_text.end(), tail.begin(), tail.end());
    const ModelOutcome model = model_szummaz(short_text, c.slots);
    const Bytes head_after(text, text + head.size());
    EXPECT_EQ(show(head_after),
              show(Bytes(model.buffer.begin(),
                         model.buffer.begin() + static_cast<std::ptrdiff_t>(head.size()))));
    const Bytes tail_after(text_->after_run(), text_->after_run() + tail.size());
    EXPECT_EQ(show(tail_after),
              show(Bytes(model.buffer.end() - static_cast<std::ptrdiff_t>(tail.size()),
                         model.buffer.end())));
    EXPECT_TRUE(text_->run_unchanged());
  }
}

}  // namespace
