# karvelint.lib, the import library that Visual C++ links (link.exe or
# lld-link), made from src/karvelint.def, the export list the DLL itself is
# linked with, so the two cannot drift apart. LLVM's dlltool writes the
# short import format of Microsoft's own lib.exe; on x86 it decorates the
# cdecl name as _Szummaz and imports it undecorated, as the DLL exports it.
# Both files go to lib/ beside the MinGW import library.
find_program(KARVELINT_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14
  DOC "LLVM's dlltool, which makes karvelint.lib (Debian: llvm-14)")
if(NOT KARVELINT_LLVM_DLLTOOL)
  message(FATAL_ERROR "no llvm-dlltool to make karvelint.lib for Visual C++ users "
    "(Debian: apt-get install llvm-14; or set KARVELINT_LLVM_DLLTOOL)")
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_karvelint_dlltool_machine i386:x86-64)
else()
  set(_karvelint_dlltool_machine i386)
endif()

set(KARVELINT_EXPORTS_DEF ${PROJECT_SOURCE_DIR}/src/karvelint.def)
set(KARVELINT_MSVC_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/msvc/karvelint.lib)
add_custom_command(
  OUTPUT ${KARVELINT_MSVC_IMPORT_LIBRARY}
  COMMAND ${KARVELINT_LLVM_DLLTOOL} -m ${_karvelint_dlltool_machine}
    -d ${KARVELINT_EXPORTS_DEF} -l ${KARVELINT_MSVC_IMPORT_LIBRARY}
  DEPENDS ${KARVELINT_EXPORTS_DEF}
  COMMENT "Making karvelint.lib for Visual C++"
  VERBATIM)
add_custom_target(karvelint_msvc_import_library ALL DEPENDS ${KARVELINT_MSVC_IMPORT_LIBRARY})
install(FILES ${KARVELINT_MSVC_IMPORT_LIBRARY} ${KARVELINT_EXPORTS_DEF}
  DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
