# Fails unless the DLL's export table names exactly one function, Szummaz,
# undecorated, under the DLL's own name. Reads `objdump -p`.
#   -DOBJDUMP=...  -DLIBRARY=...  -DLIBRARY_NAME=karvelint.dll
execute_process(
  COMMAND ${OBJDUMP} -p ${LIBRARY}
  OUTPUT_VARIABLE headers
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()

if(NOT headers MATCHES "\nName[ \t]+[0-9a-fA-F]+ ([^\n]*)\n")
  message(FATAL_ERROR "${LIBRARY} has no export table")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL LIBRARY_NAME)
  message(FATAL_ERROR "the export table names the DLL '${CMAKE_MATCH_1}', expected '${LIBRARY_NAME}'")
endif()

# Every address exported, named or by ordinal only, and every name.
if(NOT headers MATCHES "\nExport Address Table -- [^\n]*\n(([ \t]+\\[[^\n]*\n)*)")
  message(FATAL_ERROR "no export address table in:\n${headers}")
endif()
string(STRIP "${CMAKE_MATCH_1}" addresses)
if(NOT headers MATCHES "\n\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[^\n]*\n)*)")
  message(FATAL_ERROR "no name pointer table in:\n${headers}")
endif()
string(STRIP "${CMAKE_MATCH_1}" names)
string(REPLACE "\n" ";" address_lines "${addresses}")
string(REPLACE "\n" ";" name_lines "${names}")
list(LENGTH address_lines address_count)
list(LENGTH name_lines name_count)
# Decorations (_Szummaz, Szummaz@8, @Szummaz@8) and C++ names fail the match.
if(NOT address_count EQUAL 1 OR NOT name_count EQUAL 1 OR NOT names MATCHES "^\\[ +0\\] Szummaz$")
  message(FATAL_ERROR "expected one export, 'Szummaz', got ${address_count} addresses:\n"
    "${addresses}\nand ${name_count} names:\n${names}")
endif()
message(STATUS "exports: ${names}")

# Nor does it reach for output, files, settings or the locale. The C
# run-time start-up code that MinGW links into every DLL imports fwrite and
# vfprintf for its one fatal message (a broken pseudo-relocation); the
# library's own code, the same as on ELF platforms, is checked there.
if(NOT headers MATCHES "\nThe Import Tables[^\n]*\n(.*)\nThere is an export table")
  message(FATAL_ERROR "no import tables in:\n${headers}")
endif()
set(import_tables "${CMAKE_MATCH_1}")
set(forbidden "printf|puts|putc|putchar|fputs|fputc|_write|write|_open|open|fopen|_wfopen|getenv|_wgetenv|setlocale|_wsetlocale|localeconv|isspace|strtol|_ZSt4cout|_ZSt4cerr|GetEnvironmentVariable[AW]|CreateFile[AW]|WriteFile|WriteConsole[AW]|OutputDebugString[AW]|RegOpenKeyEx[AW]|RegQueryValueEx[AW]|GetPrivateProfileString[AW]")
string(REGEX MATCHALL "\n\t[0-9a-fA-F]+\t +[0-9]+ +(${forbidden})\n" found "${import_tables}\n")
if(found)
  message(FATAL_ERROR "the library imports I/O, settings or locale functions:\n${found}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]*" dlls "${import_tables}")
message(STATUS "imports from: ${dlls}")
