// The SSE2 scanner: the x86 baseline, 16-byte vectors.
// Checked against the flags this file is compiled with (scanner_features.h).
#define KARVELINT_COMPILING_SSE2_SCANNER
#include "scan.hpp"
#include "vector/short_token_runs.hpp"
#include "vector/vector_blocks.hpp"

namespace karvelint::detail {
namespace {

// Above 14 tokens per 64 bytes (tokens of about three bytes and less),
// the byte loop is faster than this scanner's short-token converter,
// whose 16-byte vectors have no byte multiply-add. Such text goes first
// through runs of one-digit tokens, then through runs of tokens of one to
// three digits, and what neither takes through the byte loop.
struct Sse2Blocks : VectorBlocks<16, 14> {
  using TokenRuns = DenseTokenRuns;
};

}  // namespace

ScanResult scan_sse2_blocks(const unsigned char* text, unsigned char* field, std::int32_t* store,
                            std::uint32_t capacity, ScanResult so_far) noexcept {
  return scan_many_blocks<Sse2Blocks>(text, field, store, capacity, so_far);
}

}  // namespace karvelint::detail
