# The examples run as a user would run them, and say what they promise.

# karvelint_example_case(<name> EXIT <n> STDOUT <re> [STDERR <re>] [LABELS ...] COMMAND ...)
function(karvelint_example_case name)
  cmake_parse_arguments(ARG "" "EXIT;STDOUT;STDERR" "LABELS;COMMAND" ${ARGN})
  set(command ${ARG_COMMAND})
  string(REPLACE ";" "\\;" command "${command}")
  set(defs "-DEXPECT_EXIT=${ARG_EXIT}" "-DEXPECT_STDOUT=${ARG_STDOUT}")
  if(DEFINED ARG_STDERR)
    list(APPEND defs "-DEXPECT_STDERR=${ARG_STDERR}")
  endif()
  add_test(NAME karvelint_example_${name}
    COMMAND ${CMAKE_COMMAND} "-DCOMMAND=${command}" ${defs}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/check_command.cmake)
  set_tests_properties(karvelint_example_${name} PROPERTIES LABELS "examples;${ARG_LABELS}")
endfunction()

karvelint_example_case(c_host EXIT 0
  STDOUT "^total 27, text now reads \"4\"$"
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:karvelint-c-host>)
karvelint_example_case(cpp_host EXIT 0
  STDOUT "^\"4,8,15\" with 3 slots: 27\n\"1,2,3\" with 2 slots: 3\n\"1,2,3\" with -1 slots: no store \\([^)]+\\), text still \"1,2,3\"$"
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:karvelint-cpp-host>)

# Python loads the library into its own process, so it can only run a library
# built for the machine and word size the interpreter itself runs on, and not
# one that needs a sanitizer runtime loaded ahead of everything else.
string(CONCAT _all_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}")
set(_python_skip "")
if(CMAKE_CROSSCOMPILING)
  set(_python_skip "the library is built for another machine")
elseif(_all_flags MATCHES "-fsanitize=")
  set(_python_skip "a sanitized library cannot load into Python")
else()
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND)
    set(_python_skip "no Python 3 interpreter")
  else()
    execute_process(
      COMMAND ${Python3_EXECUTABLE} -c "import struct, sys\nsys.stdout.write(str(struct.calcsize('P')))"
      OUTPUT_VARIABLE _python_pointer_size)
    if(NOT _python_pointer_size STREQUAL CMAKE_SIZEOF_VOID_P)
      set(_python_skip "${Python3_EXECUTABLE} has ${_python_pointer_size}-byte pointers, the library ${CMAKE_SIZEOF_VOID_P}-byte ones")
    endif()
  endif()
endif()

if(_python_skip)
  message(STATUS "karvelint: ${_python_skip}: the Python example is not tested")
else()
  karvelint_example_case(python_host EXIT 0 LABELS python
    STDOUT "^27\n-2147483648\nrefused: slot count -1 is outside 0..2147483647$"
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/examples/python_host.py
      $<TARGET_FILE:karvelint>)
  # What python_host.py warns of: the exception cannot cross into Python,
  # and an invalid slot count takes the whole process down.
  if(NOT WIN32)
    karvelint_example_case(python_cannot_catch_bad_alloc EXIT "Subprocess aborted" LABELS python
      STDOUT "^$" STDERR "terminat"
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/python_uncaught_exception.py
        $<TARGET_FILE:karvelint>)
  endif()
endif()
