# Fails if a 64-bit Windows DLL holds an aligned move of a 32- or 64-byte
# vector to or from memory. x64 Windows keeps the stack 16-byte aligned only,
# so such a move of a spilled vector faults whenever its slot is not; the
# library build has the assembler turn every aligned move into an unaligned
# one. Reads `objdump -d`.
#   -DOBJDUMP=...  -DLIBRARY=...
execute_process(
  COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
  OUTPUT_VARIABLE code
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT code MATCHES "\tret")
  message(FATAL_ERROR "objdump cannot disassemble ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]*\tv?mov(aps|apd|dqa|dqa32|dqa64) [^\n]*" aligned "${code}")
set(found "")
foreach(line IN LISTS aligned)
  if(line MATCHES "%[yz]mm" AND line MATCHES "\\(")
    string(APPEND found "${line}\n")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "${LIBRARY} moves wide vectors with aligned instructions:\n${found}")
endif()
list(LENGTH aligned aligned_count)
message(STATUS "${LIBRARY}: no aligned 32- or 64-byte vector move touches memory "
  "(${aligned_count} aligned moves between registers or of 16 bytes)")
