// The portable scanner: one byte at a time, for every target.
#include "scan.hpp"
#include "token_value.hpp"

namespace karvelint::detail {

ScanResult scan_bytewise(unsigned char* text, std::int32_t* store,
                         std::uint32_t capacity) noexcept {
  std::uint32_t filled = 0;
  std::uint32_t total = 0;
  // Must come first, since the loop writes to store before it compares filled with capacity.
  if (capacity == 0) return {0, 0};
  unsigned char* p = text;
  for (;;) {
    while (*p == ',') ++p;
    if (*p == '\0') return {filled, total};
    const ParsedToken token = parse_token_bytewise(p);
    store[filled++] = token.value;
    // Unsigned arithmetic wraps modulo 2^32, so a value of -1 lowers total by one.
    total += static_cast<std::uint32_t>(token.value);
    if (*token.end == '\0') return {filled, total};
    *token.end = '\0';
    // Checked only after the separator is overwritten, so the last stored field is NUL-terminated
    // too.
    if (filled == capacity) return {filled, total};
    p = token.end + 1;
  }
}

}  // namespace karvelint::detail
