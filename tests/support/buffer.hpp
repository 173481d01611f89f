// Test buffers: a text with its NUL, compared as whole byte sequences so
// that embedded NULs and bytes past the terminator are seen.
#ifndef KARVELINT_TESTS_BUFFER_HPP
#define KARVELINT_TESTS_BUFFER_HPP

#include <cstdint>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace karvelint_test {

using Bytes = std::vector<unsigned char>;

// Every byte of `s`, embedded NULs included, followed by one NUL.
inline Bytes bytes_of(std::string_view s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

inline char* as_text(Bytes& b) { return reinterpret_cast<char*>(b.data()); }

// Printable form for failure messages: \0 for NUL, \xNN for other controls.
inline std::string show(const Bytes& b) {
  std::ostringstream os;
  os << '"';
  for (const unsigned char c : b) {
    if (c == 0) {
      os << "\\0";
    } else if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      os << "\\x" << std::hex << std::setw(2) << std::setfill('0') << static_cast<unsigned>(c)
         << std::dec;
    } else {
      os << static_cast<char>(c);
    }
  }
  os << '"';
  return os.str();
}

}  // namespace karvelint_test

#endif
