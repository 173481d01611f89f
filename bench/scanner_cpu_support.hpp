// What each scanner needs from the CPU, in the order the shipped library's
// dispatch prefers them: a call takes the first scanner of this list that
// the build has and the CPU runs. The checks are the ones the dispatch
// makes, with the same __builtin_cpu_supports names, so the benchmark can
// say which scanner the shipped library picked without timing it, and never
// loads a pinned library whose instructions this CPU lacks.
//
// The header stands alone (no benchmark code in it), so that the dispatch
// and the test guards can share it.
#ifndef KARVELINT_BENCH_SCANNER_CPU_SUPPORT_HPP
#define KARVELINT_BENCH_SCANNER_CPU_SUPPORT_HPP

#include <string_view>

namespace karvelint_bench {

struct ScannerSupport {
  std::string_view name;  // as in the build's scanner list
  bool (*cpu_runs)();     // whether this CPU has every feature it is built for
};

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// __builtin_cpu_supports takes only string literals, hence one function each.
inline bool cpu_runs_avx512() {
  return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2");
}
inline bool cpu_runs_avx2() {
  return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("avx2");
}
inline bool cpu_runs_sse2() { return __builtin_cpu_supports("sse2"); }
#else
inline bool cpu_runs_avx512() { return false; }
inline bool cpu_runs_avx2() { return false; }
inline bool cpu_runs_sse2() { return false; }
#endif
inline bool cpu_runs_anything() { return true; }

inline constexpr ScannerSupport scanners_by_preference[] = {
    {"avx512", cpu_runs_avx512},
    {"avx2", cpu_runs_avx2},
    {"sse2", cpu_runs_sse2},
    {"bytewise", cpu_runs_anything},
};

// The entry for `name`, or nullptr for a scanner this list does not know.
constexpr const ScannerSupport* find_scanner_support(std::string_view name) {
  for (const ScannerSupport& s : scanners_by_preference) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

}  // namespace karvelint_bench

#endif
