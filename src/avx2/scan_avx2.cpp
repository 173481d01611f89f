// The AVX2 scanner: 32-byte vectors, with BMI1 and BMI2 for the mask work.
// Checked against the flags this file is compiled with (scanner_features.h).
#define KARVELINT_COMPILING_AVX2_SCANNER
#include <type_traits>

#include "scan.hpp"
#include "vector/narrow_pair_walk.hpp"
#include "vector/vector_blocks.hpp"

namespace karvelint::detail {

ScanResult scan_avx2_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                            std::uint32_t capacity, ScanResult so_far) noexcept {
  // With 64-bit registers the short-token converter beats the byte loop at
  // any density; in 32-bit mode, with eight vector registers and 32-byte
  // blocks, the byte loop is faster above 14 tokens per 64 bytes, as for
  // SSE2 (0..999: about 5.2 ns a value against 5.4 to 6.9 for the walk).
  constexpr std::uint32_t dense_tokens = wide_registers ? 0 : 14;
  // In 32-bit mode runs of plain tokens go 64 bytes a step (see there).
  using Blocks = std::conditional_t<wide_registers, VectorBlocks<32, dense_tokens>,
                                    NarrowPairWalk<VectorBlocks<32, dense_tokens>>>;
  return scan_many_blocks<Blocks>(text, field, store, capacity, so_far);
}

}  // namespace karvelint::detail
