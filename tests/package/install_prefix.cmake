# Installs the build tree into a fresh prefix and checks that every file a
# user needs is there, under the name a user looks for.
#   -DBUILD_DIR= -DPREFIX= -DCONFIG= -DFILES=<relative paths, |-separated>
file(REMOVE_RECURSE "${PREFIX}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --config "${CONFIG}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
string(REPLACE "|" ";" files "${FILES}")
set(missing "")
foreach(file IN LISTS files)
  if(NOT EXISTS "${PREFIX}/${file}")
    string(APPEND missing "  ${file}\n")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "missing from ${PREFIX}:\n${missing}")
endif()
