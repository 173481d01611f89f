// Linked into the suite's executables for a library pinned to one scanner:
// when this CPU cannot run that scanner, every test is skipped with a note
// instead of dying on an illegal instruction. The check is the library's
// own, KARVELINT_CPU_RUNS_<NAME>() from the build's scanner list.
#include <gtest/gtest.h>

#include "scanner_features.h"

#if !defined(KARVELINT_TEST_SCANNER) || !defined(KARVELINT_TEST_SCANNER_RUNS)
#  error "KARVELINT_TEST_SCANNER and KARVELINT_TEST_SCANNER_RUNS must name the pinned scanner"
#endif

namespace {

class ScannerGuard : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!(KARVELINT_TEST_SCANNER_RUNS)) {
      GTEST_SKIP() << "this CPU cannot run the " KARVELINT_TEST_SCANNER
                      " scanner, so the library pinned to it is not tested here";
    }
  }
};

[[maybe_unused]] ::testing::Environment* const guard =
    ::testing::AddGlobalTestEnvironment(new ScannerGuard);

}  // namespace
