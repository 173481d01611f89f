#!/usr/bin/env bash
# Builds the benchmark in Release, runs it pinned to one CPU, and regenerates
# the README's results block and docs/throughput.png from its JSON output.
#
#   scripts/bench.sh            pinned to the last CPU
#   scripts/bench.sh 3          pinned to CPU 3
#
# KARVELINT_BENCH_DIR (default build-bench) is the build folder;
# KARVELINT_BENCH_REPETITIONS (default 21) and KARVELINT_BENCH_MIN_TIME
# (default 0.2 seconds per repetition) set how long each case is measured.
# Many short repetitions rather than a few long ones: on a shared machine a
# neighbour's burst then spoils a few repetitions of every case instead of
# most of one case's, and the median passes over it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KARVELINT_BENCH_DIR:-$root/build-bench}"
cpu="${1:-$(( $(nproc) - 1 ))}"
repetitions="${KARVELINT_BENCH_REPETITIONS:-21}"
min_time="${KARVELINT_BENCH_MIN_TIME:-0.2}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARVELINT_BUILD_BENCHMARKS=ON \
  -DKARVELINT_BUILD_TESTS=OFF -DKARVELINT_BUILD_EXAMPLES=OFF
cmake --build "$build"

# Interleaving the repetitions of all cases spreads a noisy neighbour's
# effect over every case instead of concentrating it on a few.
taskset -c "$cpu" "$build/bin/karvelint-bench" \
  --benchmark_repetitions="$repetitions" --benchmark_min_time="$min_time" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out="$build/throughput.json" --benchmark_out_format=json

"$root/bench/report.py" "$build/throughput.json" \
  --chart "$root/docs/throughput.png" --readme "$root/README.md"
