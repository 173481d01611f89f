// The byte-at-a-time field loop: the whole of the bytewise scanner, and the
// head of every vector scan (the text's bytes up to the first aligned
// 64-byte boundary after its first byte).
#ifndef KARVELINT_SCAN_HEAD_HPP
#define KARVELINT_SCAN_HEAD_HPP

#include <cstdint>

#include "scan.hpp"
#include "token_value.hpp"

namespace karvelint::detail {
namespace {  // see token_value.hpp: one copy per instruction set

struct Head {
  ScanResult so_far;
  unsigned char* rest;  // where a block scan goes on; nullptr when the call is done
};

// Stores the fields from `p` on, going on from `so_far` (fewer than
// `capacity` stored), until the call is done or, when `Bounded`, until the
// next field would start at or after `limit`.
template <bool Bounded>
inline Head scan_fields_bytewise(unsigned char* p, const unsigned char* limit, std::int32_t* store,
                                 std::uint32_t capacity, ScanResult so_far) noexcept {
  std::uint32_t filled = so_far.filled;
  std::uint32_t total = so_far.total;
  while (!Bounded || p < limit) {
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

// A short text never gets to the block scan, so it pays for none of its
// set-up (nor for asking the CPU which one to run), and the block scan's
// loads start at a block boundary inside the text, never before it.
inline Head scan_head(unsigned char* text, std::int32_t* store, std::uint32_t capacity) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(text);
  unsigned char* const boundary = text + (64 - (address & 63));
  return scan_fields_bytewise<true>(text, boundary, store, capacity, {0, 0});
}

}  // namespace
}  // namespace karvelint::detail

#endif
