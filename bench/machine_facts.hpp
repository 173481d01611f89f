// What the benchmark's output says about where it ran, so that figures from
// different machines, targets and runs are never mistaken for each other.
#ifndef KARVELINT_BENCH_MACHINE_FACTS_HPP
#define KARVELINT_BENCH_MACHINE_FACTS_HPP

#include <string>

namespace karvelint_bench {

// The processor's brand string, or "unknown".
std::string cpu_model();

// How many CPUs the run may use: "1" when it is pinned (taskset).
std::string allowed_cpus();

// The target this program was built for, such as "x86-64 Linux" or
// "i686 Windows".
std::string build_target();

}  // namespace karvelint_bench

#endif
