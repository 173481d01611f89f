# 32-bit Linux build with the host compilers and Debian's multilib packages
# (g++-12-multilib), so that 32-bit sizes and arithmetic are tested natively:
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

# The kernel's asm headers serve both word sizes, but -m32 looks for them as
# /usr/include/asm, a link that only Debian's gcc-multilib makes; that
# package conflicts with the cross compilers of the ARM and s390x builds.
# Without it, the build makes the same link in its own tree.
set(_karvelint_asm /usr/include/x86_64-linux-gnu/asm)
if(NOT EXISTS /usr/include/asm AND EXISTS ${_karvelint_asm})
  set(_karvelint_asm_dir ${CMAKE_BINARY_DIR}/i686-kernel-headers)
  if(NOT EXISTS ${_karvelint_asm_dir}/asm)
    file(MAKE_DIRECTORY ${_karvelint_asm_dir})
    file(CREATE_LINK ${_karvelint_asm} ${_karvelint_asm_dir}/asm SYMBOLIC)
  endif()
  string(APPEND CMAKE_C_FLAGS_INIT " -idirafter ${_karvelint_asm_dir}")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -idirafter ${_karvelint_asm_dir}")
endif()

# Debian ships GoogleTest prebuilt for the host architecture only; the test
# suite builds it from its sources instead (see KarvelintGTest.cmake).
