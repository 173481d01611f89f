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
  install(FILES "${_path}" DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Debian's copies carry their debugging information (libstdc++-6.dll is
  # some 20 MB of it); the shipped ones do without.
  if(CMAKE_STRIP)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${_dll}\")")
  endif()
endforeach()
