# Runs COMMAND (a ;-list, with "<empty>" standing for an empty argument) and
# checks its exit code and, as regular expressions, its output.
#   -DCOMMAND=...  -DEXPECT_EXIT=N  [-DEXPECT_STDOUT=re] [-DEXPECT_STDERR=re]
#   [-DSTDOUT_FILE=path]  sends stdout to that file (such as /dev/full)
#                         instead of capturing it
string(REPLACE "\\;" ";" command "${COMMAND}")
# Each argument is quoted into the call, so that empty ones survive.
set(quoted "")
foreach(arg IN LISTS command)
  if(arg STREQUAL "<empty>")
    set(arg "")
  endif()
  string(APPEND quoted " [==[${arg}]==]")
endforeach()
set(out "")
if(DEFINED STDOUT_FILE)
  set(stdout_clause "OUTPUT_FILE [==[${STDOUT_FILE}]==]")
else()
  set(stdout_clause "OUTPUT_VARIABLE out")
endif()
cmake_language(EVAL CODE "
  execute_process(
    COMMAND ${quoted}
    RESULT_VARIABLE exit_code
    ${stdout_clause}
    ERROR_VARIABLE err)")
# Compare lines without carriage returns or trailing blanks, so that hosts
# which end lines with CR LF match the same expressions.
foreach(stream out err)
  string(REPLACE "\r" "" ${stream} "${${stream}}")
  string(STRIP "${${stream}}" ${stream})
endforeach()
set(problems "")
if(NOT "${exit_code}" STREQUAL "${EXPECT_EXIT}")
  string(APPEND problems "exit code ${exit_code}, expected ${EXPECT_EXIT}\n")
endif()
if(DEFINED EXPECT_STDOUT AND NOT out MATCHES "${EXPECT_STDOUT}")
  string(APPEND problems "stdout does not match '${EXPECT_STDOUT}'\n")
endif()
if(DEFINED EXPECT_STDERR AND NOT err MATCHES "${EXPECT_STDERR}")
  string(APPEND problems "stderr does not match '${EXPECT_STDERR}'\n")
endif()
if(problems)
  message(FATAL_ERROR "${problems}--- stdout ---\n${out}\n--- stderr ---\n${err}")
endif()
