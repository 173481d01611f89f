# What the MinGW-w64 toolchain files share (Debian's win32 thread model),
# included by mingw-w64-i686.cmake and mingw-w64-x86_64.cmake once they have
# set KARVELINT_MINGW_TRIPLET, CMAKE_SYSTEM_PROCESSOR and KARVELINT_WINE_ARCH.
#
# The win32 thread model's runtime DLLs need no libwinpthread-1.dll; the
# posix model's libstdc++-6.dll is a different build with the same name, so
# the two must never be mixed in one process.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${KARVELINT_MINGW_TRIPLET}-gcc-win32 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KARVELINT_MINGW_TRIPLET}-g++-win32 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KARVELINT_MINGW_TRIPLET}-windres REQUIRED)

# Libraries, headers and packages come from the MinGW tree only, never from
# the build machine's own /usr. A CMAKE_PREFIX_PATH entry (such as an
# unpacked karvelint ZIP) is a root of its own, so that it is searched as
# given rather than moved under the MinGW tree.
set(CMAKE_FIND_ROOT_PATH /usr/${KARVELINT_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# An exception crosses a DLL boundary only when every module unwinds with the
# one shared libgcc_s and libstdc++-6.dll; MinGW would otherwise link libgcc
# statically into each module.
set(CMAKE_C_FLAGS_INIT "-shared-libgcc")
set(CMAKE_CXX_FLAGS_INIT "-shared-libgcc")

# The directory holding this compiler's own runtime DLLs, for Wine's search
# path and for the Windows package.
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE _karvelint_libstdcxx
  OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(KARVELINT_MINGW_RUNTIME_DIR "${_karvelint_libstdcxx}" DIRECTORY)

# Every program of the build runs under Wine, in a private prefix of the
# toolchain's word size inside the build tree.
find_program(KARVELINT_WINE NAMES wine)
if(KARVELINT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh
    --arch ${KARVELINT_WINE_ARCH}
    --prefix ${CMAKE_BINARY_DIR}/wine-prefix
    --path ${KARVELINT_MINGW_RUNTIME_DIR})
endif()
