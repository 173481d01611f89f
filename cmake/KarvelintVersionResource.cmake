# karvelint_add_version_resource(<target> DLL|APP DESCRIPTION <text>)
#
# Gives a Windows module the version resource that Explorer and installers
# read: the project version, the copyright and licence from LICENSE (see
# KarvelintLicense.cmake), and its own file name. Does nothing elsewhere.
function(karvelint_add_version_resource target type)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  if(type STREQUAL "DLL")
    set(KARVELINT_RC_FILETYPE VFT_DLL)
  elseif(type STREQUAL "APP")
    set(KARVELINT_RC_FILETYPE VFT_APP)
  else()
    message(FATAL_ERROR "karvelint_add_version_resource: DLL or APP, not ${type}")
  endif()
  # Both DLLs are named karvelint.dll, so the description says which is which.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(machine x64)
  else()
    set(machine x86)
  endif()
  set(KARVELINT_RC_DESCRIPTION "${ARG_DESCRIPTION} (${machine})")
  set(KARVELINT_RC_INTERNAL_NAME ${target})
  # The file name as the build makes it, prefix and suffix included.
  set(KARVELINT_RC_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/karvelint_version.rc.in ${rc}.in @ONLY)
  file(GENERATE OUTPUT ${rc} INPUT ${rc}.in)
  target_sources(${target} PRIVATE ${rc})
endfunction()
