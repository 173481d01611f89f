// The libraries pinned to one scanner each, loaded by path as a host that
// chooses its own build would load them (dlopen, or LoadLibrary on Windows).
#ifndef KARVELINT_BENCH_SCANNER_LIBRARY_HPP
#define KARVELINT_BENCH_SCANNER_LIBRARY_HPP

#include <cstdint>
#include <string>
#include <string_view>

namespace karvelint_bench {

// Szummaz's type, for the library and for every implementation timed beside it.
using SumFunction = std::int32_t (*)(char* values, std::int32_t slots);

// One pinned library of the build: its scanner and its file, which the build
// puts beside the benchmark program.
struct ScannerLibraryFile {
  std::string_view scanner;
  std::string_view file_name;
};

// Loads `file_name` from the folder that holds the running program and
// returns its Szummaz. The library stays loaded for the rest of the process.
// On failure returns nullptr and says why in `error`.
SumFunction load_szummaz_beside_program(std::string_view file_name, std::string& error);

}  // namespace karvelint_bench

#endif
