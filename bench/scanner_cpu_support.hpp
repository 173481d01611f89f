// The build's scanners in the order the shipped library's dispatch prefers
// them (a call takes the first one that the CPU runs), each with the
// library's own check of the CPU, from the scanner_features.h that the build
// makes from its one scanner list. So the benchmark can say which scanner
// the shipped library picked without timing it, and never loads a pinned
// library whose instructions this CPU lacks.
#ifndef KARVELINT_BENCH_SCANNER_CPU_SUPPORT_HPP
#define KARVELINT_BENCH_SCANNER_CPU_SUPPORT_HPP

#include <array>
#include <cstddef>
#include <string_view>

#include "scanner_features.h"

namespace karvelint_bench {

struct ScannerSupport {
  std::string_view name;  // as in the build's scanner list
  bool (*cpu_runs)();     // whether this CPU has every feature it is built for
  bool shipped;           // whether the shipped library's dispatch may pick it
};

// The list's order is the preference reversed.
#define KARVELINT_BENCH_SCANNER(name, NAME, shipped)                                   \
  ScannerSupport{#name, [] { return static_cast<bool>(KARVELINT_CPU_RUNS_##NAME()); }, \
                 (shipped) != 0},
inline constexpr auto scanners_by_preference = [] {
  constexpr ScannerSupport in_list_order[] = {KARVELINT_SCANNER_LIST(KARVELINT_BENCH_SCANNER)};
  constexpr std::size_t n = sizeof in_list_order / sizeof in_list_order[0];
  std::array<ScannerSupport, n> reversed{};
  for (std::size_t i = 0; i < n; ++i) reversed[i] = in_list_order[n - 1 - i];
  return reversed;
}();
#undef KARVELINT_BENCH_SCANNER

// The entry for `name`, or nullptr for a scanner this list does not know.
constexpr const ScannerSupport* find_scanner_support(std::string_view name) {
  for (const ScannerSupport& s : scanners_by_preference) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

}  // namespace karvelint_bench

#endif
