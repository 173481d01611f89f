#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages that the whole test suite
# (scripts/check.sh) needs and that this machine lacks. Run as root.
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev)
packages+=(pkg-config python3 clang-format-14)  # packaging test, Python example, format stage
# The 32-bit Windows build and Wine to run it; the 32-bit Linux build. Both
# build GoogleTest from Debian's sources. g++-12-multilib rather than
# g++-multilib, whose gcc-multilib conflicts with the cross compilers below
# (cmake/linux-i686.cmake makes the one link it would add).
packages+=(g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 wine wine32:i386 g++-12-multilib googletest)
packages+=(libbenchmark-dev)  # the benchmark smoke stage
# Linux on 64-bit ARM, 32-bit ARM and big-endian s390x, cross-built and run
# under qemu; locales for a C.UTF-8 the big-endian C library can read.
packages+=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-s390x-linux-gnu qemu-user-static locales)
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
