// The AVX2 scanner: 32-byte vectors, with the bit instructions of its
// features (cmake/KarvelintLibrary.cmake) for the mask work.
// Checked against the flags this file is compiled with (scanner_features.h).
#define KARVELINT_COMPILING_AVX2_SCANNER
// Loops start on 32-byte boundaries: the walk's NUL writes, a loop of four
// instructions run once a comma, measured 13% slower on one-digit values
// (0..999: 15%) where a change elsewhere left it across a 64-byte line.
// Functions start on 64-byte boundaries: the walk's speed on plain text
// moved by 1-2% with the size of the general converter's rounds placed
// before it, which it never calls there.
// GCC alone takes the pragma; the 32-bit builds were measured without it.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#  pragma GCC optimize("align-loops=32", "align-functions=64")
#endif
#include <type_traits>

#include "scan.hpp"
#include "vector/narrow_pair_walk.hpp"
#include "vector/short_token_runs_avx2.hpp"
#include "vector/vector_blocks.hpp"

namespace karvelint::detail {
namespace {

// In 32-bit mode the walk's steps (narrow_pair_walk.hpp) hand text of more
// than 14 tokens per 64 bytes (tokens of about three bytes and less) to
// runs of such tokens, of the SSE2 scanner's two kinds but 32 bytes a step
// (short_token_runs_avx2.hpp).
struct NarrowAvx2Blocks : VectorBlocks<32, 0> {
  using TokenRuns = DenseTokenRunsAvx2;
  // The walk's steps take the runs of plain tokens; what they leave to the
  // block walk is mostly blocks the plain converter refuses, and every
  // block goes straight to the general converter.
  [[gnu::always_inline]] static BlockRunOf<Mask> convert_block(
      const unsigned char* block, Mask commas, const unsigned char* field, std::int32_t* slots,
      std::uint32_t room, Carry& carry) noexcept {
    return convert_general<false>(block, commas, field, slots, room, carry);
  }
};

}  // namespace

ScanResult scan_avx2_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                            std::uint32_t capacity, ScanResult so_far) noexcept {
  // With 64-bit registers the short-token converter beats the byte loop at
  // any density. In 32-bit mode, with eight vector registers and 32-byte
  // blocks, it did not above 14 tokens per 64 bytes; the walk's steps of
  // two blocks there (narrow_pair_walk.hpp) do, and take plain tokens four
  // at a time where a block holds too few of them.
  using Blocks =
      std::conditional_t<wide_registers, VectorBlocks<32, 0>, NarrowPairWalk<NarrowAvx2Blocks>>;
  return scan_many_blocks<Blocks>(text, field, store, capacity, so_far);
}

}  // namespace karvelint::detail
