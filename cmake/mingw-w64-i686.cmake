# Cross build for 32-bit Windows with Debian's MinGW-w64 (win32 thread
# model), tested under Wine:
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KARVELINT_MINGW_TRIPLET i686-w64-mingw32)
set(KARVELINT_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
