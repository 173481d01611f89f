# 64-bit IBM Z Linux (big-endian, unsigned char), cross-built with
# Debian's g++-s390x-linux-gnu and tested under qemu-s390x-static:
#
#   cmake -S . -B build-s390x -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-s390x.cmake
#   cmake --build build-s390x && ctest --test-dir build-s390x
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(KARVELINT_CROSS_TRIPLET s390x-linux-gnu)
set(KARVELINT_CROSS_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-qemu-cross.cmake)
