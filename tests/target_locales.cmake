# Locales for the locale test (conversion_test.cpp) on a big-endian target
# run under emulation: glibc's compiled locale files are in the byte order of
# the machine that compiled them, so the target's C library cannot read the
# host's little-endian ones and setlocale fails for every name. The build
# compiles C.UTF-8 in the target's byte order (localedef from libc-bin, its
# sources from Debian's locales package), and the contract tests find it
# through LOCPATH. Sets KARVELINT_TEST_LOCPATH, empty when the host's own
# locales serve.
set(KARVELINT_TEST_LOCPATH "")
if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
  return()
endif()

find_program(KARVELINT_LOCALEDEF NAMES localedef REQUIRED)
set(_locale_sources /usr/share/i18n/locales/C)
if(NOT EXISTS ${_locale_sources})
  message(FATAL_ERROR "no locale sources at ${_locale_sources} (Debian: apt-get install locales)")
endif()

set(KARVELINT_TEST_LOCPATH ${CMAKE_CURRENT_BINARY_DIR}/big-endian-locales)
set(_locale ${KARVELINT_TEST_LOCPATH}/C.UTF-8)
add_custom_command(OUTPUT ${_locale}/LC_CTYPE
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KARVELINT_TEST_LOCPATH}
  COMMAND ${KARVELINT_LOCALEDEF} --big-endian --no-archive -i C -f UTF-8 ${_locale}
  COMMENT "Compiling the C.UTF-8 locale for a big-endian C library"
  VERBATIM)
add_custom_target(karvelint_big_endian_locales ALL DEPENDS ${_locale}/LC_CTYPE)
