// Array news that map pages of their own, so that a test can see which
// pages of a block were touched. While a MappedArrayNews is alive, every
// operator new[] of the process maps a fresh anonymous region, and the
// operator delete[] that frees it counts, with mincore, the region's pages
// that became resident before unmapping it. Pages nothing touched stay out
// of memory, so the count is exactly the pages that were written or read.
//
// Linux only: the replacement lives in this executable, and the library's
// undefined reference to operator new[] binds to it, as the allocation
// tests rely on too. Outside that scope the operators behave as the
// default ones do.
#ifndef KARVELINT_TESTS_MAPPED_ARRAY_NEW_HPP
#define KARVELINT_TESTS_MAPPED_ARRAY_NEW_HPP

#include <cstddef>

namespace karvelint_test {

// What the mapped array news saw.
struct MappedRegions {
  int allocated = 0;                 // regions handed out
  int freed = 0;                     // of those, how many were freed
  std::size_t last_size = 0;         // bytes the last request asked for
  std::size_t last_pages = 0;        // pages of the last region freed
  std::size_t last_resident = 0;     // of those, how many had been touched
  bool last_first_resident = false;  // whether its first page was one
};

class MappedArrayNews {
 public:
  MappedArrayNews();
  ~MappedArrayNews();
  MappedArrayNews(const MappedArrayNews&) = delete;
  MappedArrayNews& operator=(const MappedArrayNews&) = delete;

  MappedRegions seen() const;

  // Whether this process's own array new reaches the mapped one: a tool
  // that replaces operator new[] itself (Valgrind does) takes both the
  // test's calls and the library's.
  bool in_effect();
};

}  // namespace karvelint_test

#endif
