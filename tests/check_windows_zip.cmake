# Builds the Windows ZIP, unpacks it into an empty folder and runs its
# karvelint-sum.exe there under Wine with no extra DLL search path, as on a
# clean machine: the DLL and its runtime must all come from the package.
#   -DCPACK_CONFIG=.../CPackConfig.cmake  -DWORK_DIR=...
#   -DWINE_RUN=.../wine-run.sh  -DWINE_PREFIX=...
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/unpacked")

execute_process(
  COMMAND ${CMAKE_CPACK_COMMAND} --config "${CPACK_CONFIG}" -G ZIP -B "${WORK_DIR}/package"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
file(GLOB zips "${WORK_DIR}/package/*.zip")
list(LENGTH zips zip_count)
if(NOT result EQUAL 0 OR NOT zip_count EQUAL 1)
  message(FATAL_ERROR "cpack made no single ZIP (exit ${result}):\n${out}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar xf "${zips}"
  WORKING_DIRECTORY "${WORK_DIR}/unpacked"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zips}")
endif()
file(GLOB top "${WORK_DIR}/unpacked/*")

set(problems "")
foreach(file
    bin/karvelint.dll bin/libgcc_s_dw2-1.dll bin/libstdc++-6.dll bin/karvelint-sum.exe
    include/karvelint.h lib/libkarvelint.dll.a)
  if(NOT EXISTS "${top}/${file}")
    string(APPEND problems "the ZIP lacks ${file}\n")
  endif()
endforeach()

# run_case(<exit> <stdout regex> <stderr regex> args...)
function(run_case expect_exit expect_out expect_err)
  execute_process(
    COMMAND "${WINE_RUN}" --prefix "${WINE_PREFIX}" "${top}/bin/karvelint-sum.exe" ${ARGN}
    WORKING_DIRECTORY "${WORK_DIR}"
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
message(STATUS "${zips} ships a working karvelint.dll")
