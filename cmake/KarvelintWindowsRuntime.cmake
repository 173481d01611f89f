# Install rules for the MinGW runtime DLLs that karvelint.dll and its host
# program import. They go beside karvelint.dll: an exception crosses from
# the DLL into a host only when both use these same shared copies.
#
# The win32 thread model's libstdc++-6.dll imports libgcc_s, KERNEL32.dll
# and msvcrt.dll only; libwinpthread-1.dll is not needed. libgcc_s is named
# for how it unwinds: DWARF tables on x86, the system's SEH tables on x64.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_karvelint_libgcc libgcc_s_seh-1.dll)
else()
  set(_karvelint_libgcc libgcc_s_dw2-1.dll)
endif()
set(KARVELINT_WINDOWS_RUNTIME_DLLS ${_karvelint_libgcc} libstdc++-6.dll
  CACHE STRING "Compiler runtime DLLs shipped beside karvelint.dll")
mark_as_advanced(KARVELINT_WINDOWS_RUNTIME_DLLS)

foreach(_dll IN LISTS KARVELINT_WINDOWS_RUNTIME_DLLS)
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
    OUTPUT_VARIABLE _path
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  # The compiler echoes the bare name back when it has no such file.
  if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${_dll} to ship")
  endif()
  install(FILES "${_path}" DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  # Debian's copies carry their debugging information (libstdc++-6.dll is
  # some 20 MB of it); the shipped ones do without.
  if(CMAKE_STRIP)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${_dll}\")"
      COMPONENT runtime)
  endif()
endforeach()

# The licences of the runtime code that ships inside these DLLs and inside
# every MinGW-built module (its start-up code), as Debian's MinGW-w64
# packages state them: libgcc and libstdc++ are GPL 3 with the GCC Runtime
# Library Exception, which is what allows them beside a program under any
# licence; the MinGW-w64 runtime has terms of its own. They go to licenses/.
set(KARVELINT_GCC_RUNTIME_COPYRIGHT /usr/share/doc/gcc-mingw-w64-base/copyright CACHE FILEPATH
  "Copyright statement of the GCC runtime DLLs (Debian's gcc-mingw-w64-base)")
set(KARVELINT_MINGW_RUNTIME_COPYRIGHT /usr/share/doc/mingw-w64-common/copyright CACHE FILEPATH
  "Copyright statement of the MinGW-w64 runtime (Debian's mingw-w64-common)")
set(KARVELINT_GPL3_TEXT /usr/share/common-licenses/GPL-3 CACHE FILEPATH
  "The text of the GNU General Public License, version 3")
mark_as_advanced(KARVELINT_GCC_RUNTIME_COPYRIGHT KARVELINT_MINGW_RUNTIME_COPYRIGHT KARVELINT_GPL3_TEXT)
foreach(_text KARVELINT_GCC_RUNTIME_COPYRIGHT KARVELINT_MINGW_RUNTIME_COPYRIGHT KARVELINT_GPL3_TEXT)
  if(NOT EXISTS "${${_text}}")
    message(FATAL_ERROR "no ${${_text}} to ship beside the runtime DLLs: set ${_text}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${${_text}}")
endforeach()

# The exception on its own, cut from the copyright statement that quotes it.
file(READ "${KARVELINT_GCC_RUNTIME_COPYRIGHT}" _copyright)
string(REGEX MATCH "GCC RUNTIME LIBRARY EXCEPTION\n.*requirements of the license of GCC\\.\n"
  _exception "${_copyright}")
if(NOT _exception MATCHES "Version 3\\.1")
  message(FATAL_ERROR "${KARVELINT_GCC_RUNTIME_COPYRIGHT} quotes no GCC Runtime Library Exception 3.1")
endif()
set(KARVELINT_RUNTIME_LICENSE_DIR licenses)
set(_licenses ${PROJECT_BINARY_DIR}/${KARVELINT_RUNTIME_LICENSE_DIR})
file(WRITE ${_licenses}/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1.txt "${_exception}")
configure_file("${KARVELINT_GPL3_TEXT}" ${_licenses}/GPL-3.txt COPYONLY)
configure_file("${KARVELINT_GCC_RUNTIME_COPYRIGHT}" ${_licenses}/libgcc-libstdc++-copyright.txt COPYONLY)
configure_file("${KARVELINT_MINGW_RUNTIME_COPYRIGHT}" ${_licenses}/mingw-w64-runtime-copyright.txt
  COPYONLY)
install(DIRECTORY ${_licenses}/ DESTINATION ${KARVELINT_RUNTIME_LICENSE_DIR} COMPONENT runtime)
