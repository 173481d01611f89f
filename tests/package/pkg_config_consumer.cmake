# Builds the example hosts against the installed package with nothing but
# the compiler and `pkg-config --cflags --libs karvelint`, then runs them.
#   -DPKG_CONFIG= -DPC_DIR= -DWORK_DIR= -DEXAMPLES_DIR= -DVERSION=
#   -DC_COMPILER= -DCXX_COMPILER= -DC_FLAGS= -DCXX_FLAGS= -DLINKER_FLAGS=
include(${CMAKE_CURRENT_LIST_DIR}/consumer_steps.cmake)

if(NOT PKG_CONFIG)
  message("pkg-config is not installed")
  return()  # ctest reports the test as skipped from this message
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Only the fresh prefix is searched, so no other copy can answer.
set(ENV{PKG_CONFIG_LIBDIR} "${PC_DIR}")
unset(ENV{PKG_CONFIG_PATH})

run_checked(version "${PKG_CONFIG}" --modversion karvelint)
string(STRIP "${version_output}" version_output)
if(NOT version_output STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config reports version '${version_output}', expected '${VERSION}'")
endif()
run_checked(flags "${PKG_CONFIG}" --cflags --libs karvelint)
if(flags_output MATCHES "KARVELINT_BUILDING")
  message(FATAL_ERROR "karvelint.pc hands KARVELINT_BUILDING to its users: ${flags_output}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags_output}")
run_checked(libdir "${PKG_CONFIG}" --variable=libdir karvelint)
string(STRIP "${libdir_output}" libdir)

separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
set(warnings -Wall -Wextra -Wpedantic -Werror)
run_checked(compile_c_host "${C_COMPILER}" ${c_flags} -std=c99 ${warnings}
  "${EXAMPLES_DIR}/c_host.c" ${flags} ${linker_flags} -o "${WORK_DIR}/c_host")
run_checked(compile_cpp_host "${CXX_COMPILER}" ${cxx_flags} -std=c++17 ${warnings}
  "${EXAMPLES_DIR}/cpp_host.cpp" ${flags} ${linker_flags} -o "${WORK_DIR}/cpp_host")

foreach(host c_host cpp_host)
  run_checked(${host} "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${libdir}" "${WORK_DIR}/${host}")
  check_host_output(${host})
endforeach()
