# The host program driven from its command line: results and every error.

# karvelint_host_case(<name> EXIT <n> [STDOUT re] [STDERR re] [STDOUT_FILE path] ARGS ...)
function(karvelint_host_case name)
  cmake_parse_arguments(ARG "" "EXIT;STDOUT;STDERR;STDOUT_FILE" "ARGS" ${ARGN})
  set(defs -DEXPECT_EXIT=${ARG_EXIT})
  if(DEFINED ARG_STDOUT_FILE)
    list(APPEND defs "-DSTDOUT_FILE=${ARG_STDOUT_FILE}")
  endif()
  if(DEFINED ARG_STDOUT)
    list(APPEND defs "-DEXPECT_STDOUT=${ARG_STDOUT}")
  endif()
  if(DEFINED ARG_STDERR)
    list(APPEND defs "-DEXPECT_STDERR=${ARG_STDERR}")
  endif()
  set(command ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:karvelint-sum> ${ARG_ARGS})
  string(REPLACE ";" "\\;" command "${command}")
  add_test(NAME karvelint_sum_${name}
    COMMAND ${CMAKE_COMMAND} "-DCOMMAND=${command}" ${defs}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/check_command.cmake)
  set_tests_properties(karvelint_sum_${name} PROPERTIES LABELS host)
endfunction()

karvelint_host_case(adds_the_example EXIT 0 STDOUT "^27$" ARGS 4,8,15)
karvelint_host_case(default_slots_count_fields EXIT 0 STDOUT "^12$" ARGS ",,5,,7,")
karvelint_host_case(explicit_slots EXIT 0 STDOUT "^12$" ARGS 4,8,15 2)
karvelint_host_case(slots_beyond_tokens EXIT 0 STDOUT "^27$" ARGS 4,8,15 +1000)
karvelint_host_case(negative_values EXIT 0 STDOUT "^-2$" ARGS -5,3)
karvelint_host_case(wraps EXIT 0 STDOUT "^-2147483648$" ARGS 2147483647,1)
karvelint_host_case(empty_text EXIT 0 STDOUT "^0$" ARGS "<empty>")
karvelint_host_case(after_double_dash EXIT 0 STDOUT "^-3$" ARGS -- -3)
karvelint_host_case(help EXIT 0 STDOUT "usage: karvelint-sum" ARGS --help)
karvelint_host_case(missing_values EXIT 2 STDERR "missing VALUES" ARGS)
karvelint_host_case(unknown_long_option EXIT 2 STDERR "unknown option --bogus" ARGS --bogus 1,2)
karvelint_host_case(unknown_short_option EXIT 2 STDERR "unknown option -x" ARGS -x 1,2)
karvelint_host_case(too_many_arguments EXIT 2 STDERR "too many arguments" ARGS 1 2 3)
karvelint_host_case(slots_not_a_number EXIT 2 STDERR "SLOTS is not a decimal int32: abc" ARGS 1,2 abc)
karvelint_host_case(slots_with_junk EXIT 2 STDERR "SLOTS is not a decimal int32: 3x" ARGS 1,2 3x)
karvelint_host_case(slots_beyond_int32 EXIT 2 STDERR "SLOTS is not a decimal int32: 2147483648" ARGS 1,2 2147483648)
karvelint_host_case(slots_empty EXIT 2 STDERR "SLOTS is not a decimal int32" ARGS 1,2 "<empty>")
karvelint_host_case(library_option_without_name EXIT 2 STDERR "--library needs a name" ARGS 1,2 --library)
karvelint_host_case(negative_slots_report_bad_alloc EXIT 1 STDERR "cannot allocate -1 slots" ARGS 4,8,15 -1)
karvelint_host_case(library_that_cannot_load EXIT 1
  STDERR "cannot load the library: .*no-such-karvelint"
  ARGS --library no-such-karvelint-library 1,2)

# Naming the library: both spellings of the option load the real one (found
# beside the program), and the = form reports a name that does not load.
if(WIN32)
  set(_karvelint_runtime_name "$<TARGET_FILE_NAME:karvelint>")
else()
  set(_karvelint_runtime_name "$<TARGET_SONAME_FILE_NAME:karvelint>")
endif()
karvelint_host_case(library_option_loads_the_library EXIT 0 STDOUT "^27$"
  ARGS --library ${_karvelint_runtime_name} 4,8,15)
karvelint_host_case(library_option_with_equals_loads_the_library EXIT 0 STDOUT "^27$"
  ARGS --library=${_karvelint_runtime_name} 4,8,15)
karvelint_host_case(library_option_with_equals_that_cannot_load EXIT 1
  STDERR "cannot load the library: .*no-such-karvelint"
  ARGS --library=no-such-karvelint-library 1,2)
karvelint_host_case(library_option_with_equals_without_name EXIT 2 STDERR "--library needs a name"
  ARGS --library= 1,2)

# A library that loads but does not define Szummaz.
add_library(karvelint_without_szummaz SHARED library_without_szummaz.c)
karvelint_target_defaults(karvelint_without_szummaz)
karvelint_host_case(library_without_szummaz EXIT 1
  STDERR "karvelint_without_szummaz[^ ]* has no Szummaz"
  ARGS --library $<TARGET_FILE_NAME:karvelint_without_szummaz> 1,2)

# The version is the project's, declared once in the top CMakeLists.txt.
string(REPLACE "." "\\." _karvelint_version_pattern "${PROJECT_VERSION}")
karvelint_host_case(version EXIT 0 STDOUT "^karvelint-sum ${_karvelint_version_pattern}$"
  ARGS --version)

# Output that cannot be written is a failure, not a silent exit 0.
if(EXISTS /dev/full)
  karvelint_host_case(total_to_a_full_device EXIT 1 STDOUT_FILE /dev/full
    STDERR "cannot write the output" ARGS 4,8,15)
  karvelint_host_case(help_to_a_full_device EXIT 1 STDOUT_FILE /dev/full
    STDERR "cannot write the output" ARGS --help)
  karvelint_host_case(version_to_a_full_device EXIT 1 STDOUT_FILE /dev/full
    STDERR "cannot write the output" ARGS --version)
endif()
