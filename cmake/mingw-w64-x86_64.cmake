# Cross build for 64-bit Windows with Debian's MinGW-w64 (win32 thread
# model), tested under Wine's 64-bit loader:
#
#   cmake -S . -B build-windows64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(KARVELINT_MINGW_TRIPLET x86_64-w64-mingw32)
set(KARVELINT_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
