# Fails unless the shared library's dynamic symbol table defines exactly one
# symbol, the function Szummaz.
execute_process(
  COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(STRIP "${symbols}" symbols)
string(REPLACE "\n" ";" lines "${symbols}")
list(LENGTH lines count)
if(NOT count EQUAL 1 OR NOT symbols MATCHES "^[0-9a-fA-F]+ T Szummaz$")
  message(FATAL_ERROR "expected only 'T Szummaz' among the defined dynamic symbols, got:\n${symbols}")
endif()
message(STATUS "exports: ${symbols}")

# Nor does it reach for output, files, settings or the locale: a library
# that writes no messages and reads no configuration imports none of these.
execute_process(
  COMMAND ${NM} -D --undefined-only ${LIBRARY}
  OUTPUT_VARIABLE imports
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
set(forbidden "printf|puts|putc|fwrite|write|writev|open|open64|fopen|fopen64|getenv|secure_getenv|syslog|setlocale|localeconv|__ctype_b_loc|isspace|strtol|_ZSt4cout|_ZSt4cerr")
string(REGEX MATCHALL "[ \t]U (${forbidden})(@[^\n]*)?\n" found "${imports}\n")
if(found)
  message(FATAL_ERROR "the library imports I/O, settings or locale functions:\n${found}")
endif()
message(STATUS "imports:\n${imports}")
