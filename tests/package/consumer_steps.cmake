# Steps shared by the consumer checks (the package's, and the Visual C++
# hosts of the Windows ZIP): run a command and stop on failure, and check
# what the example hosts print.

# run_checked(<label> <command> [args...]): the output lands in <label>_output.
function(run_checked label)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${label} failed (${result}): ${command}\n${output}")
  endif()
  set(${label}_output "${output}" PARENT_SCOPE)
endfunction()

# check_host_output(<host>): <host>_output holds what the example printed.
macro(check_host_output host)
  if("${host}" STREQUAL "c_host")
    set(_expected "total 27, text now reads \"4\"")
  else()
    set(_expected "\"4,8,15\" with 3 slots: 27\n.*\"1,2,3\" with -1 slots: no store")
  endif()
  if(NOT "${${host}_output}" MATCHES "${_expected}")
    message(FATAL_ERROR "${host} printed:\n${${host}_output}\nexpected to match: ${_expected}")
  endif()
endmacro()
