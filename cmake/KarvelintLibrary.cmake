# karvelint_add_library(<target> [FORCE_SCANNER bytewise|words|sse2|avx2|avx512])
#
# The shared library from src/. Without FORCE_SCANNER it is the shipped
# library, which picks its scanner from the CPU on each call. With it, the
# build is a test variant pinned to one scanner, so that the suite can run
# against every scanner whatever the CPU prefers; variants are never
# installed.
#
# It names the sources by their place in src/, so that the benchmark, which
# builds the variants for itself when the tests do not, can call it too.
set(KARVELINT_LIBRARY_SOURCE_DIR ${PROJECT_SOURCE_DIR}/src)

# The scanners for this target's processor, and what each needs of the CPU:
# the one list from which the compile flags (-m<feature>), the library's
# run-time checks (__builtin_cpu_supports("<feature>")) and the test and
# fuzzer guards are all made, so that a scanner can never be built for one
# set of features and checked for another. Each vector scanner's source is
# compiled for its own features and only runs once the CPU says yes.
# The byte loop and the word-at-a-time walk are plain C++, on every target.
set(KARVELINT_SCANNERS bytewise words)
set(KARVELINT_SCANNER_FEATURES_sse2 sse2)
set(KARVELINT_SCANNER_FEATURES_avx2 avx2 bmi bmi2 popcnt)
set(KARVELINT_SCANNER_FEATURES_avx512
  avx512f avx512bw avx512vl avx512vbmi avx512vbmi2 popcnt bmi bmi2)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$"
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # All three in 32-bit mode too, where the AVX-512 scanner's 64-bit mask
  # words are made of 32-bit halves (src/avx512/word_ops.hpp).
  list(APPEND KARVELINT_SCANNERS sse2 avx2 avx512)
endif()

# scanner_features.h: for each scanner of the list, KARVELINT_HAVE_<NAME>_SCANNER,
# its number KARVELINT_SCANNER_<NAME>, KARVELINT_CPU_RUNS_<NAME>() (the
# run-time check) and, where its source
# defines KARVELINT_COMPILING_<NAME>_SCANNER, an #error unless its compile
# flags gave every feature.
set(_karvelint_features_header "/* Made by cmake/KarvelintLibrary.cmake from its scanner list. */\n")
string(APPEND _karvelint_features_header "#ifndef KARVELINT_SCANNER_FEATURES_H\n#define KARVELINT_SCANNER_FEATURES_H\n")
set(_karvelint_scanner_number 0)
foreach(scanner IN LISTS KARVELINT_SCANNERS)
  string(TOUPPER "${scanner}" name)
  math(EXPR _karvelint_scanner_number "${_karvelint_scanner_number} + 1")
  string(APPEND _karvelint_features_header "\n#define KARVELINT_HAVE_${name}_SCANNER 1\n"
    "#define KARVELINT_SCANNER_${name} ${_karvelint_scanner_number}\n")
  set(checks)
  set(compiled)
  set(flags)
  foreach(feature IN LISTS KARVELINT_SCANNER_FEATURES_${scanner})
    string(TOUPPER "${feature}" macro)
    list(APPEND checks "__builtin_cpu_supports(\"${feature}\")")
    list(APPEND compiled "defined(__${macro}__)")
    list(APPEND flags "-m${feature}")
  endforeach()
  set(_karvelint_flags_${scanner} ${flags})
  if(checks)
    list(JOIN checks " && " checks)
    list(JOIN compiled " && " compiled)
    list(JOIN flags " " flags)
    string(APPEND _karvelint_features_header
      "#define KARVELINT_CPU_RUNS_${name}() (${checks})\n"
      "#if defined(KARVELINT_COMPILING_${name}_SCANNER) && !(${compiled})\n"
      "#  error \"the ${scanner} scanner must be compiled with ${flags}\"\n"
      "#endif\n")
  else()
    string(APPEND _karvelint_features_header "#define KARVELINT_CPU_RUNS_${name}() 1\n")
  endif()
endforeach()
# KARVELINT_SCANNER_LIST(X): X(name, NAME, shipped) for each, in the list's
# order, which is the dispatch's order of preference reversed; `shipped` is
# 0 for a scanner only test variants are pinned to, which the shipped
# library's dispatch never picks.
set(KARVELINT_PINNED_ONLY_SCANNERS words)
set(_karvelint_scanner_list)
foreach(scanner IN LISTS KARVELINT_SCANNERS)
  string(TOUPPER "${scanner}" name)
  if(scanner IN_LIST KARVELINT_PINNED_ONLY_SCANNERS)
    set(shipped 0)
  else()
    set(shipped 1)
  endif()
  string(APPEND _karvelint_scanner_list " X(${scanner}, ${name}, ${shipped})")
endforeach()
string(APPEND _karvelint_features_header
  "\n#define KARVELINT_SCANNER_LIST(X)${_karvelint_scanner_list}\n\n#endif\n")
set(KARVELINT_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${KARVELINT_GENERATED_INCLUDE_DIR}/scanner_features.h
  CONTENT "${_karvelint_features_header}" @ONLY)

# GCC keeps the stack of x64 Windows 16-byte aligned only, yet may spill 32-
# and 64-byte vectors there with aligned moves, which then fault whenever the
# slot is not so aligned (GCC bug 54412). The assembler (binutils 2.38 or
# later) rewrites every aligned vector move as an unaligned one, which costs
# nothing on an aligned address. Debian's MinGW-w64 GCC already emits only
# unaligned ones; other builds of GCC need this.
set(_karvelint_win64_vector_flags "")
if(MINGW AND CMAKE_SIZEOF_VOID_P EQUAL 8 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-Wa,-muse-unaligned-vector-move KARVELINT_HAVE_UNALIGNED_VECTOR_MOVE)
  if(NOT KARVELINT_HAVE_UNALIGNED_VECTOR_MOVE)
    message(FATAL_ERROR "the assembler lacks -muse-unaligned-vector-move (binutils 2.38 or "
      "later), without which GCC's AVX code can fault on 64-bit Windows")
  endif()
  set(_karvelint_win64_vector_flags -Wa,-muse-unaligned-vector-move)
endif()


# What the library's own compilation needs, on the shared objects and on
# each library alike.
function(_karvelint_library_compile_settings target)
  target_include_directories(${target}
    PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE
      ${KARVELINT_LIBRARY_SOURCE_DIR}
      ${KARVELINT_GENERATED_INCLUDE_DIR})
  target_compile_definitions(${target} PRIVATE KARVELINT_BUILDING
    $<$<BOOL:${KARVELINT_DEBUG_ASSERTIONS}>:KARVELINT_DEBUG_ASSERTIONS>)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  karvelint_target_defaults(${target})
  if((CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_SYSTEM_NAME MATCHES "BSD")
     AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # Every call takes the store from operator new[] and gives it back:
    # calling them through the GOT skips a PLT jump each, about a
    # nanosecond of a three-value call.
    target_compile_options(${target} PRIVATE -fno-plt)
  endif()
  if(WIN32)
    target_compile_options(${target} PRIVATE ${_karvelint_win64_vector_flags})
  endif()
endfunction()

# karvelint_objects: every source but the dispatch, compiled once for the
# shipped library and all its pinned variants; only the dispatch reads the pin.
function(_karvelint_add_shared_objects)
  if(TARGET karvelint_objects)
    return()
  endif()
  set(sources szummaz.cpp)
  foreach(scanner IN LISTS KARVELINT_SCANNERS)
    list(APPEND sources ${scanner}/scan_${scanner}.cpp)
    set_source_files_properties(${KARVELINT_LIBRARY_SOURCE_DIR}/${scanner}/scan_${scanner}.cpp
      PROPERTIES COMPILE_OPTIONS "${_karvelint_flags_${scanner}}")
  endforeach()
  list(TRANSFORM sources PREPEND ${KARVELINT_LIBRARY_SOURCE_DIR}/)
  add_library(karvelint_objects OBJECT ${sources})
  _karvelint_library_compile_settings(karvelint_objects)
endfunction()

function(karvelint_add_library target)
  cmake_parse_arguments(ARG "" "FORCE_SCANNER" "" ${ARGN})
  _karvelint_add_shared_objects()
  add_library(${target} SHARED ${KARVELINT_LIBRARY_SOURCE_DIR}/scan_dispatch.cpp
    $<TARGET_OBJECTS:karvelint_objects>)
  _karvelint_library_compile_settings(${target})
  if(ARG_FORCE_SCANNER)
    if(NOT ARG_FORCE_SCANNER IN_LIST KARVELINT_SCANNERS)
      message(FATAL_ERROR "karvelint: no ${ARG_FORCE_SCANNER} scanner on this target")
    endif()
    string(TOUPPER "${ARG_FORCE_SCANNER}" name)
    target_compile_definitions(${target} PRIVATE
      KARVELINT_FORCE_SCANNER=KARVELINT_SCANNER_${name})
  endif()
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})

  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_SYSTEM_NAME MATCHES "BSD")
    # libstdc++ declares namespace std with default visibility, so template
    # code the library instantiates would otherwise be exported beside Szummaz.
    set(exports ${KARVELINT_LIBRARY_SOURCE_DIR}/karvelint.map)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${exports}" "LINKER:--no-undefined")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
  endif()
  # After the rule above, which it lifts for sanitizer builds. The shipped
  # library gets it from the top-level CMakeLists.txt.
  if(ARG_FORCE_SCANNER AND COMMAND karvelint_sanitize_shared_library)
    karvelint_sanitize_shared_library(${target})
  endif()

  if(WIN32)
    # Hosts load the DLL as karvelint.dll. The .def file keeps the export table
    # to the one undecorated name, whatever else the compiler marks exported.
    set(exports ${KARVELINT_LIBRARY_SOURCE_DIR}/karvelint.def)
    if(ARG_FORCE_SCANNER)
      # A variant names its own DLL, or hosts linked to it would load karvelint.dll.
      set(exports ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
      file(WRITE ${exports} "LIBRARY ${target}.dll\nEXPORTS\n    Szummaz\n")
    endif()
    target_sources(${target} PRIVATE ${exports})
    set_target_properties(${target} PROPERTIES PREFIX "")
    karvelint_add_version_resource(${target} DLL DESCRIPTION "${PROJECT_DESCRIPTION}")
    if(MINGW)
      # No stdcall fix-up: a Szummaz@8 must not pass for the cdecl Szummaz.
      target_link_options(${target} PRIVATE
        "LINKER:--exclude-all-symbols" "LINKER:--disable-stdcall-fixup" "LINKER:--no-undefined")
    endif()
  endif()
endfunction()
