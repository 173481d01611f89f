// The portable scanner: one byte at a time, for every target.
#include "generic/scan_head.hpp"
#include "scan.hpp"

namespace karvelint::detail {

ScanResult scan_bytewise(unsigned char* text, std::int32_t* store,
                         std::uint32_t capacity) noexcept {
  if (capacity == 0) return {0, 0};
  // The same short-field head as every other call: without it a call on a
  // few short numbers cost 3 ns more here than through the vector
  // scanners (the head keeps so little live that a call it finishes saves
  // no register; both loops take short digit runs through short_digit_run),
  // and that head is what a build without a block walk runs.
  const Progress head = scan_short_fields(text, store, capacity);
  if (head.rest == nullptr) return head.so_far;
  return scan_fields_bytewise<false>(head.rest, nullptr, store, capacity, head.so_far).so_far;
}

}  // namespace karvelint::detail
