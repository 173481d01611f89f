// Which scanner a call uses.
//
// The CPU is asked on every call through __builtin_cpu_supports, which reads
// the feature words that the compiler runtime filled in once when it was
// loaded: a load and a test, nothing to set up here. A cached pointer of our
// own would be mutable state shared by all callers, and a static initialiser
// or an ifunc resolver would be start-up logic of the library's own (and
// ifunc exists on ELF only). Asking per call also follows the CPU a tool
// presents, so Valgrind, which offers no AVX-512, gets the AVX2 scanner.
#include "scan.hpp"

namespace karvelint::detail {

#if defined(KARVELINT_FORCE_SCANNER)

ScanResult scan(unsigned char* text, std::int32_t* store, std::uint32_t capacity) noexcept {
#  if KARVELINT_FORCE_SCANNER == KARVELINT_SCANNER_BYTEWISE
  return scan_bytewise(text, store, capacity);
#  elif KARVELINT_FORCE_SCANNER == KARVELINT_SCANNER_SSE2 && KARVELINT_HAVE_SSE2_SCANNER
  return scan_sse2(text, store, capacity);
#  elif KARVELINT_FORCE_SCANNER == KARVELINT_SCANNER_AVX2 && KARVELINT_HAVE_WIDE_SCANNERS
  return scan_avx2(text, store, capacity);
#  elif KARVELINT_FORCE_SCANNER == KARVELINT_SCANNER_AVX512 && KARVELINT_HAVE_WIDE_SCANNERS
  return scan_avx512(text, store, capacity);
#  else
#    error "KARVELINT_FORCE_SCANNER names a scanner this target does not have"
#  endif
}

#else

#  if KARVELINT_HAVE_WIDE_SCANNERS
// The AVX-512 scanner gathers and compresses bytes (VBMI, VBMI2) and stores
// with masks on 128-bit vectors (VL), beside AVX-512BW itself.
inline bool avx512_scanner_runs() noexcept {
  return __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2");
}
#  endif

ScanResult scan(unsigned char* text, std::int32_t* store, std::uint32_t capacity) noexcept {
#  if KARVELINT_HAVE_WIDE_SCANNERS
  // The wide scanners are built with BMI1/BMI2 (tzcnt, blsr) as well.
  const bool bmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  if (bmi && avx512_scanner_runs()) return scan_avx512(text, store, capacity);
  if (bmi && __builtin_cpu_supports("avx2")) return scan_avx2(text, store, capacity);
  return scan_sse2(text, store, capacity);
#  elif KARVELINT_HAVE_SSE2_SCANNER
  if (__builtin_cpu_supports("sse2")) return scan_sse2(text, store, capacity);
  return scan_bytewise(text, store, capacity);
#  else
  return scan_bytewise(text, store, capacity);
#  endif
}

#endif

}  // namespace karvelint::detail
