// The block policy of the SSE2 and AVX2 scanners for the block walk
// (generic/block_walk.hpp), written once over the vector width: a block's
// comma and NUL masks, its NULs, and its converters (plain, short and
// general blocks; single tokens through windows).
#ifndef KARVELINT_VECTOR_VECTOR_BLOCKS_HPP
#define KARVELINT_VECTOR_VECTOR_BLOCKS_HPP

#include <cstdint>

#include "generic/block_walk.hpp"
#include "vector/byte_classes.hpp"
#include "vector/general_block.hpp"
#include "vector/plain_block.hpp"
#include "vector/token_window.hpp"

namespace karvelint::detail {
namespace {  // see generic/token_value.hpp: one copy per instruction set

// `Width`: the vector width in bytes. `DenseTokens`: the density, in tokens a
// block, above which the walk hands the text to the byte loop (0: never).
template <unsigned Width, std::uint32_t DenseTokens>
struct VectorBlocks {
  static constexpr std::uint32_t dense_tokens = DenseTokens;

  // The only loads that may reach outside the text: whole aligned
  // `Width`-byte parts of a block that starts inside the text, so they read
  // past its end only within the part holding its NUL, which never crosses
  // a page. Loading stops at that part. The address sanitizer would flag
  // the bytes after the NUL, so it is off here alone.
  __attribute__((no_sanitize("address"))) static BlockMasks classify(const unsigned char* block,
                                                                     unsigned lead) noexcept {
    using L = Lanes<Width>;
    constexpr std::uint32_t all = Width == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << Width) - 1;
    std::uint64_t commas = 0;
    std::uint64_t nuls = 0;
    // Bytes the walk has passed are masked off before anything depends on them.
    std::uint32_t keep = all << (lead % Width) & all;
    for (unsigned part = lead / Width; part < 64 / Width; ++part) {
      const typename L::Vector v = L::load(block + Width * part);
      const std::uint32_t z = L::mask(L::equal(v, L::splat('\0'))) & keep;
      const std::uint32_t c = L::mask(L::equal(v, L::splat(','))) & keep;
      keep = all;
      commas |= std::uint64_t{c} << (Width * part);
      nuls |= std::uint64_t{z} << (Width * part);
      if (z != 0) break;
    }
    return {commas, nuls};
  }

  static void write_nuls(unsigned char* block, std::uint64_t m) noexcept {
    write_nuls_bytewise(block, m);
  }

  [[gnu::always_inline]] static BlockRun convert_block(const unsigned char* block,
                                                       std::uint64_t commas,
                                                       const unsigned char* field,
                                                       std::int32_t* slots,
                                                       std::uint32_t room) noexcept {
    // Plain blocks, most often, the cheaper way; any other block whole
    // through the general converter.
    const BlockRun plain = convert_plain_block(block, commas, field, slots, room);
    if (plain.tokens != 0) return plain;
    return convert_general_block(block, commas, field, slots);
  }

  [[gnu::always_inline]] static std::int32_t token_value(const unsigned char* text,
                                                         const unsigned char* start,
                                                         const unsigned char* end) noexcept {
    return short_token_value(text, start, end);
  }
};

}  // namespace
}  // namespace karvelint::detail

#endif
