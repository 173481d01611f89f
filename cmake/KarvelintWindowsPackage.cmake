# The Windows distribution: `cpack -G ZIP` in the build folder makes
# karvelint-<version>-win32.zip or -win64.zip, for the word size of the
# build. Beside the install tree (bin/, include/, lib/, LICENSE, licenses/)
# it holds a README.txt for Windows developers. Everything in it is
# stripped of debugging information.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KARVELINT_ZIP_BITS 64)
  set(KARVELINT_ZIP_OTHER_BITS 32)
  set(KARVELINT_ZIP_MACHINE x64)
  set(KARVELINT_ZIP_TRIPLET x86_64-w64-mingw32)
  set(KARVELINT_ZIP_SLOT_LIMIT
    "A 64-bit process can request\nany count from 0 to 2147483647 (a store of up to 8 GiB); whether it\nsucceeds depends on the memory there is.")
else()
  set(KARVELINT_ZIP_BITS 32)
  set(KARVELINT_ZIP_OTHER_BITS 64)
  set(KARVELINT_ZIP_MACHINE x86)
  set(KARVELINT_ZIP_TRIPLET i686-w64-mingw32)
  set(KARVELINT_ZIP_SLOT_LIMIT
    "A 32-bit process can request\nat most 536870910 slots (2^29 - 2, a store of 2 GiB - 8 bytes, about the\nmost array new accepts); from 536870911 on, every count throws\nstd::bad_array_new_length whatever memory there is. With 2 GB of address\nspace in all (4 GB for a large-address-aware program), far fewer succeed\nin practice.")
endif()
set(CPACK_SYSTEM_NAME win${KARVELINT_ZIP_BITS})
set(KARVELINT_ZIP_OTHER_NAME karvelint-${PROJECT_VERSION}-win${KARVELINT_ZIP_OTHER_BITS})

# The runtime DLLs, as README.txt lists and names them.
set(_lines "")
foreach(_dll IN LISTS KARVELINT_WINDOWS_RUNTIME_DLLS)
  string(LENGTH "${_dll}" _length)
  math(EXPR _pad "24 - ${_length}")
  string(REPEAT " " ${_pad} _spaces)
  list(APPEND _lines "  bin/${_dll}${_spaces}the GCC runtime, which karvelint.dll imports")
endforeach()
list(JOIN _lines "\n" KARVELINT_ZIP_RUNTIME_LINES)
list(JOIN KARVELINT_WINDOWS_RUNTIME_DLLS " and " KARVELINT_ZIP_RUNTIME_LIST)
list(LENGTH KARVELINT_WINDOWS_RUNTIME_DLLS _count)
math(EXPR KARVELINT_ZIP_DLL_COUNT "${_count} + 1")

string(REGEX MATCH "^[0-9]+" KARVELINT_ZIP_GCC_MAJOR "${CMAKE_CXX_COMPILER_VERSION}")

set(KARVELINT_ZIP_TITLE
  "karvelint ${PROJECT_VERSION} for ${KARVELINT_ZIP_BITS}-bit Windows (${KARVELINT_ZIP_MACHINE})")
string(LENGTH "${KARVELINT_ZIP_TITLE}" _length)
string(REPEAT "=" ${_length} KARVELINT_ZIP_UNDERLINE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/windows_zip_readme.txt.in
  ${PROJECT_BINARY_DIR}/README.txt @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION . COMPONENT development)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME karvelint)
set(CPACK_PACKAGE_VENDOR "${KARVELINT_COPYRIGHT_HOLDER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${KARVELINT_LICENSE_FILE})
set(CPACK_RESOURCE_FILE_README ${PROJECT_BINARY_DIR}/README.txt)
# Installs with CMAKE_INSTALL_DO_STRIP: the DLL and the programs lose their
# debugging information and symbol tables (the runtime DLLs are stripped of
# their debugging information by their own install rule).
set(CPACK_STRIP_FILES TRUE)
include(CPack)
