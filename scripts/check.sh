#!/usr/bin/env bash
# Builds and runs the whole test suite, one build folder per configuration,
# and fails on the first failure.
#
#   scripts/check.sh            every stage
#   scripts/check.sh native     only the named stages
#
# Build folders go under $KARVELINT_CHECK_DIR (default: build-check).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${KARVELINT_CHECK_DIR:-$root/build-check}"
jobs="${KARVELINT_JOBS:-$(nproc 2>/dev/null || echo 2)}"

all_stages=(format native bench-build windows linux32)

say() { printf '\n=== %s ===\n' "$*"; }

# configure_and_build <folder> [cmake options...]
configure_and_build() {
  local dir="$out/$1"
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DKARVELINT_WARNINGS_AS_ERRORS=ON "$@"
  cmake --build "$dir" -j "$jobs"
}

run_ctest() {
  local dir="$out/$1"
  shift
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error "$@"
}

stage_native() {
  say "native release build: the whole suite"
  configure_and_build native -DCMAKE_BUILD_TYPE=Release
  run_ctest native
}

stage_format() {
  say "format: the sources follow .clang-format"
  "$root/scripts/format.sh" --check
}

stage_windows() {
  say "32-bit Windows cross build (MinGW-w64): the whole suite under Wine"
  configure_and_build windows -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake"
  run_ctest windows
}

stage_linux32() {
  say "32-bit Linux build (-m32): the whole suite"
  configure_and_build linux32 -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-i686.cmake"
  run_ctest linux32
}

# Only builds the benchmark and runs every case for a moment, so that it
# keeps compiling and its checks of every implementation keep passing; the
# figures of such a short run mean nothing.
stage_bench-build() {
  say "benchmark: release build, then a short smoke run and its report"
  configure_and_build bench -DCMAKE_BUILD_TYPE=Release -DKARVELINT_BUILD_BENCHMARKS=ON \
    -DKARVELINT_BUILD_TESTS=OFF -DKARVELINT_BUILD_EXAMPLES=OFF
  "$out/bench/bin/karvelint-bench" --benchmark_min_time=0.01 \
    --benchmark_out="$out/bench/smoke.json" --benchmark_out_format=json >/dev/null
  "$root/bench/report.py" "$out/bench/smoke.json" >/dev/null
}

stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
  if ! declare -F "stage_$stage" >/dev/null; then
    echo "check.sh: unknown stage '$stage' (stages: ${all_stages[*]})" >&2
    exit 2
  fi
  "stage_$stage"
done
say "all stages passed: ${stages[*]}"
