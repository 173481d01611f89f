# 32-bit ARM Linux, hard-float ABI (unsigned char, 32-bit pointers), cross-built with
# Debian's g++-arm-linux-gnueabihf and tested under qemu-arm-static:
#
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-armhf.cmake
#   cmake --build build-armhf && ctest --test-dir build-armhf
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(KARVELINT_CROSS_TRIPLET arm-linux-gnueabihf)
set(KARVELINT_CROSS_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-qemu-cross.cmake)
