#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages that the whole test suite
# (scripts/check.sh) needs and that this machine lacks. Run as root.
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev)
packages+=(pkg-config python3 clang-format-14)  # packaging test, Python example, format stage
# The 32-bit Windows build and Wine to run it; the 32-bit Linux build. Both
# build GoogleTest from Debian's sources.
packages+=(g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 wine wine32:i386 g++-multilib googletest)
# The 64-bit Windows build and Wine's 64-bit loader; LLVM's dlltool for the
# Visual C++ import library, and clang-cl and lld-link for the Visual C++ hosts.
packages+=(g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 wine64 llvm-14 clang-tools-14 lld-14)
packages+=(libbenchmark-dev)  # the benchmark smoke stage
# The sanitizer and fuzzing stages: clang with its runtimes, and Valgrind.
packages+=(clang libclang-rt-14-dev valgrind)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # wine32 is an i386 package; the architecture must be known before the
  # package lists are fetched.
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
     ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
