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

all_stages=(format native bench-build windows windows64 linux32 asan tsan valgrind fuzz sweep)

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

# Sanitizer stages build with clang. Every finding ends the run: the builds
# use -fno-sanitize-recover=all and the runtimes halt on the first error.
clang_options=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# A sanitized library needs the sanitizer runtime in the program that loads
# it, so the hosts built outside this build (the Python interpreter, the
# packaging tests' consumers) cannot load it and stay with the native stage.
stage_asan() {
  say "clang AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite"
  configure_and_build asan -DCMAKE_BUILD_TYPE=RelWithDebInfo "${clang_options[@]}" \
    -DKARVELINT_SANITIZE=address,undefined
  run_ctest asan -LE "python|package"
}

stage_tsan() {
  say "clang ThreadSanitizer: the threaded tests"
  local dir="$out/tsan"
  cmake -S "$root" -B "$dir" -G Ninja -DKARVELINT_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${clang_options[@]}" -DKARVELINT_SANITIZE=thread \
    -DKARVELINT_BUILD_EXAMPLES=OFF -DKARVELINT_BUILD_SCANNER_VARIANTS=OFF
  cmake --build "$dir" -j "$jobs" --target karvelint_thread_tests
  run_ctest tsan -L threads
}

# Valgrind cannot make a failed allocation throw, so the tests that inject
# one (label allocation) stay with the other stages; the host program's
# tests run through cmake -P, which Valgrind would check instead of the host.
stage_valgrind() {
  say "Valgrind memcheck: the suite but for injected allocation failures"
  configure_and_build valgrind -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARVELINT_BUILD_EXAMPLES=OFF
  run_ctest valgrind -T memcheck -LE "allocation|host|examples|package" -E exports_only \
    --overwrite MemoryCheckCommand="$(command -v valgrind)" \
    --overwrite "MemoryCheckCommandOptions=--error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes"
}

# KARVELINT_FUZZ_SECONDS (default 90) bounds the run; new inputs that the
# fuzzer finds stay in the build folder and are not added to the seeds.
# cpu_has <flag>...: whether /proc/cpuinfo lists every flag.
cpu_has() {
  local flags
  flags=" $(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null | cut -d: -f2) "
  for f in "$@"; do
    [[ "$flags" == *" $f "* ]] || return 1
  done
}

stage_fuzz() {
  local seconds="${KARVELINT_FUZZ_SECONDS:-90}"
  local variant_seconds="${KARVELINT_FUZZ_VARIANT_SECONDS:-20}"
  say "libFuzzer differential fuzzer under ASan + UBSan: ${seconds} s on the shipped library, ${variant_seconds} s on each pinned scanner"
  configure_and_build fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo "${clang_options[@]}" \
    -DKARVELINT_BUILD_FUZZERS=ON -DKARVELINT_BUILD_TESTS=OFF -DKARVELINT_BUILD_EXAMPLES=OFF
  local dir="$out/fuzz"
  "$dir/bin/karvelint-fuzz-replay" "$root/fuzz/corpus"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  run_fuzzer() {  # <fuzzer> <seconds>
    "$dir/bin/$1" -max_total_time="$2" -max_len=4096 \
      -timeout=10 -print_final_stats=1 -dict="$root/fuzz/szummaz.dict" \
      -artifact_prefix="$dir/artifacts/$1-" "$dir/corpus" "$root/fuzz/corpus"
  }
  run_fuzzer karvelint-fuzzer "$seconds"
  # What each pinned scanner needs from the CPU; one it lacks cannot run.
  local -A needs=([bytewise]="" [sse2]="sse2" [avx2]="avx2 bmi1 bmi2"
    [avx512]="avx512bw avx512vl avx512vbmi avx512_vbmi2 popcnt bmi1 bmi2")
  local scanner
  for scanner in bytewise sse2 avx2 avx512; do
    [ -x "$dir/bin/karvelint-fuzzer-$scanner" ] || continue
    # shellcheck disable=SC2086
    if ! cpu_has ${needs[$scanner]}; then
      echo "fuzz: skipping the $scanner scanner: this CPU lacks ${needs[$scanner]}"
      continue
    fi
    run_fuzzer "karvelint-fuzzer-$scanner" "$variant_seconds"
  done
}

stage_sweep() {
  say "exhaustive sweep: every int32 through the library"
  local dir="$out/sweep"
  cmake -S "$root" -B "$dir" -G Ninja -DKARVELINT_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_BUILD_TYPE=Release -DKARVELINT_EXHAUSTIVE_TESTS=ON -DKARVELINT_BUILD_EXAMPLES=OFF
  cmake --build "$dir" -j "$jobs" --target karvelint_exhaustive_tests
  run_ctest sweep -L exhaustive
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

stage_windows64() {
  say "64-bit Windows cross build (MinGW-w64): the whole suite under Wine"
  configure_and_build windows64 -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
  run_ctest windows64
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
