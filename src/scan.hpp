// The split-and-convert pass: from the text into the value store.
#ifndef KARVELINT_SCAN_HPP
#define KARVELINT_SCAN_HPP

#include <cstdint>

// Scanner names for KARVELINT_FORCE_SCANNER, which test builds of the library
// set to pin one scanner; the shipped library leaves it undefined and picks
// one per call from what the CPU offers.
#define KARVELINT_SCANNER_BYTEWISE 1
#define KARVELINT_SCANNER_SSE2 2
#define KARVELINT_SCANNER_AVX2 3
#define KARVELINT_SCANNER_AVX512 4
#define KARVELINT_SCANNER_WORDS 5

// x86-64 has SSE2 always and may have AVX2 and AVX-512BW; 32-bit x86 may have
// SSE2, which is checked at run time like the wider ones. Other targets use
// the bytewise scanner alone.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#  define KARVELINT_HAVE_SSE2_SCANNER 1
#else
#  define KARVELINT_HAVE_SSE2_SCANNER 0
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#  define KARVELINT_HAVE_WIDE_SCANNERS 1
#else
#  define KARVELINT_HAVE_WIDE_SCANNERS 0
#endif

namespace karvelint::detail {

struct ScanResult {
  std::uint32_t filled;  // slots written, from slot 0 on
  std::uint32_t total;   // their sum, wrapped modulo 2^32
};

// Every scanner splits `text` in place and stores the value of token k in
// store[k], for k below `capacity`, adding the values up as it goes.
// It overwrites with NUL the comma right after each stored token and stops
// once `capacity` tokens are stored, leaving the rest of the text unwritten.
// `capacity` may be 0, and then the text is not read.
ScanResult scan_bytewise(unsigned char* text, std::int32_t* store, std::uint32_t capacity) noexcept;

// The vector scanners' block walks, which go on where scan_head stopped:
// from `field`, inside the text that starts at `text`, with `so_far` stored.

// The word-at-a-time walk, plain C++ for every target, which goes on where
// scan_head stopped as the vector walks below do. Test builds pin it on
// every target; the shipped library does not pick it (scan_dispatch.cpp).
ScanResult scan_words_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                             std::uint32_t capacity, ScanResult so_far) noexcept;

#if KARVELINT_HAVE_SSE2_SCANNER
ScanResult scan_sse2_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                            std::uint32_t capacity, ScanResult so_far) noexcept;
#endif
#if KARVELINT_HAVE_WIDE_SCANNERS
ScanResult scan_avx2_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                            std::uint32_t capacity, ScanResult so_far) noexcept;
ScanResult scan_avx512_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                              std::uint32_t capacity, ScanResult so_far) noexcept;
#endif

// The scanner for this call: the pinned one in test builds, otherwise the
// widest one the CPU runs.
ScanResult scan(unsigned char* text, std::int32_t* store, std::uint32_t capacity) noexcept;

}  // namespace karvelint::detail

#endif
