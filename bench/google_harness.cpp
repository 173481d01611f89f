// The harness on Google Benchmark: cases registered as benchmarks, figures as
// its counters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>

#include "harness.hpp"

namespace karvelint_bench::harness {

// Initialize removes the flags it recognizes from argv and lowers argc, so whatever remains after
// the program name is reported as unrecognized.
bool initialize(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  return !benchmark::ReportUnrecognizedArguments(argc, argv);
}

void add_case(const std::string& name, const CaseFacts& facts, std::function<void(State&)> body) {
  // The lambda owns its copy of the facts and the body, because it runs only after add_case has
  // returned.
  benchmark::RegisterBenchmark(name.c_str(), [facts, body = std::move(body)](State& state) {
    body(state);
    // Read once the body's loop is over. The inverted rate below is time divided by values
    // handled: 1000 values over 200 iterations in 0.002 s give 10 ns.
    const auto iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(iterations * facts.text_bytes));
    // Seconds per value; the console shows it with its unit ("12.3ns").
    state.counters["time_per_value"] = benchmark::Counter(
        facts.values * iterations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["values"] = facts.values;
    state.counters["slots"] = facts.slots;
    state.counters["text_bytes"] = facts.text_bytes;
  });
}

void add_context(const std::string& key, const std::string& value) {
  benchmark::AddCustomContext(key, value);
}

int run_all_cases() {
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

const char* harness_name() { return "Google Benchmark"; }
const char* timer_name() { return "thread CPU time"; }

}  // namespace karvelint_bench::harness
