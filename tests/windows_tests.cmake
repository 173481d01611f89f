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

karvelint_add_gtest(karvelint_version_resource_tests
  SOURCES version_resource_test.cpp
  LABELS contract)
target_link_libraries(karvelint_version_resource_tests PRIVATE version)
target_compile_definitions(karvelint_version_resource_tests PRIVATE
  "KARVELINT_VERSION=\"${PROJECT_VERSION}\""
  "KARVELINT_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}u"
  "KARVELINT_VERSION_MINOR=${PROJECT_VERSION_MINOR}u"
  "KARVELINT_VERSION_PATCH=${PROJECT_VERSION_PATCH}u")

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
    set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine_prefix)
  endfunction()
  cmake_language(DEFER CALL karvelint_require_wine_prefix)
  list(FIND CMAKE_CROSSCOMPILING_EMULATOR --prefix _at)
  math(EXPR _at "${_at} + 1")
  list(GET CMAKE_CROSSCOMPILING_EMULATOR ${_at} KARVELINT_WINE_PREFIX)
endif()

# The shipped ZIP works on its own.
if(KARVELINT_WINE_FIXTURE AND KARVELINT_INSTALL AND KARVELINT_BUILD_EXAMPLES)
  add_test(NAME karvelint_windows_zip_runs
    COMMAND ${CMAKE_COMMAND}
      -DCPACK_CONFIG=${PROJECT_BINARY_DIR}/CPackConfig.cmake
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/windows-zip
      -DWINE_RUN=${PROJECT_SOURCE_DIR}/scripts/wine-run.sh
      -DWINE_PREFIX=${KARVELINT_WINE_PREFIX}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/check_windows_zip.cmake)
  set_tests_properties(karvelint_windows_zip_runs PROPERTIES LABELS package)
endif()
