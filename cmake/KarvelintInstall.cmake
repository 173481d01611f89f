# Install rules: the library, its header, a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

set(KARVELINT_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/karvelint"
    CACHE STRING "Where the CMake package files are installed, relative to the prefix")

# Two components: `runtime` is what a host needs to run (the versioned
# library and its SONAME link), `development` what a build needs on top.
install(TARGETS karvelint
  EXPORT karvelintTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/karvelint.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# The licence goes wherever the library goes, so it belongs to `runtime`: at
# the top of a Windows tree (the ZIP), in the documentation folder elsewhere.
if(WIN32)
  set(KARVELINT_INSTALL_LICENSEDIR .)
else()
  set(KARVELINT_INSTALL_LICENSEDIR ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${KARVELINT_LICENSE_FILE}
  DESTINATION ${KARVELINT_INSTALL_LICENSEDIR} COMPONENT runtime)

install(EXPORT karvelintTargets
  NAMESPACE karvelint::
  DESTINATION ${KARVELINT_INSTALL_CMAKEDIR}
  COMPONENT development)
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/karvelintConfig.cmake.in
  ${PROJECT_BINARY_DIR}/karvelintConfig.cmake
  INSTALL_DESTINATION ${KARVELINT_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/karvelintConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/karvelintConfig.cmake
    ${PROJECT_BINARY_DIR}/karvelintConfigVersion.cmake
  DESTINATION ${KARVELINT_INSTALL_CMAKEDIR}
  COMPONENT development)

# The .pc file finds its prefix from its own place (${pcfiledir}), so that it
# stays right whatever prefix `cmake --install --prefix` is given.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(KARVELINT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  set(KARVELINT_PC_PREFIX "\${pcfiledir}/..")
  string(REPLACE "/" ";" _libdir_parts "${CMAKE_INSTALL_LIBDIR}")
  foreach(_part IN LISTS _libdir_parts)
    string(APPEND KARVELINT_PC_PREFIX "/..")
  endforeach()
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(KARVELINT_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(KARVELINT_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/karvelint.pc.in ${PROJECT_BINARY_DIR}/karvelint.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/karvelint.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)
