// Linked into the suite's executables for a library pinned to one scanner:
// when this CPU cannot run that scanner, every test is skipped with a note
// instead of dying on an illegal instruction.
#include <gtest/gtest.h>

#include <string>

#ifndef KARVELINT_TEST_SCANNER
#  error "KARVELINT_TEST_SCANNER must name the scanner the library under test is pinned to"
#endif

namespace {

bool cpu_runs(const std::string& scanner) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  const bool bmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  if (scanner == "sse2") return __builtin_cpu_supports("sse2");
  if (scanner == "avx2") return bmi && __builtin_cpu_supports("avx2");
  if (scanner == "avx512") {
    return bmi && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2");
  }
#endif
  // The portable scanners run everywhere.
  return scanner == "bytewise" || scanner == "words";
}

class ScannerGuard : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!cpu_runs(KARVELINT_TEST_SCANNER)) {
      GTEST_SKIP() << "this CPU cannot run the " KARVELINT_TEST_SCANNER
                      " scanner, so the library pinned to it is not tested here";
    }
  }
};

[[maybe_unused]] ::testing::Environment* const guard =
    ::testing::AddGlobalTestEnvironment(new ScannerGuard);

}  // namespace
