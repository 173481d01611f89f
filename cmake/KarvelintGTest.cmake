# GoogleTest for the test suite: the installed package for native builds,
# built from its sources for cross and 32-bit builds, whose target Debian
# ships no prebuilt libraries for. Either way the targets are GTest::gtest
# and GTest::gtest_main.
if(CMAKE_CROSSCOMPILING)
  set(_karvelint_gtest_default /usr/src/googletest)
else()
  set(_karvelint_gtest_default "")
endif()
set(KARVELINT_GTEST_SOURCE_DIR "${_karvelint_gtest_default}" CACHE PATH
  "GoogleTest sources to build with the tests; empty to use find_package(GTest)")

if(KARVELINT_GTEST_SOURCE_DIR)
  if(NOT EXISTS "${KARVELINT_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt")
    message(FATAL_ERROR "no GoogleTest sources in KARVELINT_GTEST_SOURCE_DIR=${KARVELINT_GTEST_SOURCE_DIR}"
      " (Debian: apt-get install googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  # SYSTEM keeps the project's warning set away from GoogleTest's headers.
  add_subdirectory(${KARVELINT_GTEST_SOURCE_DIR}/googletest
    ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # GCC 12's libstdc++ for the win32 thread model has no std::mutex, which
  # GoogleTest's Notification needs; its customisation header supplies one
  # built on an atomic flag.
  if(MINGW)
    include(CheckCXXSourceCompiles)
    check_cxx_source_compiles("#include <mutex>\nint main() { std::mutex m; m.lock(); m.unlock(); }"
      KARVELINT_HAVE_STD_MUTEX)
    if(NOT KARVELINT_HAVE_STD_MUTEX)
      set(_custom ${PROJECT_SOURCE_DIR}/tests/support/gtest_win32_threads)
      target_include_directories(gtest BEFORE PRIVATE ${_custom})
      target_include_directories(gtest_main BEFORE PRIVATE ${_custom})
      target_include_directories(gtest SYSTEM BEFORE INTERFACE ${_custom})
    endif()
  endif()
  # GCC 12 reports a false -Wrestrict in GoogleTest's own sources on i686.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(gtest PRIVATE -Wno-restrict)
  endif()
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
