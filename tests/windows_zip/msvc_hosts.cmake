# Builds msvc_c_host.c as a Visual C++ user would build against the unpacked
# ZIP (clang-cl with the MSVC ABI, lld-link, lib/karvelint.lib, no MinGW
# library), once for each default calling convention (/Gd, /Gz, /Gv), copies
# the ZIP's DLLs beside the programs as README.txt says, and runs them under
# Wine: every call must give its total and its split bytes. Then a call with
# -1 slots must end the process, since the exception cannot cross into
# MSVC frames.
#   -DZIP_DIR=  -DWORK_DIR=  -DSOURCE_DIR=<this folder>  -DCLANG_CL=  -DLLD_LINK=
#   -DLLVM_DLLTOOL=  -DBITS=32|64  -DWINE_RUN=<wine-run.sh and its options, |-separated>
string(REPLACE "|" ";" wine_run "${WINE_RUN}")
if(BITS EQUAL 64)
  set(target x86_64-pc-windows-msvc)
  set(machine x64)
  set(dlltool_machine i386:x86-64)
else()
  set(target i686-pc-windows-msvc)
  set(machine x86)
  set(dlltool_machine i386)
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/run")

# run_checked(<label> <command> [args...]), as the package's consumer checks use it.
include(${CMAKE_CURRENT_LIST_DIR}/../package/consumer_steps.cmake)

# kernel32.lib for the host's own needs; x64 names carry no @n.
file(READ "${SOURCE_DIR}/kernel32.def" def)
if(BITS EQUAL 64)
  string(REGEX REPLACE "@[0-9]+" "" def "${def}")
endif()
file(WRITE "${WORK_DIR}/kernel32.def" "${def}")
run_checked(kernel32.lib "${LLVM_DLLTOOL}" -m ${dlltool_machine} -k
  -d "${WORK_DIR}/kernel32.def" -l "${WORK_DIR}/kernel32.lib")

file(GLOB dlls "${ZIP_DIR}/bin/*.dll")
file(COPY ${dlls} DESTINATION "${WORK_DIR}/run")

set(problems "")
foreach(convention Gd Gz Gv)
  set(host "${WORK_DIR}/run/msvc_c_host_${convention}.exe")
  # /Zl and /NODEFAULTLIB keep every Visual C++ library out; /GS- needs no
  # stack-cookie support from one. After --, a path that starts with / is a
  # file, not an option.
  run_checked(compile "${CLANG_CL}" --target=${target} /nologo /c /O2 /W4 /WX /GS- /Zl
    /${convention} /clang:-ffreestanding "/I${ZIP_DIR}/include"
    "/Fo${WORK_DIR}/msvc_c_host_${convention}.obj" -- "${SOURCE_DIR}/msvc_c_host.c")
  run_checked(link "${LLD_LINK}" /nologo /nodefaultlib /entry:host_start /subsystem:console
    /machine:${machine} "${WORK_DIR}/msvc_c_host_${convention}.obj"
    "${ZIP_DIR}/lib/karvelint.lib" "${WORK_DIR}/kernel32.lib" "/out:${host}")
  execute_process(
    COMMAND ${wine_run} "${host}"
    RESULT_VARIABLE code
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  if(NOT code EQUAL 0 OR NOT out MATCHES "^8 calls right\n$")
    string(APPEND problems "msvc_c_host built with /${convention}: exit ${code}\n"
      "--- stdout ---\n${out}--- stderr ---\n${err}\n")
  endif()
endforeach()

execute_process(
  COMMAND ${wine_run} "${WORK_DIR}/run/msvc_c_host_Gd.exe" negative
  RESULT_VARIABLE code
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
string(REPLACE "\r" "" out "${out}")
# Wine's crash report for the uncaught exception may follow on x64.
if(code EQUAL 0 OR NOT out MATCHES "^calling Szummaz with -1 slots\n" OR out MATCHES "returned")
  string(APPEND problems "msvc_c_host negative: exit ${code}, expected the process to end in the call\n"
    "--- stdout ---\n${out}--- stderr ---\n${err}\n")
endif()

if(problems)
  message(FATAL_ERROR "${problems}")
endif()
message(STATUS "Visual C++ hosts (${target}) link karvelint.lib and get every total; "
  "-1 slots ends the process (exit ${code})")
