# Configures, builds and runs a consumer CMake project with the compilers and
# flags of the library's own build, then checks what its hosts print.
#   -DCONSUMER_DIR= -DWORK_DIR= -DHOSTS=<names, |-separated> -DCONFIG=
#   -DGENERATOR= -DMAKE_PROGRAM= -DC_COMPILER= -DCXX_COMPILER= -DC_FLAGS= -DCXX_FLAGS=
#   -DLINKER_FLAGS= [-DTOOLCHAIN_FILE=] [-DCONSUMER_ARGS=<-D options, |-separated>]
#   [-DPACKAGE_DIR=<where find_package must find karvelint>]
#   [-DRUN_WITH=<a command that runs the hosts, such as an emulator, |-separated>]
include(${CMAKE_CURRENT_LIST_DIR}/consumer_steps.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
string(REPLACE "|" ";" consumer_args "${CONSUMER_ARGS}")
set(configure
  "${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}"
  "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
  "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
  "-DCMAKE_BUILD_TYPE=${CONFIG}"
  ${consumer_args})
if(TOOLCHAIN_FILE)
  list(APPEND configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
endif()
run_checked(configure ${configure})

# The package must come from the fresh prefix, not from a copy installed
# elsewhere on the machine.
if(PACKAGE_DIR)
  file(STRINGS "${WORK_DIR}/CMakeCache.txt" found REGEX "^karvelint_DIR:")
  string(REGEX REPLACE "^[^=]*=" "" found "${found}")
  file(REAL_PATH "${found}" found)
  file(REAL_PATH "${PACKAGE_DIR}" expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "found the package in ${found}, not in ${expected}")
  endif()
endif()

run_checked(build "${CMAKE_COMMAND}" --build "${WORK_DIR}" --config "${CONFIG}")
string(REPLACE "|" ";" hosts "${HOSTS}")
string(REPLACE "|" ";" run_with "${RUN_WITH}")
foreach(host IN LISTS hosts)
  file(GLOB_RECURSE program "${WORK_DIR}/${host}" "${WORK_DIR}/${host}.exe")
  if(NOT program)
    message(FATAL_ERROR "the build made no ${host}")
  endif()
  list(GET program 0 program)
  run_checked(${host} ${run_with} "${program}")
  check_host_output(${host})
endforeach()
