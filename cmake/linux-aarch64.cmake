# 64-bit ARM Linux (little-endian, unsigned char), cross-built with
# Debian's g++-aarch64-linux-gnu and tested under qemu-aarch64-static:
#
#   cmake -S . -B build-aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake
#   cmake --build build-aarch64 && ctest --test-dir build-aarch64
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KARVELINT_CROSS_TRIPLET aarch64-linux-gnu)
set(KARVELINT_CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-qemu-cross.cmake)
