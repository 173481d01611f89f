// The floor: the least work any conforming split of a value list can do.
// It finds every comma and the terminating NUL on aligned blocks and
// overwrites each comma with NUL, converting nothing and storing nothing.
// The widest path the CPU has is the floor: on AVX-512 one masked store
// overwrites a block's commas at once; the narrower paths visit every comma
// on its own.
#ifndef KARVELINT_BENCH_FLOOR_PASS_HPP
#define KARVELINT_BENCH_FLOOR_PASS_HPP

#include <cstdint>
#include <vector>

namespace karvelint_bench {

// Overwrites every comma before the terminating NUL with NUL and returns how
// many it overwrote. `text` must be aligned to 64 bytes and its buffer must
// run to the end of the 64-byte block that holds the NUL (a TextBuffer does).
using FloorPass = std::uint32_t (*)(unsigned char* text) noexcept;

struct FloorPath {
  const char* name;  // "avx512", "avx2", "sse2" or "portable"
  FloorPass pass;
};

// Every path this CPU can run, widest first.
std::vector<FloorPath> available_floor_paths();

}  // namespace karvelint_bench

#endif
