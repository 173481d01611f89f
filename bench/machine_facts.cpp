/*
 * Describes the processor, the CPUs open to this process and the build target as short strings for
 * a report. Preprocessor branches pick the source for each platform, and the functions share no
 * state, so they can be called in any order. The two that query the machine answer "unknown" when
 * the query fails or the platform has none.
 */
#include "machine_facts.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#  include <cpuid.h>
#  define KARVELINT_BENCH_CPUID 1
#else
#  define KARVELINT_BENCH_CPUID 0
#endif
#if defined(_WIN32)
#  include <windows.h>
#elif defined(__linux__)
#  include <sched.h>
#endif

namespace karvelint_bench {

// From CPUID rather than /proc/cpuinfo, which a Windows program cannot read.
std::string cpu_model() {
#if KARVELINT_BENCH_CPUID
  unsigned int words[12] = {};
  unsigned int highest = 0;
  unsigned int b = 0;
  unsigned int c = 0;
  unsigned int d = 0;
  // Leaf 0x80000000 reports the highest extended leaf; the brand string takes three leaves, up to
  // 0x80000004.
  if (__get_cpuid(0x80000000u, &highest, &b, &c, &d) != 0 && highest >= 0x80000004u) {
    for (unsigned int leaf = 0; leaf < 3; ++leaf) {
      // Each leaf yields 16 bytes of text in four registers, so leaf 1 fills words 4 to 7.
      unsigned int* w = words + 4 * leaf;
      __get_cpuid(0x80000002u + leaf, &w[0], &w[1], &w[2], &w[3]);
    }
    // The extra zero byte ends the string even when all 48 bytes are in use.
    char brand[sizeof words + 1] = {};
    std::memcpy(brand, words, sizeof words);
    std::string s(brand);
    const auto first = s.find_first_not_of(' ');
    const auto last = s.find_last_not_of(' ');
    // A brand of nothing but blanks falls through to "unknown".
    if (first != std::string::npos) return s.substr(first, last - first + 1);
  }
#endif
  return "unknown";
}

std::string allowed_cpus() {
#if defined(_WIN32)
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0) {
    // One bit is set for each permitted CPU: a mask of binary 1011 gives "3".
    return std::to_string(std::popcount(static_cast<std::uintptr_t>(process)));
  }
#elif defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::to_string(CPU_COUNT(&set));
#endif
  return "unknown";
}

std::string build_target() {
#if defined(__x86_64__) || defined(_M_X64)
  std::string target = "x86-64";
#elif defined(__i386__) || defined(_M_IX86)
  std::string target = "i686";
#elif defined(__aarch64__)
  std::string target = "arm64";
#else
  std::string target = "other processor";
#endif
#if defined(_WIN32)
  // Wine's ntdll says so; Windows' has no such entry.
  using VersionFunction = const char* (*)();
  // ntdll is already loaded in every Windows process, so this handle needs no matching
  // FreeLibrary.
  if (HMODULE ntdll = GetModuleHandleA("ntdll.dll")) {
    if (FARPROC f = GetProcAddress(ntdll, "wine_get_version")) {
      const auto version = reinterpret_cast<VersionFunction>(reinterpret_cast<void (*)()>(f));
      return target + " Windows (Wine " + version() + ")";
    }
  }
  return target + " Windows";
#elif defined(__linux__)
  return target + " Linux";
#else
  return target;
#endif
}

}  // namespace karvelint_bench
