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

all_stages=(format native bench-build windows windows64 linux32 aarch64 armhf s390x asan tsan valgrind fuzz fuzz32 sweep)

# say <text>: a stage's heading, numbered by the runner at the bottom.
say() { printf '\n=== stage %d of %d: %s ===\n' "$stage_number" "${#stages[@]}" "$*"; }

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
    -DKARVELINT_SANITIZE=address,undefined -DKARVELINT_DEBUG_ASSERTIONS=ON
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
  run_ctest valgrind -T memcheck -LE "allocation|host|examples|package|huge" -E exports_only \
    --overwrite MemoryCheckCommand="$(command -v valgrind)" \
    --overwrite "MemoryCheckCommandOptions=--error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes"
}

# KARVELINT_FUZZ_SECONDS (default 90) bounds the run; new inputs that the
# fuzzer finds stay in the build folder and are not added to the seeds.
# libFuzzer reports every new input and coverage step; that goes to a log
# in the build folder, and the console gets each run's final statistics, or
# on a failure the log from the start of the report, which names the input.
stage_fuzz() {
  local seconds="${KARVELINT_FUZZ_SECONDS:-90}"
  local variant_seconds="${KARVELINT_FUZZ_VARIANT_SECONDS:-20}"
  say "libFuzzer differential fuzzer under ASan + UBSan: ${seconds} s on the shipped library, ${variant_seconds} s on each pinned scanner"
  configure_and_build fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo "${clang_options[@]}" \
    -DKARVELINT_BUILD_FUZZERS=ON -DKARVELINT_BUILD_TESTS=OFF -DKARVELINT_BUILD_EXAMPLES=OFF \
    -DKARVELINT_DEBUG_ASSERTIONS=ON
  local dir="$out/fuzz"
  "$dir/bin/karvelint-fuzz-replay" "$root/fuzz/corpus"
  mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/logs"
  run_fuzzer() {  # <fuzzer> <seconds>
    local log="$dir/logs/$1.log" status=0
    echo "fuzz: $1 for $2 s (log: $log)"
    "$dir/bin/$1" -max_total_time="$2" -max_len=4096 \
      -timeout=10 -print_final_stats=1 -dict="$root/fuzz/szummaz.dict" \
      -artifact_prefix="$dir/artifacts/$1-" "$dir/corpus" "$root/fuzz/corpus" >"$log" 2>&1 ||
      status=$?
    if [ "$status" -ne 0 ]; then
      # From the first line of the report (the harness's mismatch, a
      # sanitizer's or libFuzzer's error), or the last 60 lines if earlier.
      local lines first
      lines=$(wc -l <"$log")
      first=$(grep -n -m1 -E 'karvelint fuzz: MISMATCH|==[0-9]+== ?ERROR|ERROR: libFuzzer' "$log" |
        cut -d: -f1 || true)
      [ -n "$first" ] && [ "$first" -le $((lines - 60)) ] || first=$((lines > 60 ? lines - 60 : 1))
      echo "fuzz: $1 failed (exit status $status); $log from line $first:" >&2
      tail -n +"$first" "$log" >&2
      return "$status"
    fi
    grep -E '^(#[0-9]+[[:space:]]+DONE |Done [0-9]+ runs|stat::)|scanner; skipped' "$log" | sed 's/^/  /'
  }
  run_fuzzer karvelint-fuzzer "$seconds"
  # Each pinned scanner's fuzzer, as the build made them; one whose scanner
  # this CPU lacks says so and exits at once.
  local fuzzer
  for fuzzer in "$dir"/bin/karvelint-fuzzer-*; do
    [ -x "$fuzzer" ] || continue
    run_fuzzer "$(basename "$fuzzer")" "$variant_seconds"
  done
}

# In 32-bit mode the SSE2 and AVX2 scanners walk other blocks (32 bytes,
# 32-bit masks) than on x86-64, for which the asan and fuzz stages build: the
# same fuzzer built with -m32, under ASan + UBSan with the assertions on, for
# KARVELINT_FUZZ32_SECONDS (default 30) on each pinned scanner of that build.
stage_fuzz32() {
  local seconds="${KARVELINT_FUZZ32_SECONDS:-30}"
  say "32-bit (-m32) libFuzzer differential fuzzer under ASan + UBSan: ${seconds} s on each pinned scanner"
  configure_and_build fuzz32 -DCMAKE_BUILD_TYPE=RelWithDebInfo "${clang_options[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-i686.cmake" \
    -DKARVELINT_BUILD_FUZZERS=ON -DKARVELINT_BUILD_TESTS=OFF -DKARVELINT_BUILD_EXAMPLES=OFF \
    -DKARVELINT_DEBUG_ASSERTIONS=ON
  local dir="$out/fuzz32" fuzzer name status
  "$dir/bin/karvelint-fuzz-replay" "$root/fuzz/corpus"
  mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/logs"
  for fuzzer in "$dir"/bin/karvelint-fuzzer-*; do
    [ -x "$fuzzer" ] || continue
    name="$(basename "$fuzzer")"
    echo "fuzz32: $name for $seconds s (log: $dir/logs/$name.log)"
    status=0
    "$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
      -dict="$root/fuzz/szummaz.dict" -artifact_prefix="$dir/artifacts/$name-" \
      "$dir/corpus" "$root/fuzz/corpus" >"$dir/logs/$name.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
      echo "fuzz32: $name failed (exit status $status); the end of its log:" >&2
      tail -n 60 "$dir/logs/$name.log" >&2
      return "$status"
    fi
    grep -E '^Done [0-9]+ runs|scanner; skipped' "$dir/logs/$name.log" | sed 's/^/  /'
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

# Linux on other CPUs, cross-built with Debian's compilers and run under qemu
# user emulation (cmake/linux-qemu-cross.cmake): the whole suite and the
# seed corpus, on every scanner the target has. The Python and packaging
# tests need a host of the target's own machine and leave themselves out of
# a cross build; everything else the build makes, it runs.
# stage_qemu <target> <what>
stage_qemu() {
  say "$2 (cross build, under qemu): the whole suite"
  configure_and_build "$1" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-$1.cmake"
  run_ctest "$1"
}
stage_aarch64() { stage_qemu aarch64 "64-bit ARM Linux"; }
stage_armhf() { stage_qemu armhf "32-bit ARM Linux, hard float"; }
stage_s390x() { stage_qemu s390x "big-endian s390x Linux"; }

# Only builds the benchmark for each target (x86-64, -m32 and the Windows DLL
# under Wine) and runs every case for a moment, so that it keeps compiling
# and its checks of every implementation keep passing on every target; the
# figures of such a short run mean nothing.
stage_bench-build() {
  say "benchmark: release builds for x86-64, -m32 and Windows, then a short smoke run of each and its report"
  local common=(-DCMAKE_BUILD_TYPE=Release -DKARVELINT_BUILD_BENCHMARKS=ON
    -DKARVELINT_BUILD_TESTS=OFF -DKARVELINT_BUILD_EXAMPLES=OFF)
  configure_and_build bench "${common[@]}"
  configure_and_build bench-linux32 "${common[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-i686.cmake"
  configure_and_build bench-win32 "${common[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake"
  local dir results=()
  for dir in bench bench-linux32 bench-win32; do
    "$out/$dir/run-karvelint-bench" --benchmark_min_time=0.01 \
      --benchmark_out="$out/$dir/smoke.json" --benchmark_out_format=json >/dev/null
    results+=("$out/$dir/smoke.json")
  done
  "$root/bench/report.py" "${results[@]}" >/dev/null
  # Two runs of one target merge into one report with the spread over the
  # runs, and --markdown rewrites only the results block of a copy of the
  # page, not the prose before it that names the block's markers.
  local page="$out/bench/benchmark.md" prose='/^<!-- benchmark-results:begin -->$/q'
  cp "$root/docs/benchmark.md" "$page"
  "$root/bench/report.py" "$out/bench/smoke.json" "$out/bench/smoke.json" --markdown "$page" |
    grep "over the 2 runs, lowest" >/dev/null
  diff <(sed "$prose" "$root/docs/benchmark.md") <(sed "$prose" "$page")
}

stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
  if ! declare -F "stage_$stage" >/dev/null; then
    echo "check.sh: unknown stage '$stage' (stages: ${all_stages[*]})" >&2
    exit 2
  fi
done

# minutes_and_seconds <seconds>: "42 s", "3 min 05 s".
minutes_and_seconds() {
  if [ "$1" -ge 60 ]; then
    printf '%d min %02d s' $(($1 / 60)) $(($1 % 60))
  else
    printf '%d s' "$1"
  fi
}

# The wall time of each stage that has finished, and of the whole run.
stage_times=()
run_start=$(date +%s)
summary() {
  local i
  for i in "${!stage_times[@]}"; do
    printf '  %-12s %s\n' "${stages[$i]}" "$(minutes_and_seconds "${stage_times[$i]}")"
  done
  printf '  %-12s %s\n' total "$(minutes_and_seconds $(($(date +%s) - run_start)))"
}

# A failing command ends the run (set -e); this names the stage it ended.
stage_number=0
stage=""
report_failure() {
  local status=$?
  [ "$status" -ne 0 ] && [ -n "$stage" ] || return 0
  printf '\n=== stage %d of %d, %s: FAILED (exit status %d) after %s ===\n' \
    "$stage_number" "${#stages[@]}" "$stage" "$status" \
    "$(minutes_and_seconds $(($(date +%s) - stage_start)))" >&2
  summary >&2
}
trap report_failure EXIT

for stage in "${stages[@]}"; do
  stage_number=$((stage_number + 1))
  stage_start=$(date +%s)
  "stage_$stage"
  stage_times+=($(($(date +%s) - stage_start)))
  printf '=== stage %d of %d, %s: passed in %s ===\n' "$stage_number" "${#stages[@]}" "$stage" \
    "$(minutes_and_seconds "${stage_times[-1]}")"
done
stage=""
if [ ${#stages[@]} -eq 1 ]; then
  printf '\n=== the one stage passed: %s ===\n' "${stages[*]}"
else
  printf '\n=== all %d stages passed: %s ===\n' "${#stages[@]}" "${stages[*]}"
fi
summary
