# Makes the Windows ZIP with cpack and unpacks it into an empty folder, where
# the other windows_zip checks find it, as a user would after downloading it.
#   -DCPACK_CONFIG=.../CPackConfig.cmake  -DWORK_DIR=...  -DEXPECTED_NAME=<ZIP file name>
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
get_filename_component(name "${zips}" NAME)
if(NOT name STREQUAL EXPECTED_NAME)
  message(FATAL_ERROR "the ZIP is named ${name}, expected ${EXPECTED_NAME}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar xf "${zips}"
  WORKING_DIRECTORY "${WORK_DIR}/unpacked"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zips}")
endif()
# Everything sits in one folder named like the ZIP.
file(GLOB top RELATIVE "${WORK_DIR}/unpacked" "${WORK_DIR}/unpacked/*")
string(REGEX REPLACE "\\.zip$" "" folder "${name}")
if(NOT top STREQUAL folder)
  message(FATAL_ERROR "${name} unpacks into '${top}', expected one folder ${folder}")
endif()
message(STATUS "${zips} unpacked into ${WORK_DIR}/unpacked/${folder}")
