// The head of every vector scan: the text's bytes up to the first aligned
// 64-byte boundary after its first byte, one at a time.
#ifndef KARVELINT_SCAN_HEAD_HPP
#define KARVELINT_SCAN_HEAD_HPP

#include <cstdint>

#include "scan.hpp"
#include "token_value.hpp"

namespace karvelint::detail {
namespace {  // see token_value.hpp: one copy per instruction set

struct Head {
  ScanResult so_far;
  unsigned char* rest;  // where the block scan goes on; nullptr when the call is done
};

// A short text never gets to the block scan, so it pays for none of its
// set-up (nor for asking the CPU which one to run), and the block scan's
// loads start at a block boundary inside the text, never before it.
inline Head scan_head(unsigned char* text, std::int32_t* store, std::uint32_t capacity) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(text);
  unsigned char* const boundary = text + (64 - (address & 63));
  std::uint32_t filled = 0;
  std::uint32_t total = 0;
  unsigned char* p = text;
  while (p < boundary) {
    while (*p == ',') ++p;
    if (*p == '\0') return {{filled, total}, nullptr};
    const ParsedToken token = parse_token_short(p);
    store[filled++] = token.value;
    total += static_cast<std::uint32_t>(token.value);
    if (*token.end == '\0') return {{filled, total}, nullptr};
    *token.end = '\0';
    if (filled == capacity) return {{filled, total}, nullptr};
    p = token.end + 1;
  }
  return {{filled, total}, p};
}

}  // namespace
}  // namespace karvelint::detail

#endif
