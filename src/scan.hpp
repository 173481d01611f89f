// The split-and-convert pass: from the text into the value store.
#ifndef KARVELINT_SCAN_HPP
#define KARVELINT_SCAN_HPP

#include <cstdint>

// Made by the build from its scanner list: for each scanner this target
// has, KARVELINT_HAVE_<NAME>_SCANNER, KARVELINT_CPU_RUNS_<NAME>() and its
// number KARVELINT_SCANNER_<NAME>, the value of KARVELINT_FORCE_SCANNER that
// pins a test build of the library to it (the shipped library leaves that
// undefined and picks one per call from what the CPU offers).
#include "scanner_features.h"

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

// The word-at-a-time walk, plain C++ for every target, which goes on where
// the head stopped as the vector walks below do. Test builds pin it on
// every target; the shipped library does not pick it (scan_dispatch.cpp).
#if defined(KARVELINT_HAVE_WORDS_SCANNER)
ScanResult scan_words_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                             std::uint32_t capacity, ScanResult so_far) noexcept;
#endif

// The vector scanners' block walks, which go on where the head
// (generic/scan_head.hpp) stopped: from `field`, inside the text that
// starts at `text`, with `so_far` stored.
#if defined(KARVELINT_HAVE_SSE2_SCANNER)
ScanResult scan_sse2_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                            std::uint32_t capacity, ScanResult so_far) noexcept;
#endif
#if defined(KARVELINT_HAVE_AVX2_SCANNER)
ScanResult scan_avx2_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                            std::uint32_t capacity, ScanResult so_far) noexcept;
#endif
#if defined(KARVELINT_HAVE_AVX512_SCANNER)
ScanResult scan_avx512_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                              std::uint32_t capacity, ScanResult so_far) noexcept;
#endif

// The scanner for this call: the pinned one in test builds, otherwise the
// widest one the CPU runs.
ScanResult scan(unsigned char* text, std::int32_t* store, std::uint32_t capacity) noexcept;

}  // namespace karvelint::detail

#endif
