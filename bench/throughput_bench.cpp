// Throughput of Szummaz beside what a caller could use instead, on the same
// texts in the same run: the shipped library through its export, every
// library pinned to one scanner that this CPU runs (loaded by path), two
// standard-library baselines, the floor pass (the least any splitter can
// do), and a copy of the text alone. Every timed call gets a fresh copy of
// its text, so each case includes one copy, and the copy case is there to be
// subtracted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "baselines.hpp"
#include "bench_texts.hpp"
#include "built_scanners.hpp"
#include "floor_pass.hpp"
#include "harness.hpp"
#include "karvelint.h"
#include "machine_facts.hpp"
#include "scanner_cpu_support.hpp"
#include "scanner_library.hpp"
#include "text_buffer.hpp"

namespace karvelint_bench {
namespace {

// A scanner the build has but the support list does not know would be
// neither loaded nor skipped with reason: the build stops instead.
constexpr bool every_built_scanner_is_known() {
  for (const ScannerLibraryFile& f : built_scanners) {
    if (find_scanner_support(f.scanner) == nullptr) return false;
  }
  return true;
}
static_assert(every_built_scanner_is_known(),
              "a scanner of the build has no entry in bench/scanner_cpu_support.hpp");

FloorPass the_floor = nullptr;  // the widest path this CPU has, set in main

std::int32_t floor_only(char* values, std::int32_t /*slots*/) {
  return static_cast<std::int32_t>(the_floor(reinterpret_cast<unsigned char*>(values)));
}

// The floor plus the one store a conforming call must take and give back.
std::int32_t floor_with_store(char* values, std::int32_t slots) {
  std::unique_ptr<std::int32_t[]> store(new std::int32_t[static_cast<std::size_t>(slots)]);
  harness::do_not_optimize(store.get());
  return floor_only(values, slots);
}

struct Implementation {
  std::string name;
  SumFunction sum;  // nullptr: the copy alone
};

// The scanner the shipped library's dispatch takes on this CPU: the first
// of its order of preference that the build has, the CPU runs and the
// dispatch may pick.
std::string_view scanner_the_library_picks() {
  for (const ScannerSupport& s : scanners_by_preference) {
    for (const ScannerLibraryFile& f : built_scanners) {
      if (f.scanner == s.name && s.shipped && s.cpu_runs()) return s.name;
    }
  }
  return "none";
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ',';
    out += n;
  }
  return out;
}

// One text with its pristine copy and the buffer the timed calls work in.
struct PreparedText {
  explicit PreparedText(BenchText t) : text(std::move(t)), pristine(text.text), work(text.text) {}
  BenchText text;
  TextBuffer pristine;
  TextBuffer work;
};

void run(harness::State& state, PreparedText& p, SumFunction sum, std::int32_t slots) {
  char* const work = p.work.data();
  const char* const pristine = p.pristine.data();
  const std::size_t bytes = p.pristine.size() + 1;
  if (sum == nullptr) {
    for (auto _ : state) {
      std::memcpy(work, pristine, bytes);
      harness::do_not_optimize(work);
      harness::clobber_memory();
    }
  } else {
    for (auto _ : state) {
      std::memcpy(work, pristine, bytes);
      harness::do_not_optimize(sum(work, slots));
      harness::clobber_memory();
    }
  }
}

void add_case(const std::string& name, PreparedText* p, SumFunction sum, std::int32_t slots) {
  const harness::CaseFacts facts{static_cast<double>(p->text.tokens), static_cast<double>(slots),
                                 static_cast<double>(p->pristine.size())};
  harness::add_case(name, facts,
                    [p, sum, slots](harness::State& state) { run(state, *p, sum, slots); });
}

// --- checks before anything is timed -------------------------------------

bool report_mismatch(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "karvelint-bench: %s: %s\n", what.c_str(), detail.c_str());
  return false;
}

// The shipped library must give the total each text was built with; every
// pinned library and baseline must give the same total and leave the same
// bytes; every floor path must turn exactly the commas before the
// terminator into NUL bytes.
bool check_implementations(std::vector<std::unique_ptr<PreparedText>>& texts,
                           const std::vector<Implementation>& others,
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
      for (const Implementation& impl : others) {
        p->work.restore_from(p->pristine);
        const std::int32_t t = impl.sum(p->work.data(), slots);
        if (t != total) {
          ok = report_mismatch(where, impl.name + " gives " + std::to_string(t) + ", library " +
                                          std::to_string(total));
        }
        if (p->work.all_bytes() != split) {
          ok = report_mismatch(where, impl.name + " leaves other bytes than the library");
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

}  // namespace
}  // namespace karvelint_bench

int main(int argc, char** argv) {
  using namespace karvelint_bench;
  if (!harness::initialize(argc, argv)) return 2;

  const std::vector<FloorPath> floors = available_floor_paths();
  the_floor = floors.front().pass;

  // Every pinned library this CPU can run, in the build's order.
  std::vector<Implementation> scanners;
  std::vector<std::string> built;
  std::vector<std::string> timed;
  std::vector<std::string> skipped;
  for (const ScannerLibraryFile& f : built_scanners) {
    const std::string name(f.scanner);
    built.push_back(name);
    if (!find_scanner_support(f.scanner)->cpu_runs()) {
      std::fprintf(stderr, "karvelint-bench: this CPU cannot run the %s scanner; not timed\n",
                   name.c_str());
      skipped.push_back(name);
      continue;
    }
    std::string error;
    const SumFunction sum = load_szummaz_beside_program(f.file_name, error);
    if (sum == nullptr) {
      std::fprintf(stderr, "karvelint-bench: %s\n", error.c_str());
      return 1;
    }
    scanners.push_back({name, sum});
    timed.push_back(name);
  }

  std::vector<std::unique_ptr<PreparedText>> texts;
  for (BenchText& t : make_bench_texts())
    texts.push_back(std::make_unique<PreparedText>(std::move(t)));

  const Implementation library{"library", Szummaz};
  const Implementation strtok_strtol{"strtok_strtol", sum_strtok_strtol};
  const Implementation from_chars{"from_chars", sum_memchr_from_chars};
  const Implementation floor_pass{"floor", floor_only};
  const Implementation floor_new{"floor_new", floor_with_store};
  const Implementation copy_only{"copy", nullptr};

  std::vector<Implementation> checked = scanners;
  checked.push_back(strtok_strtol);
  checked.push_back(from_chars);
  // Slot counts far above the token count: the cost of a call must follow
  // its tokens, not the size of its store.
  const std::vector<std::int32_t> three_value_slots{1000, 1'000'000, 100'000'000};
  // Fewer slots than tokens too, so that the others are seen to stop where
  // the library stops.
  if (!check_implementations(texts, checked, floors, {1, 1000})) return 1;

  for (auto& owned : texts) {
    PreparedText* p = owned.get();
    const std::string base = p->text.name + "/";
    std::vector<const Implementation*> each{&copy_only, &library};
    for (const Implementation& s : scanners) each.push_back(&s);
    for (const Implementation* impl : {&strtok_strtol, &from_chars, &floor_pass})
      each.push_back(impl);
    for (const Implementation* impl : each)
      add_case(base + impl->name, p, impl->sum, p->text.tokens);

    std::vector<std::int32_t> more_slots;
    if (p->text.name == "4,8,15") more_slots = three_value_slots;
    if (p->text.name == "int32") more_slots = {10 * p->text.tokens};
    if (!more_slots.empty()) add_case(base + floor_new.name, p, floor_new.sum, p->text.tokens);
    for (const std::int32_t slots : more_slots) {
      for (const Implementation* impl : {&library, &floor_new})
        add_case(base + impl->name + "/slots:" + std::to_string(slots), p, impl->sum, slots);
    }
  }

  std::vector<std::string> floor_paths;
  for (const FloorPath& f : floors) floor_paths.emplace_back(f.name);
  harness::add_context("karvelint_cpu_model", cpu_model());
  harness::add_context("karvelint_allowed_cpus", allowed_cpus());
  harness::add_context("karvelint_target", build_target());
  harness::add_context("karvelint_compiler", KARVELINT_BENCH_COMPILER);
  harness::add_context("karvelint_build_type", KARVELINT_BENCH_BUILD_TYPE);
  harness::add_context("karvelint_floor_path", floors.front().name);
  harness::add_context("karvelint_floor_paths_checked", joined(floor_paths));
  harness::add_context("karvelint_scanners_built", joined(built));
  harness::add_context("karvelint_scanners_timed", joined(timed));
  harness::add_context("karvelint_scanners_skipped", joined(skipped));
  std::vector<std::string> pinned_only;
  for (const ScannerSupport& s : scanners_by_preference) {
    if (!s.shipped) pinned_only.emplace_back(s.name);
  }
  harness::add_context("karvelint_scanners_pinned_only", joined(pinned_only));
  harness::add_context("karvelint_library_scanner", std::string(scanner_the_library_picks()));
  harness::add_context("karvelint_harness", harness::harness_name());
  harness::add_context("karvelint_timer", harness::timer_name());
  return harness::run_all_cases();
}
