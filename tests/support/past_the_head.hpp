// A test text placed past the library's byte-at-a-time head: after a
// lead-in of zero-valued tokens, in a 64-byte aligned buffer, so that the
// text starts at a chosen offset from the first block boundary after which
// a block or word scanner takes over. The lead-in adds tokens but nothing to
// the total, and a call that stores it leaves each of its commas a NUL.
#ifndef KARVELINT_TESTS_PAST_THE_HEAD_HPP
#define KARVELINT_TESTS_PAST_THE_HEAD_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "buffer.hpp"

namespace karvelint_test {

class PastTheHead {
 public:
  static constexpr std::size_t block = 64;

  // `text`: the bytes to place (NUL and bytes past it included), starting
  // `offset` (0..63) bytes past the first block boundary of the buffer.
  PastTheHead(const Bytes& text, std::size_t offset)
      : lead_(block + offset), storage_(2 * block + lead_ + text.size(), 0xEE) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
    start_ = storage_.data() + (block - address % block) % block;
    // "0," tokens, and one "00," to make an odd length.
    if (lead_ % 2 != 0) lead_text_ = {'0', '0', ','};
    while (lead_text_.size() < lead_) lead_text_.insert(lead_text_.end(), {'0', ','});
    zeros_ = static_cast<std::int32_t>(lead_ / 2);
    std::copy(lead_text_.begin(), lead_text_.end(), start_);
    std::copy(text.begin(), text.end(), start_ + lead_);
    size_ = lead_ + text.size();
  }

  PastTheHead(const PastTheHead&) = delete;
  PastTheHead& operator=(const PastTheHead&) = delete;

  char* data() { return reinterpret_cast<char*>(start_); }
  // Tokens in the lead-in: add them to the slot count.
  std::int32_t zeros() const { return zeros_; }
  // The placed text's bytes, as they are now.
  Bytes text() const { return Bytes(start_ + lead_, start_ + size_); }
  // Whether the lead-in reads as a call that stores all of it leaves it:
  // each comma a NUL, nothing else changed.
  bool lead_in_split() const {
    for (std::size_t i = 0; i < lead_; ++i) {
      const unsigned char expected = lead_text_[i] == ',' ? '\0' : lead_text_[i];
      if (start_[i] != expected) return false;
    }
    return true;
  }

 private:
  std::size_t lead_;
  Bytes lead_text_;
  std::vector<unsigned char> storage_;
  unsigned char* start_ = nullptr;
  std::size_t size_ = 0;
  std::int32_t zeros_ = 0;
};

}  // namespace karvelint_test

#endif
