# What the unpacked ZIP holds: the files README.txt lists and nothing else,
# every module built for the ZIP's machine and stripped of debugging
# information, complete version resources on karvelint.dll and
# karvelint-sum.exe, and the licences.
#   -DZIP_DIR=  -DOBJDUMP=  -DWINDRES=  -DFILES=<relative paths, |-separated>
#   -DPE_FORMAT=pei-i386|pei-x86-64  -DMACHINE=x86|x64  -DVERSION=  -DLICENSE_FILE=
#   -DCOPYRIGHT=  -DCOPYRIGHT_HOLDER=  -DLICENSE_NAME=  -DRUNTIME_DLLS=<|-separated>
cmake_minimum_required(VERSION 3.25)
set(problems "")

# literal(<var> <text>): <text> as a regular expression that matches itself.
function(literal var text)
  string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# Every file listed, and beyond them only the CMake package's per-build
# files (karvelintTargets-<config>.cmake).
string(REPLACE "|" ";" files "${FILES}")
foreach(file IN LISTS files)
  if(NOT EXISTS "${ZIP_DIR}/${file}")
    string(APPEND problems "the ZIP lacks ${file}\n")
  endif()
endforeach()
file(GLOB_RECURSE shipped RELATIVE "${ZIP_DIR}" "${ZIP_DIR}/*")
foreach(file IN LISTS shipped)
  if(NOT file IN_LIST files AND NOT file MATCHES "^lib/cmake/karvelint/karvelintTargets-[a-z]+\\.cmake$")
    string(APPEND problems "the ZIP holds ${file}, which it should not\n")
  endif()
endforeach()

# Built for one machine, and shipped without debugging sections.
file(GLOB modules "${ZIP_DIR}/bin/*.dll" "${ZIP_DIR}/bin/*.exe")
foreach(module IN LISTS modules)
  get_filename_component(name "${module}" NAME)
  execute_process(COMMAND "${OBJDUMP}" -h "${module}" OUTPUT_VARIABLE headers RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT headers MATCHES "file format ${PE_FORMAT}\n")
    string(APPEND problems "bin/${name} is not a ${PE_FORMAT} module\n")
  endif()
  string(REGEX MATCHALL " \\.debug_[a-z_]+ " debug_sections "${headers}")
  if(debug_sections)
    string(APPEND problems "bin/${name} carries debugging sections:${debug_sections}\n")
  endif()
endforeach()

# The version resources, as windres reads them back out of the modules.
# expect_resource(<file> <FILETYPE value>)
function(expect_resource file type)
  get_filename_component(name "${file}" NAME)
  execute_process(COMMAND "${WINDRES}" -i "${ZIP_DIR}/${file}" -O rc
    OUTPUT_VARIABLE rc ERROR_VARIABLE error RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT rc MATCHES "VERSIONINFO")
    string(APPEND problems "${file} has no version resource ${error}\n")
    set(problems "${problems}" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "." ", " numbers "${VERSION}")
  literal(version "${VERSION}")
  literal(holder "${COPYRIGHT_HOLDER}")
  literal(copyright "${COPYRIGHT}, ${LICENSE_NAME}")
  literal(name_pattern "${name}")
  literal(machine " (${MACHINE})")
  set(expected
    "\n FILEVERSION ${numbers}, 0\n"
    "\n PRODUCTVERSION ${numbers}, 0\n"
    "\n FILETYPE ${type}\n"
    "VALUE \"CompanyName\", \"${holder}\"\n"
    "VALUE \"FileDescription\", \"[^\"\n]+${machine}\"\n"
    "VALUE \"FileVersion\", \"${version}\"\n"
    "VALUE \"InternalName\", \"[^\"\n]+\"\n"
    "VALUE \"LegalCopyright\", \"${copyright}\"\n"
    "VALUE \"OriginalFilename\", \"${name_pattern}\"\n"
    "VALUE \"ProductName\", \"karvelint\"\n"
    "VALUE \"ProductVersion\", \"${version}\"\n")
  foreach(pattern IN LISTS expected)
    if(NOT rc MATCHES "${pattern}")
      string(APPEND problems "${file}: its version resource does not match '${pattern}':\n${rc}\n")
    endif()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()
expect_resource(bin/karvelint.dll 0x2)
expect_resource(bin/karvelint-sum.exe 0x1)

# karvelint's own licence, and that of each runtime DLL named in README.txt.
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${LICENSE_FILE}" "${ZIP_DIR}/LICENSE"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  string(APPEND problems "the ZIP's LICENSE differs from ${LICENSE_FILE}\n")
endif()
file(READ "${ZIP_DIR}/README.txt" readme)
string(REPLACE "|" ";" runtime_dlls "${RUNTIME_DLLS}")
foreach(dll IN LISTS runtime_dlls)
  literal(dll_pattern "${dll}")
  if(NOT readme MATCHES "bin/${dll_pattern} ")
    string(APPEND problems "README.txt does not list ${dll}\n")
  endif()
endforeach()
file(READ "${ZIP_DIR}/licenses/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1.txt" exception)
if(NOT exception MATCHES "^GCC RUNTIME LIBRARY EXCEPTION\n\nVersion 3\\.1,")
  string(APPEND problems "licenses/ holds no GCC Runtime Library Exception 3.1\n")
endif()
file(READ "${ZIP_DIR}/licenses/GPL-3.txt" gpl)
if(NOT gpl MATCHES "GNU GENERAL PUBLIC LICENSE\n +Version 3, 29 June 2007")
  string(APPEND problems "licenses/GPL-3.txt is not the GPL, version 3\n")
endif()

if(problems)
  message(FATAL_ERROR "${problems}")
endif()
list(LENGTH shipped count)
message(STATUS "${ZIP_DIR}: ${count} files, each as listed, stripped, with version resources")
