#!/usr/bin/env bash
# Builds the benchmark in Release for each target, runs it pinned to one CPU,
# and reports every target's figures and verdicts (bench/report.py).
#
#   scripts/bench.sh [--cpu N] [--runs N] [--update-docs] [--check] [TARGET...]
#
# TARGET is native (x86-64, or whatever this machine is), linux32 (the -m32
# build) or win32 (the 32-bit DLL under Wine); the default is all three, one
# after the other, each beside baselines built for it. A bare number is taken
# as --cpu (the default is the last CPU). --runs N (default 1) times every
# target N times, round after round through the targets, and the report
# gives each figure as the median over the runs and each target ratio's
# lowest and highest value.
#
# The report goes to standard output and to build-bench/report.md, its chart
# to build-bench/throughput.png. Only --update-docs rewrites the results
# block of docs/benchmark.md ("The latest run") and docs/throughput.png. --check exits 1 when a target is
# missed (bench/report.py --check).
#
# KARVELINT_BENCH_DIR (default build-bench) is the native build folder; the
# others get -linux32 and -win32 appended. KARVELINT_BENCH_REPETITIONS
# (default 21) and KARVELINT_BENCH_MIN_TIME (default 0.1 seconds per
# repetition) set how long each case is measured. Many short repetitions
# rather than a few long ones: on a shared machine a neighbour's burst then
# spoils a few repetitions of every case instead of most of one case's, and
# the median passes over it. KARVELINT_JOBS (default 4) is the build's
# parallelism.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_base="${KARVELINT_BENCH_DIR:-$root/build-bench}"
repetitions="${KARVELINT_BENCH_REPETITIONS:-21}"
min_time="${KARVELINT_BENCH_MIN_TIME:-0.1}"
jobs="${KARVELINT_JOBS:-4}"
cpu="$(( $(nproc) - 1 ))"
runs=1
update_docs=false
check=false
targets=()

usage() { sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }

while [ $# -gt 0 ]; do
  case "$1" in
    --cpu) cpu="$2"; shift 2 ;;
    --update-docs) update_docs=true; shift ;;
    --check) check=true; shift ;;
    --runs) runs="$2"; shift 2 ;;
    native|linux32|win32) targets+=("$1"); shift ;;
    -h|--help) usage ;;
    *)
      if [[ "$1" =~ ^[0-9]+$ ]]; then cpu="$1"; shift; else
        echo "bench.sh: unknown argument '$1'" >&2
        usage
      fi ;;
  esac
done
[ ${#targets[@]} -eq 0 ] && targets=(native linux32 win32)
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "bench.sh: --runs needs a positive number, not '$runs'" >&2
  exit 2
fi

build_dir() {
  case "$1" in
    native) echo "$build_base" ;;
    *) echo "$build_base-$1" ;;
  esac
}

# What each target needs, checked before anything is built, so that a
# missing package is named rather than found by a failing build.
missing=()
need_command() {  # <command> <Debian package>
  command -v "$1" >/dev/null 2>&1 || missing+=("$2")
}
need_file() {  # <file> <Debian package>
  [ -e "$1" ] || missing+=("$2")
}
need_command cmake cmake
need_command ninja ninja-build
need_command taskset util-linux
need_file /usr/bin/python3 python3  # report.py's interpreter, which has Debian's matplotlib
for target in "${targets[@]}"; do
  case "$target" in
    native)
      need_command g++ g++
      need_file /usr/include/benchmark/benchmark.h libbenchmark-dev ;;
    linux32)
      # g++-12-multilib, as scripts/install-deps.sh installs it; the
      # kernel headers' asm folder, which it lacks, comes from
      # cmake/linux-i686.cmake.
      need_file /usr/lib/gcc/x86_64-linux-gnu/12/32/libstdc++.so g++-12-multilib
      need_file /usr/include/x86_64-linux-gnu/asm linux-libc-dev
      need_file /usr/lib/i386-linux-gnu/libbenchmark.so libbenchmark-dev:i386 ;;
    win32)
      need_command i686-w64-mingw32-g++-win32 g++-mingw-w64-i686-win32
      need_command wine wine
      need_file /usr/lib/wine/wineserver32 wine32:i386 ;;
  esac
done
if $update_docs; then
  /usr/bin/python3 -c 'import matplotlib' 2>/dev/null || missing+=(python3-matplotlib)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench.sh: missing Debian packages: $(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')" >&2
  echo "bench.sh: scripts/install-deps.sh installs them" >&2
  exit 1
fi

for target in "${targets[@]}"; do
  dir="$(build_dir "$target")"
  options=()
  case "$target" in
    linux32) options=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-i686.cmake") ;;
    win32) options=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake") ;;
  esac
  echo "=== $target: build in $dir" >&2
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARVELINT_BUILD_BENCHMARKS=ON \
    -DKARVELINT_BUILD_TESTS=OFF -DKARVELINT_BUILD_EXAMPLES=OFF "${options[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
done

# Round after round through the targets, so that a slow spell of the
# machine falls on one run of each rather than on every run of one.
results=()
for ((run = 1; run <= runs; run++)); do
  for target in "${targets[@]}"; do
    dir="$(build_dir "$target")"
    name=throughput
    [ "$runs" -gt 1 ] && name="throughput-run$run"
    echo "=== $target: run $run of $runs pinned to CPU $cpu" >&2
    # run-karvelint-bench starts the program as its target needs (under Wine
    # for win32). Interleaving the repetitions of all cases spreads a noisy
    # neighbour's effect over every case instead of concentrating it on a few.
    taskset -c "$cpu" "$dir/run-karvelint-bench" \
      --benchmark_repetitions="$repetitions" --benchmark_min_time="$min_time" \
      --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
      --benchmark_out="$dir/$name.json" --benchmark_out_format=json >"$dir/console-run$run.txt"
    results+=("$dir/$name.json")
  done
done

report=(--chart "$build_base/throughput.png")
/usr/bin/python3 -c 'import matplotlib' 2>/dev/null || report=()
$update_docs && report=(--chart "$root/docs/throughput.png" --markdown "$root/docs/benchmark.md")
$check && report+=(--check)
mkdir -p "$build_base"
status=0
"$root/bench/report.py" "${results[@]}" "${report[@]}" | tee "$build_base/report.md" || status=$?
exit "$status"
