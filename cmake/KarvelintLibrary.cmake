# karvelint_add_library(<target> [FORCE_SCANNER bytewise|sse2|avx2|avx512])
#
# The shared library from src/. Without FORCE_SCANNER it is the shipped
# library, which picks its scanner from the CPU on each call. With it, the
# build is a test variant pinned to one scanner, so that the suite can run
# against every scanner whatever the CPU prefers; variants are never
# installed.
#
# Call it from src/, whose sources it names relative to that folder.

# The scanners for this target's processor; each vector scanner's source is
# compiled for its own instruction set and only runs once the CPU says yes.
set(KARVELINT_SCANNERS bytewise)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$"
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # A 32-bit build on a 64-bit host reports the host's processor.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    list(APPEND KARVELINT_SCANNERS sse2 avx2 avx512)
  else()
    list(APPEND KARVELINT_SCANNERS sse2)
  endif()
endif()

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

set(_karvelint_flags_sse2 -msse2)
set(_karvelint_flags_avx2 -mavx2 -mbmi -mbmi2)
set(_karvelint_flags_avx512
  -mavx512f -mavx512bw -mavx512vl -mavx512vbmi -mavx512vbmi2 -mpopcnt -mbmi -mbmi2)

function(karvelint_add_library target)
  cmake_parse_arguments(ARG "" "FORCE_SCANNER" "" ${ARGN})
  set(sources szummaz.cpp scan_dispatch.cpp scan_bytewise.cpp)
  foreach(scanner IN LISTS KARVELINT_SCANNERS)
    if(NOT scanner STREQUAL "bytewise")
      list(APPEND sources scan_${scanner}.cpp)
      set_source_files_properties(scan_${scanner}.cpp PROPERTIES
        COMPILE_OPTIONS "${_karvelint_flags_${scanner}}")
    endif()
  endforeach()

  add_library(${target} SHARED ${sources})
  target_include_directories(${target}
    PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE
      ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE KARVELINT_BUILDING)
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
    SOVERSION ${PROJECT_VERSION_MAJOR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  karvelint_set_warnings(${target})

  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_SYSTEM_NAME MATCHES "BSD")
    # libstdc++ declares namespace std with default visibility, so template
    # code the library instantiates would otherwise be exported beside Szummaz.
    set(exports ${CMAKE_CURRENT_SOURCE_DIR}/karvelint.map)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${exports}" "LINKER:--no-undefined")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
      # Every call takes the store from operator new[] and gives it back:
      # calling them through the GOT skips a PLT jump each, about a
      # nanosecond of a three-value call.
      target_compile_options(${target} PRIVATE -fno-plt)
    endif()
  endif()
  # After the rule above, which it lifts for sanitizer builds. The shipped
  # library gets it from the top-level CMakeLists.txt.
  if(ARG_FORCE_SCANNER AND COMMAND karvelint_sanitize_shared_library)
    karvelint_sanitize_shared_library(${target})
  endif()

  if(WIN32)
    # Hosts load the DLL as karvelint.dll. The .def file keeps the export table
    # to the one undecorated name, whatever else the compiler marks exported.
    set(exports ${CMAKE_CURRENT_SOURCE_DIR}/karvelint.def)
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
    target_compile_options(${target} PRIVATE ${_karvelint_win64_vector_flags})
  endif()
endfunction()
