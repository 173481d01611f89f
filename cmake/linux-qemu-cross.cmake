# The common part of the Linux cross builds that run their tests under qemu
# user emulation, with Debian's cross compilers (g++-<triplet>) and
# qemu-user-static. Included by the thin toolchain files beside it, which set
#
#   CMAKE_SYSTEM_PROCESSOR     the target's processor
#   KARVELINT_CROSS_TRIPLET    the GNU triplet: compiler prefix and sysroot name
#   KARVELINT_CROSS_QEMU       the qemu user emulator that runs its programs
#
# Debian's cross packages put the target's libraries (libc, libstdc++, the
# dynamic loader) under /usr/<triplet>: the find root, and the root that
# qemu -L resolves the programs' loader and libraries in.
set(CMAKE_SYSTEM_NAME Linux)

foreach(_karvelint_var CMAKE_SYSTEM_PROCESSOR KARVELINT_CROSS_TRIPLET KARVELINT_CROSS_QEMU)
  if(NOT ${_karvelint_var})
    message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE}: ${_karvelint_var} must be set before it is included")
  endif()
endforeach()

find_program(CMAKE_C_COMPILER NAMES ${KARVELINT_CROSS_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KARVELINT_CROSS_TRIPLET}-g++ REQUIRED)

set(KARVELINT_CROSS_SYSROOT /usr/${KARVELINT_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${KARVELINT_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian ships GoogleTest prebuilt for the host only; KarvelintGTest.cmake
# builds it from /usr/src/googletest for any cross build.

# ctest runs every program of the build through the emulator, and so do the
# tests that start a program themselves (the host program's and examples').
find_program(KARVELINT_CROSS_EMULATOR NAMES ${KARVELINT_CROSS_QEMU})
if(KARVELINT_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KARVELINT_CROSS_EMULATOR} -L ${KARVELINT_CROSS_SYSROOT})
else()
  message(WARNING "${KARVELINT_CROSS_QEMU} not found (Debian: apt-get install qemu-user-static):"
    " the build cannot run its tests")
endif()
