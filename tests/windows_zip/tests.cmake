# The Windows ZIP as a user takes it up: made with cpack and unpacked once
# (fixture windows_zip), then checked for what it holds, run as it is,
# consumed by a MinGW CMake project through CMAKE_PREFIX_PATH, and linked
# by Visual C++ hosts through karvelint.lib. Each check runs its programs
# under Wine with no DLL search path beyond what the ZIP itself provides.
set(_zip_dir ${CMAKE_CURRENT_SOURCE_DIR}/windows_zip)
set(_zip_work ${CMAKE_CURRENT_BINARY_DIR}/windows-zip)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_zip_bits 64)
  set(_zip_machine x64)
  set(_zip_pe_format pei-x86-64)
else()
  set(_zip_bits 32)
  set(_zip_machine x86)
  set(_zip_pe_format pei-i386)
endif()
# Spelled out rather than read from CPack, so that a wrong name shows.
set(_zip_name karvelint-${PROJECT_VERSION}-win${_zip_bits})
set(_zip_unpacked ${_zip_work}/unpacked/${_zip_name})
list(JOIN KARVELINT_WINE_RUN_CLEAN "|" _zip_wine_run)

add_test(NAME karvelint_windows_zip
  COMMAND ${CMAKE_COMMAND}
    -DCPACK_CONFIG=${PROJECT_BINARY_DIR}/CPackConfig.cmake
    -DWORK_DIR=${_zip_work}
    -DEXPECTED_NAME=${_zip_name}.zip
    -P ${_zip_dir}/make_zip.cmake)
set_tests_properties(karvelint_windows_zip PROPERTIES FIXTURES_SETUP windows_zip LABELS package)

# karvelint_zip_test(<name> <script> [-D options...])
function(karvelint_zip_test name script)
  add_test(NAME karvelint_windows_zip_${name}
    COMMAND ${CMAKE_COMMAND} -DZIP_DIR=${_zip_unpacked} "-DWINE_RUN=${_zip_wine_run}" ${ARGN}
      -P ${_zip_dir}/${script})
  set_tests_properties(karvelint_windows_zip_${name} PROPERTIES
    FIXTURES_REQUIRED windows_zip LABELS package)
endfunction()

set(_zip_files
  LICENSE README.txt
  licenses/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1.txt licenses/GPL-3.txt
  licenses/libgcc-libstdc++-copyright.txt licenses/mingw-w64-runtime-copyright.txt
  ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:karvelint>
  ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:karvelint-sum>
  ${CMAKE_INSTALL_INCLUDEDIR}/karvelint.h
  ${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:karvelint>
  ${CMAKE_INSTALL_LIBDIR}/karvelint.lib
  ${CMAKE_INSTALL_LIBDIR}/karvelint.def
  ${KARVELINT_INSTALL_CMAKEDIR}/karvelintConfig.cmake
  ${KARVELINT_INSTALL_CMAKEDIR}/karvelintConfigVersion.cmake
  ${KARVELINT_INSTALL_CMAKEDIR}/karvelintTargets.cmake
  ${CMAKE_INSTALL_LIBDIR}/pkgconfig/karvelint.pc)
foreach(_dll IN LISTS KARVELINT_WINDOWS_RUNTIME_DLLS)
  list(APPEND _zip_files ${CMAKE_INSTALL_BINDIR}/${_dll})
endforeach()
list(JOIN _zip_files "|" _zip_files)
list(JOIN KARVELINT_WINDOWS_RUNTIME_DLLS "|" _zip_runtime_dlls)
find_program(KARVELINT_WINDRES NAMES ${CMAKE_RC_COMPILER} windres REQUIRED)
karvelint_zip_test(contents contents.cmake
  "-DFILES=${_zip_files}"
  -DOBJDUMP=${KARVELINT_OBJDUMP}
  -DWINDRES=${KARVELINT_WINDRES}
  -DPE_FORMAT=${_zip_pe_format}
  -DMACHINE=${_zip_machine}
  -DVERSION=${PROJECT_VERSION}
  -DLICENSE_FILE=${KARVELINT_LICENSE_FILE}
  "-DCOPYRIGHT=${KARVELINT_COPYRIGHT}"
  "-DCOPYRIGHT_HOLDER=${KARVELINT_COPYRIGHT_HOLDER}"
  "-DLICENSE_NAME=${KARVELINT_LICENSE_NAME}"
  "-DRUNTIME_DLLS=${_zip_runtime_dlls}")

karvelint_zip_test(program_runs program_runs.cmake)

# A MinGW project of a user's, with this build's toolchain file, finds the
# package in the unpacked ZIP from CMAKE_PREFIX_PATH alone; its C++ host
# catches std::bad_alloc thrown in karvelint.dll.
set(_zip_consumer_args
  "-DCMAKE_PREFIX_PATH=${_zip_unpacked}"
  "-DKARVELINT_EXAMPLES_DIR=${PROJECT_SOURCE_DIR}/examples"
  "-DKARVELINT_EXPECTED_VERSION=${PROJECT_VERSION}")
list(JOIN _zip_consumer_args "|" _zip_consumer_args)
karvelint_zip_test(mingw_cmake_consumer ../package/cmake_consumer.cmake
  -DCONSUMER_DIR=${CMAKE_CURRENT_SOURCE_DIR}/package/consumer
  -DWORK_DIR=${_zip_work}/mingw_cmake_consumer
  "-DHOSTS=c_host|cpp_host"
  "-DCONSUMER_ARGS=${_zip_consumer_args}"
  -DPACKAGE_DIR=${_zip_unpacked}/${KARVELINT_INSTALL_CMAKEDIR}
  "-DRUN_WITH=${_zip_wine_run}|--path|${_zip_unpacked}/${CMAKE_INSTALL_BINDIR}"
  -DCONFIG=$<CONFIG>
  "-DGENERATOR=${CMAKE_GENERATOR}"
  -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
  "-DTOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}"
  -DC_COMPILER=${CMAKE_C_COMPILER}
  -DCXX_COMPILER=${CMAKE_CXX_COMPILER})

# Visual C++ hosts: clang-cl and lld-link stand in for cl and link.
find_program(KARVELINT_CLANG_CL NAMES clang-cl clang-cl-14 DOC "clang-cl, for the Visual C++ host test")
find_program(KARVELINT_LLD_LINK NAMES lld-link lld-link-14 DOC "lld-link, for the Visual C++ host test")
if(KARVELINT_CLANG_CL AND KARVELINT_LLD_LINK)
  karvelint_zip_test(msvc_hosts msvc_hosts.cmake
    -DWORK_DIR=${_zip_work}/msvc_hosts
    -DSOURCE_DIR=${_zip_dir}
    -DCLANG_CL=${KARVELINT_CLANG_CL}
    -DLLD_LINK=${KARVELINT_LLD_LINK}
    -DLLVM_DLLTOOL=${KARVELINT_LLVM_DLLTOOL}
    -DBITS=${_zip_bits})
else()
  add_test(NAME karvelint_windows_zip_msvc_hosts
    COMMAND ${CMAKE_COMMAND} -E echo "clang-cl or lld-link is not installed (Debian: clang-tools-14, lld-14)")
  set_tests_properties(karvelint_windows_zip_msvc_hosts PROPERTIES
    SKIP_REGULAR_EXPRESSION "is not installed" LABELS package)
endif()
