// Throughput of Szummaz beside what a caller could use instead, on the same
// texts in the same run: the library through its export, two standard-library
// baselines, the floor pass (the least any splitter can do), and a copy of
// the text alone. Every timed call gets a fresh copy of its text, so each
// case includes one copy, and the copy case is there to be subtracted.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#if defined(__linux__)
#  include <sched.h>
#endif

#include "baselines.hpp"
#include "bench_texts.hpp"
#include "floor_pass.hpp"
#include "karvelint.h"
#include "text_buffer.hpp"

namespace karvelint_bench {
namespace {

using SumFunction = std::int32_t (*)(char* values, std::int32_t slots);

FloorPass the_floor = nullptr;  // the widest path this CPU has, set in main

std::int32_t floor_only(char* values, std::int32_t /*slots*/) {
  return static_cast<std::int32_t>(the_floor(reinterpret_cast<unsigned char*>(values)));
}

// The floor plus the one store a conforming call must take and give back.
std::int32_t floor_with_store(char* values, std::int32_t slots) {
  std::unique_ptr<std::int32_t[]> store(new std::int32_t[static_cast<std::size_t>(slots)]);
  benchmark::DoNotOptimize(store.get());
  return floor_only(values, slots);
}

struct Implementation {
  const char* name;
  SumFunction sum;  // nullptr: the copy alone
};

constexpr Implementation library{"library", Szummaz};
constexpr Implementation strtok_strtol{"strtok_strtol", sum_strtok_strtol};
constexpr Implementation from_chars{"from_chars", sum_memchr_from_chars};
constexpr Implementation floor_pass{"floor", floor_only};
constexpr Implementation floor_new{"floor_new", floor_with_store};
constexpr Implementation copy_only{"copy", nullptr};

// One text with its pristine copy and the buffer the timed calls work in.
struct PreparedText {
  explicit PreparedText(BenchText t) : text(std::move(t)), pristine(text.text), work(text.text) {}
  BenchText text;
  TextBuffer pristine;
  TextBuffer work;
};

void run(benchmark::State& state, PreparedText& p, const Implementation& impl, std::int32_t slots) {
  char* const work = p.work.data();
  const char* const pristine = p.pristine.data();
  const std::size_t bytes = p.pristine.size() + 1;
  if (impl.sum == nullptr) {
    for (auto _ : state) {
      std::memcpy(work, pristine, bytes);
      benchmark::DoNotOptimize(work);
      benchmark::ClobberMemory();
    }
  } else {
    const SumFunction sum = impl.sum;
    for (auto _ : state) {
      std::memcpy(work, pristine, bytes);
      benchmark::DoNotOptimize(sum(work, slots));
      benchmark::ClobberMemory();
    }
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(p.pristine.size()));
  // Seconds per value; the console shows it with its unit ("12.3ns").
  state.counters["time_per_value"] =
      benchmark::Counter(static_cast<double>(p.text.tokens) * iterations,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["values"] = static_cast<double>(p.text.tokens);
  state.counters["slots"] = static_cast<double>(slots);
  state.counters["text_bytes"] = static_cast<double>(p.pristine.size());
}

// --- checks before anything is timed -------------------------------------

bool report_mismatch(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "karvelint-bench: %s: %s\n", what.c_str(), detail.c_str());
  return false;
}

// The library must give the total each text was built with; each baseline
// must give the same total and leave the same bytes; every floor path must
// turn exactly the commas before the terminator into NUL bytes.
bool check_implementations(std::vector<std::unique_ptr<PreparedText>>& texts,
                           const std::vector<FloorPath>& floors,
                           const std::vector<std::int32_t>& extra_slots) {
  bool ok = true;
  for (auto& p : texts) {
    std::vector<std::int32_t> slot_counts{p->text.tokens};
    for (const std::int32_t s : extra_slots) slot_counts.push_back(s);
    for (const std::int32_t slots : slot_counts) {
      const std::string where = p->text.name + " with " + std::to_string(slots) + " slots";
      p->work.restore_from(p->pristine);
      const std::int32_t total = Szummaz(p->work.data(), slots);
      if (slots >= p->text.tokens && total != p->text.total) {
        ok = report_mismatch(where, "library gives " + std::to_string(total) +
                                        ", text was built for " + std::to_string(p->text.total));
      }
      const std::string split(p->work.all_bytes());
      for (const Implementation* impl : {&strtok_strtol, &from_chars}) {
        p->work.restore_from(p->pristine);
        const std::int32_t t = impl->sum(p->work.data(), slots);
        if (t != total) {
          ok = report_mismatch(where, std::string(impl->name) + " gives " + std::to_string(t) +
                                          ", library " + std::to_string(total));
        }
        if (p->work.all_bytes() != split) {
          ok = report_mismatch(where,
                               std::string(impl->name) + " leaves other bytes than the library");
        }
      }
    }
    std::string all_commas_cut(p->pristine.all_bytes());
    std::uint32_t commas = 0;
    for (std::size_t i = 0; i < p->pristine.size(); ++i) {
      if (all_commas_cut[i] == ',') {
        all_commas_cut[i] = '\0';
        ++commas;
      }
    }
    for (const FloorPath& f : floors) {
      p->work.restore_from(p->pristine);
      const std::uint32_t n = f.pass(reinterpret_cast<unsigned char*>(p->work.data()));
      if (n != commas || p->work.all_bytes() != all_commas_cut) {
        ok = report_mismatch(p->text.name, std::string("floor path ") + f.name + " is wrong");
      }
    }
  }
  return ok;
}

std::string cpu_model() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos && colon + 2 <= line.size()) return line.substr(colon + 2);
    }
  }
  return "unknown";
}

// How many CPUs the run may use: 1 when it is pinned with taskset.
std::string allowed_cpus() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::to_string(CPU_COUNT(&set));
#endif
  return "unknown";
}

}  // namespace
}  // namespace karvelint_bench

int main(int argc, char** argv) {
  using namespace karvelint_bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  const std::vector<FloorPath> floors = available_floor_paths();
  the_floor = floors.front().pass;

  std::vector<std::unique_ptr<PreparedText>> texts;
  for (BenchText& t : make_bench_texts())
    texts.push_back(std::make_unique<PreparedText>(std::move(t)));

  // Slot counts far above the token count: the cost of a call must follow
  // its tokens, not the size of its store.
  const std::vector<std::int32_t> three_value_slots{1000, 1'000'000, 100'000'000};
  // Fewer slots than tokens too, so that the baselines are seen to stop
  // where the library stops.
  if (!check_implementations(texts, floors, {1, 1000})) return 1;

  for (auto& owned : texts) {
    PreparedText* p = owned.get();
    const std::string base = p->text.name + "/";
    for (const Implementation* impl :
         {&copy_only, &library, &strtok_strtol, &from_chars, &floor_pass}) {
      benchmark::RegisterBenchmark((base + impl->name).c_str(), [p, impl](benchmark::State& s) {
        run(s, *p, *impl, p->text.tokens);
      });
    }
    if (p->text.name == "4,8,15") {
      benchmark::RegisterBenchmark((base + floor_new.name).c_str(), [p](benchmark::State& s) {
        run(s, *p, floor_new, p->text.tokens);
      });
      for (const std::int32_t slots : three_value_slots) {
        for (const Implementation* impl : {&library, &floor_new}) {
          benchmark::RegisterBenchmark(
              (base + impl->name + "/slots:" + std::to_string(slots)).c_str(),
              [p, impl, slots](benchmark::State& s) { run(s, *p, *impl, slots); });
        }
      }
    }
    if (p->text.name == "int32") {
      benchmark::RegisterBenchmark((base + floor_new.name).c_str(), [p](benchmark::State& s) {
        run(s, *p, floor_new, p->text.tokens);
      });
      const std::int32_t slots = 10 * p->text.tokens;
      for (const Implementation* impl : {&library, &floor_new}) {
        benchmark::RegisterBenchmark(
            (base + impl->name + "/slots:" + std::to_string(slots)).c_str(),
            [p, impl, slots](benchmark::State& s) { run(s, *p, *impl, slots); });
      }
    }
  }

  benchmark::AddCustomContext("karvelint_cpu_model", cpu_model());
  benchmark::AddCustomContext("karvelint_allowed_cpus", allowed_cpus());
  benchmark::AddCustomContext("karvelint_compiler", KARVELINT_BENCH_COMPILER);
  benchmark::AddCustomContext("karvelint_build_type", KARVELINT_BENCH_BUILD_TYPE);
  benchmark::AddCustomContext("karvelint_floor_path", floors.front().name);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
