// The byte-at-a-time field loop: the whole of the bytewise scanner, and the
// head of every vector scan (the text's bytes up to the first aligned
// 64-byte boundary after its first byte).
#ifndef KARVELINT_GENERIC_SCAN_HEAD_HPP
#define KARVELINT_GENERIC_SCAN_HEAD_HPP

#include <cstdint>

#include "generic/token_value.hpp"
#include "scan.hpp"

namespace karvelint::detail {
namespace {  // see token_value.hpp: one copy per instruction set

// Where a loop of the call stopped: what it stored so far, and the first
// byte of the field where the call goes on (nullptr once the call is done).
struct Progress {
  ScanResult so_far;
  unsigned char* rest;
};

// Stores the fields from `p` on, going on from `so_far` (fewer than
// `capacity` stored), until the call is done or, when `Bounded`, until the
// next field would start at or after `limit`.
template <bool Bounded>
inline Progress scan_fields_bytewise(unsigned char* p, const unsigned char* limit,
                                     std::int32_t* store, std::uint32_t capacity,
                                     ScanResult so_far) noexcept {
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

// The first aligned 64-byte boundary after the text's first byte: the head
// goes byte by byte up to it. A short text never gets to the block scan, so
// it pays for none of its set-up (nor for asking the CPU which one to run),
// and the block scan's loads start at a block boundary inside the text,
// never before it.
inline unsigned char* head_boundary(unsigned char* text) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(text);
  return text + (64 - (address & 63));
}

// The head for the common short text alone: fields of one to nine digits,
// each ending at a comma or the NUL, from the text's start (capacity above
// 0). It stops, with `rest` at its start, at the first other field, and at
// the head's boundary; scan_fields_bytewise<true> goes on from there. It
// keeps so little live that a call it finishes need save no register.
inline Progress scan_short_fields(unsigned char* text, std::int32_t* store,
                                  std::uint32_t capacity) noexcept {
  unsigned char* const boundary = head_boundary(text);
  std::uint32_t filled = 0;
  std::uint32_t total = 0;
  unsigned char* p = text;
  while (p < boundary && is_digit(*p)) {
    const ParsedToken run = short_digit_run(p);
    if (*run.end == ',') {
      store[filled++] = run.value;
      total += static_cast<std::uint32_t>(run.value);
      *run.end = '\0';
      if (filled == capacity) return {{filled, total}, nullptr};
      p = run.end + 1;
    } else if (*run.end == '\0') {
      store[filled++] = run.value;
      total += static_cast<std::uint32_t>(run.value);
      return {{filled, total}, nullptr};
    } else {
      break;
    }
  }
  return {{filled, total}, p};
}

}  // namespace
}  // namespace karvelint::detail

#endif
