# Runs the unpacked ZIP's karvelint-sum.exe under Wine with no extra DLL
# search path, as on a clean machine: the DLL and its runtime must all come
# from the package.
#   -DZIP_DIR=<the unpacked ZIP's folder>  -DWINE_RUN=<wine-run.sh and its options, |-separated>
string(REPLACE "|" ";" wine_run "${WINE_RUN}")
set(problems "")

# run_case(<exit> <stdout regex> <stderr regex> args...)
function(run_case expect_exit expect_out expect_err)
  execute_process(
    COMMAND ${wine_run} "${ZIP_DIR}/bin/karvelint-sum.exe" ${ARGN}
    RESULT_VARIABLE code
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  string(REPLACE "\r" "" err "${err}")
  if(NOT code STREQUAL expect_exit OR NOT out MATCHES "${expect_out}" OR NOT err MATCHES "${expect_err}")
    string(APPEND problems "karvelint-sum.exe ${ARGN}: exit ${code} (expected ${expect_exit})\n"
      "--- stdout ---\n${out}--- stderr ---\n${err}\n")
    set(problems "${problems}" PARENT_SCOPE)
  endif()
endfunction()

run_case(0 "^27\n$" "^$" 4,8,15)
run_case(1 "^$" "cannot allocate -1 slots" 4,8,15 -1)

if(problems)
  message(FATAL_ERROR "${problems}")
endif()
message(STATUS "${ZIP_DIR} ships a working karvelint-sum.exe")
