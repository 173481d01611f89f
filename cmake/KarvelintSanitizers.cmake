# KARVELINT_SANITIZE: a comma- or semicolon-separated list of sanitizers
# (address, undefined, thread, leak, memory, ...) to build everything with,
# the library and every program that loads it. Empty builds without any.
#
# Include this before any target is defined; then call
# karvelint_sanitize_shared_library() on each shared library.

# (KARVELINT_SANITIZE is declared with the other options in the top-level
# CMakeLists.txt.)

set(KARVELINT_SANITIZERS "")
if(KARVELINT_SANITIZE)
  if(MSVC)
    message(FATAL_ERROR "KARVELINT_SANITIZE needs a GCC-compatible compiler")
  endif()
  string(REPLACE ";" "," KARVELINT_SANITIZERS "${KARVELINT_SANITIZE}")
  string(REPLACE " " "" KARVELINT_SANITIZERS "${KARVELINT_SANITIZERS}")
  if(KARVELINT_SANITIZERS MATCHES "thread" AND KARVELINT_SANITIZERS MATCHES "address")
    message(FATAL_ERROR "KARVELINT_SANITIZE: thread and address cannot be combined")
  endif()

  # Every finding is fatal, so a run that passes has none; frame pointers
  # and debug information make the reports readable in a release build.
  add_compile_options(
    -fsanitize=${KARVELINT_SANITIZERS}
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer
    -g)
  add_link_options(-fsanitize=${KARVELINT_SANITIZERS})
  if(KARVELINT_SANITIZERS MATCHES "address")
    # libstdc++ then marks the unused capacity of every std::vector as
    # poisoned, so a read one byte past a test's buffer is caught even when
    # the vector has spare capacity.
    add_compile_definitions(_GLIBCXX_SANITIZE_VECTOR=1)
  endif()
  message(STATUS "karvelint: building with -fsanitize=${KARVELINT_SANITIZERS}")
endif()

# Clang puts the sanitizer runtime into the executable only, so a sanitized
# shared library has undefined references that the program resolves when it
# loads the library. Lift the library's no-undefined link rule for them.
function(karvelint_sanitize_shared_library target)
  if(KARVELINT_SANITIZERS AND NOT APPLE AND NOT WIN32)
    target_link_options(${target} PRIVATE "LINKER:-z,undefs")
  endif()
endfunction()
