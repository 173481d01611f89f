# 32-bit Linux build with the host compilers and Debian's multilib packages
# (g++-multilib), so that 32-bit sizes and arithmetic are tested natively:
#
#   cmake -S . -B build-linux32 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

find_program(CMAKE_C_COMPILER NAMES gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES g++ REQUIRED)

set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Debian ships GoogleTest prebuilt for the host architecture only; the test
# suite builds it from its sources instead (see KarvelintGTest.cmake).
