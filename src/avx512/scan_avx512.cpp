// The AVX-512BW scanner: one 64-byte load per block, byte masks straight
// into mask registers, and a block's NULs written by one masked store. The
// pair stream (PairStream) converts what it can two blocks at a time; then
// on x86-64 the one-digit stream (OneDigitRun) runs of one-digit tokens, in
// 32-bit mode the plain block stream (PlainBlockStream) blocks of shorter
// plain tokens; the block walk of block_walk.hpp takes the rest.
// Checked against the flags this file is compiled with (scanner_features.h).
#define KARVELINT_COMPILING_AVX512_SCANNER
#include "scan.hpp"

// GCC 12's AVX-512 intrinsics start some results from a deliberately
// undefined vector, which its -Wmaybe-uninitialized reports once inlined
// (and -Wuninitialized, where the vector is plainly one of those).
#if defined(__GNUC__) && !defined(__clang__)
#  pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#  pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "avx512/block_converters.hpp"
#include "avx512/one_digit_run.hpp"
#include "avx512/pair_stream.hpp"
#include "avx512/plain_block_stream.hpp"
#include "generic/block_walk.hpp"

namespace karvelint::detail {

ScanResult scan_avx512_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                              std::uint32_t capacity, ScanResult so_far) noexcept {
  // The pair stream takes what it can; a block walk of 64 blocks (4 KiB)
  // takes whatever stopped it, then the stream tries again.
  constexpr std::size_t walk_blocks_between_streams = 64;
  for (;;) {
    field = PairStream::run(text, field, store, capacity, so_far);
#if defined(__x86_64__)
    field = OneDigitRun::run(text, field, store, capacity, so_far);
    // The walk's plain blocks leave their sums in the carry.
    Avx512Blocks::Carry carry{};
    Progress walk = walk_blocks<Avx512Blocks>(text, field, store, capacity, so_far,
                                              walk_blocks_between_streams, carry);
    walk.so_far.total += lane_sum(carry.sums);
#else
    // Blocks of shorter plain tokens, where 32-bit mode's block walk is slow.
    field = PlainBlockStream::run(text, field, store, capacity, so_far);
    const Progress walk = walk_blocks<Avx512Blocks>(text, field, store, capacity, so_far,
                                                    walk_blocks_between_streams);
#endif
    if (walk.rest == nullptr) return walk.so_far;
    field = walk.rest;
    so_far = walk.so_far;
  }
}

}  // namespace karvelint::detail
