// A text buffer whose start is aligned to a cache line and whose size is
// rounded up to whole cache lines, so that block-wise passes may load the
// whole aligned block that holds the terminating NUL without leaving it.
#ifndef KARVELINT_BENCH_TEXT_BUFFER_HPP
#define KARVELINT_BENCH_TEXT_BUFFER_HPP

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace karvelint_bench {

inline constexpr std::size_t block_alignment = 64;

class TextBuffer {
 public:
  // Holds `text` and its NUL; the padding after the NUL is zero.
  explicit TextBuffer(std::string_view text)
      : size_(text.size()),
        capacity_((text.size() + 1 + block_alignment - 1) / block_alignment * block_alignment),
        bytes_(static_cast<char*>(::operator new (capacity_, std::align_val_t{block_alignment}))) {
    std::memset(bytes_.get(), 0, capacity_);
    std::memcpy(bytes_.get(), text.data(), text.size());
  }

  char* data() noexcept { return bytes_.get(); }
  const char* data() const noexcept { return bytes_.get(); }
  // Bytes of text, without the NUL.
  std::size_t size() const noexcept { return size_; }
  // The whole buffer: text, NUL and padding.
  std::string_view all_bytes() const noexcept { return {bytes_.get(), capacity_}; }

  // Puts back the text and its NUL; the padding is never written by anyone.
  void restore_from(const TextBuffer& pristine) noexcept {
    std::memcpy(bytes_.get(), pristine.bytes_.get(), size_ + 1);
  }

 private:
  // Aligned operator new rather than aligned_alloc, which Windows' C library lacks.
  struct Free {
    void operator()(char* p) const noexcept {
      ::operator delete (p, std::align_val_t{block_alignment});
    }
  };
  std::size_t size_;
  std::size_t capacity_;
  std::unique_ptr<char, Free> bytes_;
};

}  // namespace karvelint_bench

#endif
