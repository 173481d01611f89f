# Fails unless the shared library's dynamic symbol table defines exactly one
# symbol, the function Szummaz.

# dynamic_symbols(<variable> <nm option>): the library's dynamic symbols.
function(dynamic_symbols variable option)
  execute_process(
    COMMAND ${NM} -D ${option} ${LIBRARY}
    OUTPUT_VARIABLE out
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
  endif()
  set(${variable} "${out}" PARENT_SCOPE)
endfunction()

dynamic_symbols(symbols --defined-only)
string(STRIP "${symbols}" symbols)
string(REPLACE "\n" ";" lines "${symbols}")
list(LENGTH lines count)
if(NOT count EQUAL 1 OR NOT symbols MATCHES "^[0-9a-fA-F]+ T Szummaz$")
  message(FATAL_ERROR "expected only 'T Szummaz' among the defined dynamic symbols, got:\n${symbols}")
endif()
message(STATUS "exports: ${symbols}")

# Nor does it reach for output, files, settings or the locale: a library
# that writes no messages and reads no configuration imports none of these.
dynamic_symbols(imports --undefined-only)
set(forbidden "printf|puts|putc|fwrite|write|writev|open|open64|fopen|fopen64|getenv|secure_getenv|syslog|setlocale|localeconv|__ctype_b_loc|isspace|strtol|_ZSt4cout|_ZSt4cerr")
string(REGEX MATCHALL "[ \t]U (${forbidden})(@[^\n]*)?\n" found "${imports}\n")
if(found)
  message(FATAL_ERROR "the library imports I/O, settings or locale functions:\n${found}")
endif()
message(STATUS "imports:\n${imports}")
