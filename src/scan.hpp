// The split-and-convert pass: from the text into the value store.
#ifndef KARVELINT_SCAN_HPP
#define KARVELINT_SCAN_HPP

#include <cstdint>

namespace karvelint::detail {

// Splits `text` in place and stores the value of token k in store[k], for
// k below `capacity`. Overwrites with NUL the comma right after each stored
// token and stops once `capacity` tokens are stored, leaving the rest of the
// text unread. Returns how many slots it filled. `capacity` may be 0.
using ScanFunction = std::uint32_t (*)(unsigned char* text, std::int32_t* store,
                                       std::uint32_t capacity);

std::uint32_t scan_bytewise(unsigned char* text, std::int32_t* store,
                            std::uint32_t capacity) noexcept;

}  // namespace karvelint::detail

#endif
