// The portable scanner: one byte at a time, for every target.
#include "generic/scan_head.hpp"
#include "scan.hpp"

namespace karvelint::detail {

ScanResult scan_bytewise(unsigned char* text, std::int32_t* store,
                         std::uint32_t capacity) noexcept {
  if (capacity == 0) return {0, 0};
  return scan_fields_bytewise<false>(text, nullptr, store, capacity, {0, 0}).so_far;
}

}  // namespace karvelint::detail
