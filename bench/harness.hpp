// How the benchmark's cases are timed: with Google Benchmark where the target
// has it, otherwise with the benchmark's own harness (own_harness.cpp), which
// takes the same command-line flags and writes the same JSON. The cases are
// written once, against this interface.
#ifndef KARVELINT_BENCH_HARNESS_HPP
#define KARVELINT_BENCH_HARNESS_HPP

#include <functional>
#include <string>

#if KARVELINT_BENCH_GOOGLE_BENCHMARK
#  include <benchmark/benchmark.h>
#else
#  include "own_harness_state.hpp"
#endif

namespace karvelint_bench::harness {

#if KARVELINT_BENCH_GOOGLE_BENCHMARK
using State = benchmark::State;
template <class T>
inline void do_not_optimize(T&& value) {
  benchmark::DoNotOptimize(value);
}
inline void clobber_memory() { benchmark::ClobberMemory(); }
#endif

// What the report needs to know of a case besides its time.
struct CaseFacts {
  double values;      // tokens in its text
  double slots;       // the slot count of each call
  double text_bytes;  // bytes of its text, without the NUL
};

// Takes the harness's own flags out of argv. Returns false, having said
// why, when an argument is not one of them.
bool initialize(int& argc, char** argv);

// `body` runs `for (auto _ : state) { ... }` around what it times.
void add_case(const std::string& name, const CaseFacts& facts, std::function<void(State&)> body);

// A key and value for the "context" of the JSON output.
void add_context(const std::string& key, const std::string& value);

// Runs every case as the flags say. Returns the process's exit code.
int run_all_cases();

// "Google Benchmark" or "own harness"; and what its times measure.
const char* harness_name();
const char* timer_name();

}  // namespace karvelint_bench::harness

#endif
