// The value lists the benchmark runs on, each with the total and token count
// it was built to have, so that every implementation can be checked against
// numbers that none of them computed.
#ifndef KARVELINT_BENCH_BENCH_TEXTS_HPP
#define KARVELINT_BENCH_BENCH_TEXTS_HPP

#include <cstdint>
#include <string>
#include <vector>

namespace karvelint_bench {

struct BenchText {
  std::string name;     // short, no '/': it names the benchmark
  std::string text;     // without the terminating NUL
  std::int32_t tokens;  // non-empty fields
  std::int32_t total;   // wrapping 32-bit total of every token
  bool large;           // a text the throughput targets are about
};

// The same texts on every run: the generators are seeded.
std::vector<BenchText> make_bench_texts();

}  // namespace karvelint_bench

#endif
