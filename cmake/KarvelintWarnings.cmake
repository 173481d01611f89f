# karvelint_set_warnings(<target>): the project's warning set for one target.
function(karvelint_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(KARVELINT_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
      -Wcast-align -Wundef -Wdouble-promotion -Wformat=2
      $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual>)
    if(KARVELINT_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
