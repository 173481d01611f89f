// The benchmark's own harness, for targets without Google Benchmark (the
// Windows build). It follows that framework where the report depends on it:
// the same flags, an iteration count grown until one run lasts the minimum
// time, repetitions (interleaved across cases on request) and the median,
// mean, standard deviation and CV of each case, written as the same JSON.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <time.h>
#  include <unistd.h>
#endif

namespace karvelint_bench::harness {

#if defined(_WIN32)
// Windows' thread times advance in scheduler ticks (about 16 ms), far too
// coarse for runs of a tenth of a second, so the harness reads the
// performance counter; pinned to one CPU, the two differ only by what other
// processes take from that CPU.
double clock_seconds() noexcept {
  // Static, so the frequency is asked for once; it does not change while the system runs. At
  // 10,000,000 counts a second a tick is 1e-7 s.
  static const double tick = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1.0 / static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * tick;
}
const char* timer_name() { return "wall clock (performance counter)"; }
#else
// Counts only the CPU time of the calling thread: time spent asleep or preempted is left out, and
// so is work done on other threads.
double clock_seconds() noexcept {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
const char* timer_name() { return "thread CPU time"; }
#endif

const char* harness_name() { return "own harness"; }

namespace {

// A registered case and its results. `iterations` stays 0 until calibrate has chosen it, and the
// times are appended by run_all_cases in the order the repetitions ran.
struct Case {
  std::string name;
  CaseFacts facts;
  std::function<void(State&)> body;
  std::uint64_t iterations = 0;
  std::vector<double> ns_per_iteration;  // one per repetition
};

// The flags' values, written by initialize and read by run_all_cases and write_json. The defaults
// apply to flags that are not given.
struct Options {
  int repetitions = 1;
  double min_time = 0.5;
  bool interleave = false;
  bool aggregates_only = false;
  std::string out;
  std::string filter;
};

// A function-local static is built on first use, so cases may be added even during static
// initialization. run_all_cases keeps pointers to the elements, so no case may be added while it
// runs: growth could move them.
std::vector<Case>& cases() {
  static std::vector<Case> all;
  return all;
}
std::vector<std::pair<std::string, std::string>>& context() {
  static std::vector<std::pair<std::string, std::string>> all;
  return all;
}
Options& options() {
  static Options o;
  return o;
}

// "--name=value": the value, when `arg` is that flag.
bool flag_value(const std::string& arg, const std::string& name, std::string& value) {
  // The "=" is part of the match, which keeps "--benchmark_out_format=json" from being taken for
  // the flag "benchmark_out".
  const std::string prefix = "--" + name + "=";
  if (arg.rfind(prefix, 0) != 0) return false;
  value = arg.substr(prefix.size());
  return true;
}

// Any other spelling, "on" and "True" included, means false.
bool parse_bool(const std::string& s) { return s == "true" || s == "1" || s == "yes"; }

// Grows the iteration count as Google Benchmark does, until one run of the
// case lasts at least the minimum time.
std::uint64_t calibrate(Case& c, double min_time) {
  constexpr std::uint64_t most = 1'000'000'000;
  std::uint64_t n = 1;
  for (;;) {
    // A State serves one run, so every attempt gets a new one, carrying the count to try.
    State state(n);
    c.body(state);
    const double seconds = state.seconds();
    if (seconds >= min_time || n >= most) return n;
    // Aims 40% past the minimum so that the next run is likely to suffice: with a minimum of 0.5
    // s, 1000 iterations in 0.1 s give a factor of 7 and a next count of 7000. The floor of 1e-9
    // prevents division by zero when the clock saw no time pass.
    double multiplier = min_time * 1.4 / std::max(seconds, 1e-9);
    // A run of a tenth of the minimum or less is a poor basis for a forecast, so growth is held to
    // tenfold: 0.001 s would otherwise ask for a factor of 700.
    if (seconds / min_time <= 0.1) multiplier = std::min(multiplier, 10.0);
    const auto next = static_cast<std::uint64_t>(static_cast<double>(n) * multiplier);
    // At least one more iteration each time, or truncation could stall the loop: 1 times 1.4
    // truncates to 1. The cap makes the loop end even for a body that takes no measurable time.
    n = std::min(most, std::max(next, n + 1));
  }
}

// Sorts its own copy, because the caller's order gives the repetition indexes. The list must not
// be empty. For 3, 1, 2, 10 the middle pair is 2 and 3, and the result 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string json_number(double x) {
  // JSON has no notation for infinity or NaN.
  if (!std::isfinite(x)) return "0";
  std::ostringstream s;
  // 17 significant digits are enough to read back the same double.
  s.precision(17);
  s << x;
  return s.str();
}

std::string now_iso8601() {
  const std::time_t t = std::time(nullptr);
  char text[32] = {};
  // gmtime gives UTC, which is what makes the fixed "+00:00" true.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", std::gmtime(&t));
  return text;
}

int cpu_count() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<int>(info.dwNumberOfProcessors);
#else
  return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
#endif
}

// One entry of the "benchmarks" array. `aggregate` is "" for a repetition.
std::string entry(const Case& c, std::size_t family, const std::string& aggregate, double ns,
                  std::uint64_t iterations, int repetitions, int repetition_index) {
  // An aggregate's name carries a suffix, such as "x_median", while its run_name remains "x", so a
  // reader can group all entries of a case.
  const bool is_aggregate = !aggregate.empty();
  std::ostringstream e;
  e << "    {\n"
    << "      \"name\": " << json_string(is_aggregate ? c.name + "_" + aggregate : c.name) << ",\n"
    << "      \"family_index\": " << family << ",\n"
    << "      \"per_family_instance_index\": 0,\n"
    << "      \"run_name\": " << json_string(c.name) << ",\n"
    << "      \"run_type\": " << (is_aggregate ? "\"aggregate\"" : "\"iteration\"") << ",\n"
    << "      \"repetitions\": " << repetitions << ",\n";
  if (is_aggregate) {
    e << "      \"aggregate_name\": " << json_string(aggregate) << ",\n"
      << "      \"aggregate_unit\": " << (aggregate == "cv" ? "\"percentage\"" : "\"time\"")
      << ",\n";
  } else {
    e << "      \"repetition_index\": " << repetition_index << ",\n";
  }
  // The harness has one clock, so real_time and cpu_time hold the same figure. For "cv" that
  // figure is a bare ratio, 0.02 for 2%, despite the time unit.
  e << "      \"threads\": 1,\n"
    << "      \"iterations\": " << iterations << ",\n"
    << "      \"real_time\": " << json_number(ns) << ",\n"
    << "      \"cpu_time\": " << json_number(ns) << ",\n"
    << "      \"time_unit\": \"ns\",\n"
    << "      \"slots\": " << json_number(c.facts.slots) << ",\n"
    << "      \"text_bytes\": " << json_number(c.facts.text_bytes) << ",\n"
    << "      \"values\": " << json_number(c.facts.values) << "\n"
    << "    }";
  return e.str();
}

// Builds the whole document in memory before opening the file. Every case in `run` must have its
// repetitions behind it, since the statistics divide by their number.
bool write_json(const std::string& path, const std::vector<Case*>& run) {
  const Options& o = options();
  std::ostringstream j;
  j << "{\n  \"context\": {\n"
    << "    \"date\": " << json_string(now_iso8601()) << ",\n"
    << "    \"num_cpus\": " << cpu_count() << ",\n"
    << "    \"caches\": []";
  // Each pair brings its own leading comma, which works because fixed members always precede it.
  for (const auto& [key, value] : context())
    j << ",\n    " << json_string(key) << ": " << json_string(value);
  j << "\n  },\n  \"benchmarks\": [\n";
  std::vector<std::string> entries;
  for (std::size_t family = 0; family < run.size(); ++family) {
    const Case& c = *run[family];
    const std::vector<double>& t = c.ns_per_iteration;
    const bool aggregates = o.repetitions > 1;
    // The aggregates-only option counts only when there are aggregates; with a single repetition,
    // obeying it would leave the case out of the output.
    if (!aggregates || !o.aggregates_only) {
      for (std::size_t r = 0; r < t.size(); ++r)
        entries.push_back(
            entry(c, family, "", t[r], c.iterations, o.repetitions, static_cast<int>(r)));
    }
    if (aggregates) {
      double mean = 0;
      for (const double x : t) mean += x;
      mean /= static_cast<double>(t.size());
      double squares = 0;
      for (const double x : t) squares += (x - mean) * (x - mean);
      // The sample deviation, with n - 1 below the line; aggregates need two repetitions or more,
      // so this is not zero. Times of 10, 12 and 14 have mean 12 and squares adding to 8, so the
      // deviation is 2 and the CV about 0.167.
      const double stddev = std::sqrt(squares / static_cast<double>(t.size() - 1));
      entries.push_back(entry(c, family, "mean", mean, c.iterations, o.repetitions, 0));
      entries.push_back(entry(c, family, "median", median(t), c.iterations, o.repetitions, 0));
      entries.push_back(entry(c, family, "stddev", stddev, c.iterations, o.repetitions, 0));
      entries.push_back(
          entry(c, family, "cv", mean > 0 ? stddev / mean : 0, c.iterations, o.repetitions, 0));
    }
  }
  // The last entry gets no comma, since JSON forbids a trailing one.
  for (std::size_t i = 0; i < entries.size(); ++i)
    j << entries[i] << (i + 1 < entries.size() ? ",\n" : "\n");
  j << "  ]\n}\n";
  // Binary mode keeps Windows from turning each newline into two bytes.
  std::ofstream file(path, std::ios::binary);
  file << j.str();
  return static_cast<bool>(file);
}

}  // namespace

// Goes through all arguments even after an error, so that one call reports every unsupported
// harness flag. Arguments it does not own are moved to the front of argv; any left at the end make
// it return false.
bool initialize(int& argc, char** argv) {
  Options& o = options();
  int kept = 1;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string v;
    if (flag_value(arg, "benchmark_repetitions", v)) {
      // atoi gives 0 for text that is not a number, and the maximum raises that and negative
      // counts to 1. The statistics in run_all_cases rely on at least one repetition.
      o.repetitions = std::max(1, std::atoi(v.c_str()));
    } else if (flag_value(arg, "benchmark_min_time", v)) {
      o.min_time = std::atof(v.c_str());  // "0.2" or "0.2s"
    } else if (flag_value(arg, "benchmark_enable_random_interleaving", v)) {
      o.interleave = parse_bool(v);
    } else if (flag_value(arg, "benchmark_report_aggregates_only", v)) {
      o.aggregates_only = parse_bool(v);
    } else if (flag_value(arg, "benchmark_out", v)) {
      o.out = v;
    } else if (flag_value(arg, "benchmark_out_format", v)) {
      if (v != "json") {
        std::cerr << "karvelint-bench: this harness writes only --benchmark_out_format=json\n";
        ok = false;
      }
    } else if (flag_value(arg, "benchmark_filter", v)) {
      o.filter = v;
    } else if (arg.rfind("--benchmark_", 0) == 0) {
      // Reached only after the known flags were tried, so this catches options of Google Benchmark
      // that have no counterpart here.
      std::cerr << "karvelint-bench: this harness does not take " << arg << "\n";
      ok = false;
    } else {
      // `kept` never exceeds `i`, so no argument is overwritten before it has been read.
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (kept > 1) {
    std::cerr << "karvelint-bench: unrecognized argument " << argv[1] << "\n";
    ok = false;
  }
  return ok;
}

void add_case(const std::string& name, const CaseFacts& facts, std::function<void(State&)> body) {
  cases().push_back({name, facts, std::move(body), 0, {}});
}

void add_context(const std::string& key, const std::string& value) {
  context().emplace_back(key, value);
}

int run_all_cases() {
  const Options& o = options();
  std::vector<Case*> run;
  // An empty filter becomes ".", which matches any name of at least one character. The search may
  // match anywhere in a name, so "int32" also selects "int32_1k"; anchors narrow it.
  const std::regex filter(o.filter.empty() ? "." : o.filter);
  for (Case& c : cases()) {
    if (std::regex_search(c.name, filter)) run.push_back(&c);
  }
  std::cout << "Running " << run.size() << " cases, " << o.repetitions
            << " repetition(s) of at least " << o.min_time << " s each (" << harness_name() << ", "
            << timer_name() << ")" << std::endl;
  // All calibration comes before the first recorded run, and each case keeps its count, so its
  // repetitions are comparable.
  for (Case* c : run) c->iterations = calibrate(*c, o.min_time);

  // Every repetition of every case, shuffled when asked, so that a noisy
  // neighbour's burst spoils a few repetitions of many cases rather than
  // many of one.
  std::vector<Case*> order;
  // Appends whole rounds: cases A and B with three repetitions give A B A B A B, so repetitions of
  // a case are spread out even without shuffling.
  for (int r = 0; r < o.repetitions; ++r) order.insert(order.end(), run.begin(), run.end());
  // The constant seed gives the same order on every run of the same program with the same cases
  // and repetitions.
  if (o.interleave) std::shuffle(order.begin(), order.end(), std::mt19937_64(12));
  for (Case* c : order) {
    State state(c->iterations);
    c->body(state);
    // Seconds for the whole run become nanoseconds for one iteration: 0.7 s over 7,000,000
    // iterations is 100 ns.
    c->ns_per_iteration.push_back(state.seconds() * 1e9 / static_cast<double>(c->iterations));
  }

  std::cout << std::left << std::setw(40) << "case" << std::right << std::setw(16) << "median ns"
            << std::setw(14) << "iterations" << std::setw(9) << "CV"
            << "\n";
  for (const Case* c : run) {
    // Never empty, because every selected case went into `order` at least once; the mean and the
    // median depend on that.
    const std::vector<double>& t = c->ns_per_iteration;
    double mean = 0;
    for (const double x : t) mean += x;
    mean /= static_cast<double>(t.size());
    double squares = 0;
    for (const double x : t) squares += (x - mean) * (x - mean);
    // One repetition has no spread and would divide by zero, so its CV is shown as 0.
    const double cv =
        t.size() > 1 ? std::sqrt(squares / static_cast<double>(t.size() - 1)) / mean : 0;
    std::cout << std::left << std::setw(40) << c->name << std::right << std::fixed
              << std::setprecision(2) << std::setw(16) << median(t) << std::setw(14)
              << c->iterations << std::setprecision(1) << std::setw(8) << cv * 100 << "%\n";
  }
  // The table is already printed at this point, so a file that cannot be written costs only the
  // JSON and turns the exit code to 1.
  if (!o.out.empty() && !write_json(o.out, run)) {
    std::cerr << "karvelint-bench: cannot write " << o.out << "\n";
    return 1;
  }
  return 0;
}

}  // namespace karvelint_bench::harness
