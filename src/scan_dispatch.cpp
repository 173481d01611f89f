// Which scanner a call uses.
//
// Every call goes byte by byte through the text's head (generic/scan_head.hpp), so
// a short text never asks the CPU anything. A call that goes past the head
// asks, through __builtin_cpu_supports, which reads the feature words the
// compiler runtime filled in once when it was loaded: a load and a test,
// nothing to set up here. A cached pointer of our own would be mutable
// state shared by all callers, and a static initialiser or an ifunc
// resolver would be start-up logic of the library's own (and ifunc exists
// on ELF only).
#include "generic/scan_head.hpp"
#include "scan.hpp"

namespace karvelint::detail {
namespace {

// The scanner a test build is pinned to, or 0 for the shipped library.
#if defined(KARVELINT_FORCE_SCANNER)
constexpr int pinned = KARVELINT_FORCE_SCANNER;
#else
constexpr int pinned = 0;
#endif

// Whether this build uses the scanner numbered `scanner`, whose CPU check
// is `runs`: the pinned one always, the shipped library when the CPU has it.
constexpr bool uses(int scanner, bool runs) noexcept {
  return pinned == scanner || (pinned == 0 && runs);
}

// The block walk for the call past the head, called directly: an indirect
// call would be one more thing for sanitizers to check, with runtime
// support a C host lacks. The widest scanner first; the only place that
// depends on what the target has.
inline ScanResult scan_rest(const unsigned char* text, unsigned char* field, std::int32_t* store,
                            std::uint32_t capacity, ScanResult so_far) noexcept {
#if defined(KARVELINT_HAVE_AVX512_SCANNER)
  if (uses(KARVELINT_SCANNER_AVX512, KARVELINT_CPU_RUNS_AVX512()))
    return scan_avx512_blocks(text, field, store, capacity, so_far);
#endif
#if defined(KARVELINT_HAVE_AVX2_SCANNER)
  if (uses(KARVELINT_SCANNER_AVX2, KARVELINT_CPU_RUNS_AVX2()))
    return scan_avx2_blocks(text, field, store, capacity, so_far);
#endif
#if defined(KARVELINT_HAVE_SSE2_SCANNER)
  if (uses(KARVELINT_SCANNER_SSE2, KARVELINT_CPU_RUNS_SSE2()))
    return scan_sse2_blocks(text, field, store, capacity, so_far);
#endif
#if defined(KARVELINT_HAVE_WORDS_SCANNER)
  // (cmake/KarvelintLibrary.cmake lists it in KARVELINT_PINNED_ONLY_SCANNERS.)
  // Test builds only: on texts of short numbers the word walk is slower
  // than the byte loop, so the shipped library never picks it.
  if (pinned == KARVELINT_SCANNER_WORDS)
    return scan_words_blocks(text, field, store, capacity, so_far);
#endif
  // No block walk (or a CPU without one): the head's byte loop takes the rest.
  return scan_fields_bytewise<false>(field, nullptr, store, capacity, so_far).so_far;
}

// The rest of the head from `field`, where its short-field loop stopped,
// then the block walk. Out of line, so that a call the short-field loop
// finishes saves no register for what this needs.
[[gnu::noinline]] ScanResult scan_after_short_fields(unsigned char* text, unsigned char* field,
                                                     std::int32_t* store, std::uint32_t capacity,
                                                     ScanResult so_far) noexcept {
  const Progress head =
      scan_fields_bytewise<true>(field, head_boundary(text), store, capacity, so_far);
  if (head.rest == nullptr) return head.so_far;
  return scan_rest(text, head.rest, store, capacity, head.so_far);
}

}  // namespace

ScanResult scan(unsigned char* text, std::int32_t* store, std::uint32_t capacity) noexcept {
  // The bytewise scanner is one byte loop over the whole text.
  if (pinned == KARVELINT_SCANNER_BYTEWISE) return scan_bytewise(text, store, capacity);
  if (capacity == 0) return {0, 0};
  const Progress head = scan_short_fields(text, store, capacity);
  if (head.rest == nullptr) return head.so_far;
  return scan_after_short_fields(text, head.rest, store, capacity, head.so_far);
}

}  // namespace karvelint::detail
