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
