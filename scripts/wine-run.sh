#!/usr/bin/env bash
# Runs a Windows program under Wine in a private prefix.
#
#   wine-run.sh [--arch win32|win64] --prefix DIR [--path DIR] [--] PROGRAM [ARGS...]
#   wine-run.sh [--arch win32|win64] --prefix DIR --init
#
# --arch is the prefix's word size when it is created (default win32); a
# win64 prefix runs 64-bit programs, and 32-bit ones too.
# --path puts DIR on the DLL search path (WINEPATH); without it a program
# finds only the DLLs that sit beside it, as on a clean Windows machine.
# The prefix is created on first use, under a lock, so that programs started
# in parallel do not race to create it. WINEDEBUG defaults to -all; set it
# (for example WINEDEBUG=err+all,warn+module) to see why a DLL fails to load,
# which otherwise shows only as exit code 53.
set -euo pipefail

arch=win32
prefix=""
path=""
init_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch="$2"; shift 2 ;;
    --prefix) prefix="$2"; shift 2 ;;
    --path) path="$2"; shift 2 ;;
    --init) init_only=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ -z "$prefix" ]; then
  echo "wine-run.sh: --prefix DIR is required" >&2
  exit 2
fi
case "$arch" in
  win32 | win64) ;;
  *) echo "wine-run.sh: --arch is win32 or win64, not '$arch'" >&2; exit 2 ;;
esac

mkdir -p "$prefix"
export WINEPREFIX
WINEPREFIX="$(cd "$prefix" && pwd)"
export WINEARCH="$arch"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installers: nothing here needs .NET or HTML.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset WINEPATH
[ -n "$path" ] && export WINEPATH="$path"

(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1
    wineserver --wait
  fi
) 9>"$WINEPREFIX.lock"

if [ "$init_only" -eq 1 ]; then
  exit 0
fi
if [ $# -eq 0 ]; then
  echo "wine-run.sh: no program given" >&2
  exit 2
fi
# Wine's background processes (services.exe and the like) start with the
# first program of a session and inherit its standard error, which they keep
# open until the session ends, seconds after the program: a caller that reads
# the stream to its end, as ctest and CMake's execute_process do, would wait
# for them. So the program's standard error goes through a file, passed on
# once it exits.
#
# Wine 8's 32-bit loader is itself killed by SIGSEGV now and then (about one
# process in five hundred when many run at once on few cores), after the
# program has printed all it prints: Wine's own signal handler faults on
# one of the process's threads (a core shows pthread_getspecific under
# NtCurrentTeb in a signal handler nested in another). A
# program's own faults never end that way: Wine reports them as an
# unhandled exception with a backtrace, and the program exits with the
# exception code's low byte (5 for an access violation). So a status of 139
# runs the program once more, saying so; a second 139 is a failure.
errors="$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")"
trap 'rm -f "$errors"' EXIT
for attempt in 1 2; do
  status=0
  wine "$@" 2>"$errors" || status=$?
  cat "$errors" >&2
  if [ "$status" -ne 139 ] || [ "$attempt" -eq 2 ]; then
    break
  fi
  echo "wine-run.sh: Wine's loader was killed by SIGSEGV (status 139); running $1 once more" >&2
done
exit "$status"
