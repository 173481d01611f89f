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
#include "scan_head.hpp"

namespace karvelint::detail {

#if defined(KARVELINT_FORCE_SCANNER)

#  if KARVELINT_FORCE_SCANNER == KARVELINT_SCANNER_BYTEWISE
ScanResult scan(unsigned char* text, std::int32_t* store, std::uint32_t capacity) noexcept {
  return scan_bytewise(text, store, capacity);
}
#  else
inline ScanResult scan_rest(const unsigned char* text, unsigned char* field, std::int32_t* store,
                            std::uint32_t capacity, ScanResult so_far) noexcept {
#    if KARVELINT_FORCE_SCANNER == KARVELINT_SCANNER_SSE2 && KARVELINT_HAVE_SSE2_SCANNER
  return scan_sse2_blocks(text, field, store, capacity, so_far);
#    elif KARVELINT_FORCE_SCANNER == KARVELINT_SCANNER_AVX2 && KARVELINT_HAVE_WIDE_SCANNERS
  return scan_avx2_blocks(text, field, store, capacity, so_far);
#    elif KARVELINT_FORCE_SCANNER == KARVELINT_SCANNER_AVX512 && KARVELINT_HAVE_WIDE_SCANNERS
  return scan_avx512_blocks(text, field, store, capacity, so_far);
#    elif KARVELINT_FORCE_SCANNER == KARVELINT_SCANNER_WORDS
  return scan_words_blocks(text, field, store, capacity, so_far);
#    else
#      error "KARVELINT_FORCE_SCANNER names a scanner this target does not have"
#    endif
}
#  endif

#elif KARVELINT_HAVE_SSE2_SCANNER

#  if KARVELINT_HAVE_WIDE_SCANNERS
// The AVX-512 scanner gathers and compresses bytes (VBMI, VBMI2) and stores
// with masks on 128-bit vectors (VL), beside AVX-512BW itself.
inline bool avx512_scanner_runs() noexcept {
  return __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2");
}
#  endif

// The block walk for this CPU, called directly: an indirect call would be
// one more thing for sanitizers to check, with runtime support a C host lacks.
inline ScanResult scan_rest(const unsigned char* text, unsigned char* field, std::int32_t* store,
                            std::uint32_t capacity, ScanResult so_far) noexcept {
#  if KARVELINT_HAVE_WIDE_SCANNERS
  // The wide scanners are built with BMI1/BMI2 (tzcnt, blsr) as well.
  const bool bmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  if (bmi && avx512_scanner_runs()) return scan_avx512_blocks(text, field, store, capacity, so_far);
  if (bmi && __builtin_cpu_supports("avx2"))
    return scan_avx2_blocks(text, field, store, capacity, so_far);
  return scan_sse2_blocks(text, field, store, capacity, so_far);
#  else
  if (__builtin_cpu_supports("sse2")) return scan_sse2_blocks(text, field, store, capacity, so_far);
  // No SSE2 (32-bit x86 only): the head's byte loop takes the rest too.
  return scan_fields_bytewise<false>(field, nullptr, store, capacity, so_far).so_far;
#  endif
}

#else

// CPUs without a vector scanner: the byte loop. The word-at-a-time walk is
// built and tested on every target, pinned, but it is slower than the byte
// loop on texts of short numbers, so it is not picked here.
ScanResult scan(unsigned char* text, std::int32_t* store, std::uint32_t capacity) noexcept {
  return scan_bytewise(text, store, capacity);
}

#endif

#if (KARVELINT_HAVE_SSE2_SCANNER || defined(KARVELINT_FORCE_SCANNER)) && \
    !(defined(KARVELINT_FORCE_SCANNER) && KARVELINT_FORCE_SCANNER == KARVELINT_SCANNER_BYTEWISE)
// The rest of the head from `field`, where its short-field loop stopped,
// then the block walk. Out of line, so that a call the short-field loop
// finishes saves no register for what this needs.
[[gnu::noinline]] ScanResult scan_after_short_fields(unsigned char* text, unsigned char* field,
                                                     std::int32_t* store, std::uint32_t capacity,
                                                     ScanResult so_far) noexcept {
  const Head head = scan_fields_bytewise<true>(field, head_boundary(text), store, capacity, so_far);
  if (head.rest == nullptr) return head.so_far;
  return scan_rest(text, head.rest, store, capacity, head.so_far);
}

// The head goes byte by byte whatever the CPU; only a text that runs past
// its first block boundary asks for a block walk.
ScanResult scan(unsigned char* text, std::int32_t* store, std::uint32_t capacity) noexcept {
  if (capacity == 0) return {0, 0};
  const Head head = scan_short_fields(text, store, capacity);
  if (head.rest == nullptr) return head.so_far;
  return scan_after_short_fields(text, head.rest, store, capacity, head.so_far);
}
#endif

}  // namespace karvelint::detail
