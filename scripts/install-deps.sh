#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages that the whole test suite
# (scripts/check.sh) needs and that this machine lacks, then lists what it
# installed or says that nothing was missing. As root it installs straight
# away; as another user it goes through sudo, or, without sudo, says what
# to run as root.
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev)
packages+=(pkg-config python3 clang-format-14)  # packaging test, Python example, format stage
# The 32-bit Windows build and Wine to run it; the 32-bit Linux build. Both
# build GoogleTest from Debian's sources. g++-12-multilib rather than
# g++-multilib, whose gcc-multilib conflicts with the cross compilers below
# (cmake/linux-i686.cmake makes the one link it would add).
packages+=(g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 wine wine32:i386 g++-12-multilib googletest)
# The benchmark (scripts/bench.sh, the bench-build stage): Google Benchmark
# for x86-64 and for the -m32 build, and matplotlib for its chart.
packages+=(libbenchmark-dev libbenchmark-dev:i386 python3-matplotlib)
# The 64-bit Windows build and Wine's 64-bit loader; LLVM's dlltool for the
# Visual C++ import library, and clang-cl and lld-link for the Visual C++ hosts.
packages+=(g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 wine64 llvm-14 clang-tools-14 lld-14)
# Linux on 64-bit ARM, 32-bit ARM and big-endian s390x, cross-built and run
# under qemu; locales for a C.UTF-8 the big-endian C library can read.
packages+=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-s390x-linux-gnu qemu-user-static locales)
# The sanitizer and fuzzing stages: clang with its runtimes, and Valgrind.
packages+=(clang libclang-rt-14-dev valgrind)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps.sh: nothing missing (${#packages[@]} packages checked)"
  exit 0
fi

# As another user than root: through sudo, or else say what to run.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps.sh: missing: ${missing[*]}" >&2
    echo "install-deps.sh: installing needs root, and there is no sudo; run as root:" >&2
    echo "  $(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/install-deps.sh" >&2
    exit 1
  fi
  as_root=(sudo)
fi
# wine32 is an i386 package; the architecture must be known before the
# package lists are fetched.
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}"
echo "install-deps.sh: installed ${missing[*]}"
