# The library as a user takes it up: installed into a prefix inside the build
# tree, then consumed once through find_package and once through pkg-config;
# and built from its sources inside another project.
# A build for another machine cannot run what it installs, so it skips them.
if(CMAKE_CROSSCOMPILING OR NOT KARVELINT_INSTALL OR NOT KARVELINT_BUILD_EXAMPLES)
  return()
endif()

set(_package_work ${CMAKE_CURRENT_BINARY_DIR}/package)
set(_package_prefix ${_package_work}/prefix)
set(_package_scripts ${CMAKE_CURRENT_SOURCE_DIR}/package)

set(_installed_files
  ${CMAKE_INSTALL_INCLUDEDIR}/karvelint.h
  ${KARVELINT_INSTALL_CMAKEDIR}/karvelintConfig.cmake
  ${KARVELINT_INSTALL_CMAKEDIR}/karvelintConfigVersion.cmake
  ${KARVELINT_INSTALL_CMAKEDIR}/karvelintTargets.cmake
  ${CMAKE_INSTALL_LIBDIR}/pkgconfig/karvelint.pc
  ${KARVELINT_INSTALL_LICENSEDIR}/LICENSE
  ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:karvelint-sum>)
if(WIN32)
  list(APPEND _installed_files
    ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:karvelint>
    ${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:karvelint>)
elseif(APPLE)
  list(APPEND _installed_files
    ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:karvelint>
    ${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:karvelint>)
else()
  # Spelled out from the project version rather than read off the target, so
  # that a lost VERSION or SOVERSION shows: the real file carries the full
  # version, the SONAME link the major one, the development link none.
  set(_so ${CMAKE_SHARED_LIBRARY_PREFIX}karvelint${CMAKE_SHARED_LIBRARY_SUFFIX})
  list(APPEND _installed_files
    ${CMAKE_INSTALL_LIBDIR}/${_so}.${PROJECT_VERSION}
    ${CMAKE_INSTALL_LIBDIR}/${_so}.${PROJECT_VERSION_MAJOR}
    ${CMAKE_INSTALL_LIBDIR}/${_so})
endif()
list(JOIN _installed_files "|" _installed_files)

add_test(NAME karvelint_package_install
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DPREFIX=${_package_prefix}
    -DCONFIG=$<CONFIG>
    "-DFILES=${_installed_files}"
    -P ${_package_scripts}/install_prefix.cmake)
set_tests_properties(karvelint_package_install PROPERTIES
  FIXTURES_SETUP karvelint_installed
  LABELS package)

# The consumers build with the compilers and flags of this build.
set(_consumer_tools
  -DC_COMPILER=${CMAKE_C_COMPILER}
  -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
  "-DC_FLAGS=${CMAKE_C_FLAGS}"
  "-DCXX_FLAGS=${CMAKE_CXX_FLAGS}"
  "-DLINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
  -DEXAMPLES_DIR=${PROJECT_SOURCE_DIR}/examples
  -DVERSION=${PROJECT_VERSION})

set(_generator
  -DCONFIG=$<CONFIG>
  "-DGENERATOR=${CMAKE_GENERATOR}"
  -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
  "-DTOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}")

add_test(NAME karvelint_package_find_package
  COMMAND ${CMAKE_COMMAND}
    ${_consumer_tools} ${_generator}
    -DCONSUMER_DIR=${_package_scripts}/consumer
    -DWORK_DIR=${_package_work}/find_package
    "-DHOSTS=c_host|cpp_host"
    "-DCONSUMER_ARGS=-DCMAKE_PREFIX_PATH=${_package_prefix}|-DKARVELINT_EXAMPLES_DIR=${PROJECT_SOURCE_DIR}/examples|-DKARVELINT_EXPECTED_VERSION=${PROJECT_VERSION}"
    -DPACKAGE_DIR=${_package_prefix}/${KARVELINT_INSTALL_CMAKEDIR}
    -P ${_package_scripts}/cmake_consumer.cmake)
set_tests_properties(karvelint_package_find_package PROPERTIES
  FIXTURES_REQUIRED karvelint_installed
  LABELS package)

# Built from the sources inside another project: needs no install. The build
# type is left empty, as many projects leave it, so that a default forced on
# the parent would show.
add_test(NAME karvelint_package_add_subdirectory
  COMMAND ${CMAKE_COMMAND}
    ${_consumer_tools} ${_generator}
    -DCONSUMER_DIR=${_package_scripts}/superproject
    -DWORK_DIR=${_package_work}/add_subdirectory
    -DHOSTS=cpp_host
    "-DCONSUMER_ARGS=-DCMAKE_BUILD_TYPE=|-DKARVELINT_SOURCE_DIR=${PROJECT_SOURCE_DIR}|-DKARVELINT_EXAMPLES_DIR=${PROJECT_SOURCE_DIR}/examples"
    -P ${_package_scripts}/cmake_consumer.cmake)
set_tests_properties(karvelint_package_add_subdirectory PROPERTIES LABELS package)

if(NOT WIN32)
  find_program(KARVELINT_PKG_CONFIG NAMES pkg-config pkgconf)
  add_test(NAME karvelint_package_pkg_config
    COMMAND ${CMAKE_COMMAND}
      ${_consumer_tools}
      -DPKG_CONFIG=${KARVELINT_PKG_CONFIG}
      -DPC_DIR=${_package_prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig
      -DWORK_DIR=${_package_work}/pkg_config
      -P ${_package_scripts}/pkg_config_consumer.cmake)
  set_tests_properties(karvelint_package_pkg_config PROPERTIES
    FIXTURES_REQUIRED karvelint_installed
    SKIP_REGULAR_EXPRESSION "pkg-config is not installed"
    LABELS package)
endif()
