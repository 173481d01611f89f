// The exported entry point: take the store, fill it, add it up.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "karvelint.h"
#include "scan.hpp"

namespace {

// Compilers may delete an array new/delete pair whose memory they can see is
// only used locally, which would turn a failed allocation into a silent
// success. Handing the pointer to an opaque asm makes it escape.
inline void keep_allocation(const void* p) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  __asm__ __volatile__("" : : "r"(p) : "memory");
#else
  (void)p;
#endif
}

// The largest store array new accepts is about PTRDIFF_MAX bytes (a larger
// object could not be indexed safely), and compilers differ by a slot on
// where exactly: GCC refuses more than PTRDIFF_MAX / 4 slots on x86, and
// that count itself already on 32-bit ARM. Checked here, one slot below
// both, so that the limit is the library's own whichever compiler built it:
// 2^29 - 2 slots where pointers are 32 bits, above any int32 count where
// they are 64.
constexpr std::size_t max_slots = PTRDIFF_MAX / sizeof(std::int32_t) - 1;

}  // namespace

extern "C" KARVELINT_API std::int32_t KARVELINT_CALL Szummaz(char* values, std::int32_t slots) {
  // The request comes first, so that a failure leaves the text untouched. A
  // negative or too large count fails as array new itself fails it.
  if (slots < 0 || static_cast<std::size_t>(slots) > max_slots) {
    throw std::bad_array_new_length();
  }
  std::unique_ptr<std::int32_t[]> store(new std::int32_t[static_cast<std::size_t>(slots)]);
  keep_allocation(store.get());
  if (values == nullptr) return 0;

  // The scanner adds each slot up as it stores it, while the slot is still
  // in a register; slots it never filled count as 0, so they are not read.
  const auto capacity = static_cast<std::uint32_t>(slots);
  const karvelint::detail::ScanResult result =
      karvelint::detail::scan(reinterpret_cast<unsigned char*>(values), store.get(), capacity);
  // The slots are written although nothing reads them back; this keeps any
  // optimiser from dropping those stores.
  keep_allocation(store.get());
  return static_cast<std::int32_t>(result.total);
}
