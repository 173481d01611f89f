// KARVELINT_ASSERT(condition): a precondition or an invariant the code
// relies on, checked only in builds with KARVELINT_DEBUG_ASSERTIONS (the
// sanitizer and fuzzing builds), so that the fuzzer tests the reasoning as
// well as the result. The shipped library compiles it away and stays silent.
#ifndef KARVELINT_GENERIC_DEBUG_ASSERT_HPP
#define KARVELINT_GENERIC_DEBUG_ASSERT_HPP

#if defined(KARVELINT_DEBUG_ASSERTIONS)
#  include <cstdio>
#  include <cstdlib>
#  define KARVELINT_ASSERT(condition)                                                          \
    ((condition) ? static_cast<void>(0)                                                        \
                 : (std::fprintf(stderr, "%s:%d: karvelint: assertion failed: %s\n", __FILE__, \
                                 __LINE__, #condition),                                        \
                    std::abort()))
#else
#  define KARVELINT_ASSERT(condition) static_cast<void>(0)
#endif

#endif
