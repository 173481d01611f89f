// A C++ host that links karvelint and catches the allocation failure.
#include <cstdint>
#include <iostream>
#include <new>
#include <string>

#include "karvelint.h"

namespace {

// The total, or a note when the slot count cannot be allocated.
void add_up(std::string text, std::int32_t slots) {
  std::cout << '"' << text << "\" with " << slots << " slots: ";
  try {
    // std::string::data() is writable since C++17; the call splits it in place.
    std::cout << Szummaz(text.data(), slots) << '\n';
  } catch (const std::bad_alloc& e) {
    // Thrown before the text is touched, so it is still whole.
    std::cout << "no store (" << e.what() << "), text still \"" << text << "\"\n";
  }
}

}  // namespace

int main() {
  add_up("4,8,15", 3);
  add_up("1,2,3", 2);  // only the first two values are stored
  add_up("1,2,3", -1);
}
