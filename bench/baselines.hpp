// What a programmer would write instead of calling the library: the same
// contract (one store of `slots` values, the same splitting and saturation,
// a wrapping total) built from the C and C++ standard libraries.
#ifndef KARVELINT_BENCH_BASELINES_HPP
#define KARVELINT_BENCH_BASELINES_HPP

#include <cstdint>

namespace karvelint_bench {

// strtok_r splits, strtol converts. Exact in the "C" locale, where strtol's
// white space is the library's six bytes.
std::int32_t sum_strtok_strtol(char* values, std::int32_t slots);

// strlen once, memchr to each comma, std::from_chars for the digits; the
// white space, sign and saturation that from_chars does not do are added.
std::int32_t sum_memchr_from_chars(char* values, std::int32_t slots);

}  // namespace karvelint_bench

#endif
