# Tests that only a Windows build has, and the Wine prefix that every test
# of a cross build runs in.

# The DLL's export table holds Szummaz and nothing else.
find_program(KARVELINT_OBJDUMP NAMES ${CMAKE_OBJDUMP} objdump REQUIRED)
add_test(NAME karvelint_exports_only_szummaz
  COMMAND ${CMAKE_COMMAND}
    -DOBJDUMP=${KARVELINT_OBJDUMP}
    -DLIBRARY=$<TARGET_FILE:karvelint>
    -DLIBRARY_NAME=$<TARGET_FILE_NAME:karvelint>
    -P ${CMAKE_CURRENT_SOURCE_DIR}/check_pe_exports.cmake)
set_tests_properties(karvelint_exports_only_szummaz PROPERTIES LABELS contract)

# On x64 no build of the library moves a wide vector with an aligned
# instruction, which could fault on a spill slot the stack does not align.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_libraries karvelint)
  if(KARVELINT_BUILD_SCANNER_VARIANTS)
    list(TRANSFORM KARVELINT_SCANNERS PREPEND karvelint_ OUTPUT_VARIABLE _variants)
    list(APPEND _libraries ${_variants})
  endif()
  foreach(library IN LISTS _libraries)
    add_test(NAME ${library}_no_aligned_wide_vector_moves
      COMMAND ${CMAKE_COMMAND}
        -DOBJDUMP=${KARVELINT_OBJDUMP}
        -DLIBRARY=$<TARGET_FILE:${library}>
        -P ${CMAKE_CURRENT_SOURCE_DIR}/check_pe_vector_moves.cmake)
    set_tests_properties(${library}_no_aligned_wide_vector_moves PROPERTIES LABELS contract)
  endforeach()
endif()

karvelint_add_gtest(karvelint_version_resource_tests
  SOURCES version_resource_test.cpp
  LABELS contract)
target_link_libraries(karvelint_version_resource_tests PRIVATE version)
target_compile_definitions(karvelint_version_resource_tests PRIVATE
  "KARVELINT_VERSION=\"${PROJECT_VERSION}\""
  "KARVELINT_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}u"
  "KARVELINT_VERSION_MINOR=${PROJECT_VERSION_MINOR}u"
  "KARVELINT_VERSION_PATCH=${PROJECT_VERSION_PATCH}u"
  "KARVELINT_COPYRIGHT=\"${KARVELINT_COPYRIGHT}\""
  "KARVELINT_COPYRIGHT_HOLDER=\"${KARVELINT_COPYRIGHT_HOLDER}\""
  "KARVELINT_LICENSE_NAME=\"${KARVELINT_LICENSE_NAME}\"")
if(KARVELINT_BUILD_EXAMPLES)
  target_compile_definitions(karvelint_version_resource_tests PRIVATE
    "KARVELINT_HOST_PROGRAM_NAME=\"$<TARGET_FILE_NAME:karvelint-sum>\"")
  add_dependencies(karvelint_version_resource_tests karvelint-sum)
endif()

# Under Wine, the prefix is created once before tests start in parallel.
# (wine-run.sh would also create it on first use, but then every test that
# starts meanwhile waits on its lock and counts that time as its own.)
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine-run\\.sh")
  add_test(NAME karvelint_wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --init)
  set_tests_properties(karvelint_wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix)
  set(KARVELINT_WINE_FIXTURE wine_prefix)
  # Once the whole folder is read, every test in it requires the prefix.
  function(karvelint_require_wine_prefix)
    get_property(tests DIRECTORY PROPERTY TESTS)
    list(REMOVE_ITEM tests karvelint_wine_prefix)
    set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED wine_prefix)
  endfunction()
  cmake_language(DEFER CALL karvelint_require_wine_prefix)
  # wine-run.sh and its options, without the compiler's DLL folder: what a
  # clean machine would run.
  foreach(_option arch prefix)
    list(FIND CMAKE_CROSSCOMPILING_EMULATOR --${_option} _at)
    math(EXPR _at "${_at} + 1")
    list(GET CMAKE_CROSSCOMPILING_EMULATOR ${_at} _value)
    list(APPEND KARVELINT_WINE_RUN_CLEAN --${_option} ${_value})
  endforeach()
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 _wine_run)
  list(PREPEND KARVELINT_WINE_RUN_CLEAN ${_wine_run})
endif()

# The shipped ZIP, unpacked, as a user would take it up.
if(KARVELINT_WINE_FIXTURE AND KARVELINT_INSTALL AND KARVELINT_BUILD_EXAMPLES)
  include(windows_zip/tests.cmake)
endif()
