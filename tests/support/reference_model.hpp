// An independent statement of the library's contract, written for clarity
// rather than speed: it works on a copy of the whole buffer, one byte at a
// time, with 64-bit arithmetic, and shares no code with the library. The
// unit tests and the fuzzer both compare the library with it.
#ifndef KARVELINT_TESTS_REFERENCE_MODEL_HPP
#define KARVELINT_TESTS_REFERENCE_MODEL_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace karvelint_test {

// One stored token: where it starts in the buffer and the value it gave.
struct ModelToken {
  std::size_t start = 0;
  std::int32_t value = 0;
};

struct ModelOutcome {
  bool throws_bad_alloc = false;
  std::int32_t total = 0;
  std::vector<unsigned char> buffer;  // the whole buffer after the call
  std::vector<ModelToken> tokens;     // the stored tokens, in text order
  // How many bytes from the start of the buffer the call may read: up to
  // the comma that ends the last stored token, or the terminating NUL.
  // 0 when the text must not be touched at all.
  std::size_t readable = 0;
};

inline bool model_is_white_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// `buffer` holds the text, its terminating NUL, and any bytes after it.
inline ModelOutcome model_szummaz(std::vector<unsigned char> buffer, std::int64_t slots) {
  ModelOutcome out;
  if (slots < 0) {
    out.throws_bad_alloc = true;
    out.buffer = std::move(buffer);
    return out;
  }
  std::int64_t total = 0;
  std::int64_t stored = 0;
  std::size_t i = 0;
  while (stored < slots) {
    while (buffer[i] == ',') i++;
    out.readable = i + 1;
    if (buffer[i] == 0) break;

    std::size_t j = i;
    while (model_is_white_space(buffer[j])) j++;
    int sign = 1;
    if (buffer[j] == '+') {
      j++;
    } else if (buffer[j] == '-') {
      sign = -1;
      j++;
    }
    std::int64_t value = 0;
    while (buffer[j] >= '0' && buffer[j] <= '9') {
      value = value * 10 + (buffer[j] - '0');
      if (value > 3000000000) value = 3000000000;  // far past either limit
      j++;
    }
    value *= sign;
    if (value > 2147483647) value = 2147483647;
    if (value < -2147483648LL) value = -2147483648LL;

    total += value;
    stored++;
    out.tokens.push_back({i, static_cast<std::int32_t>(value)});

    while (buffer[j] != ',' && buffer[j] != 0) j++;
    out.readable = j + 1;
    if (buffer[j] == 0) break;
    buffer[j] = 0;
    i = j + 1;
  }
  // Reduce modulo 2^32 into the int32 range.
  std::uint64_t wrapped = static_cast<std::uint64_t>(total) & 0xFFFFFFFFu;
  out.total = wrapped >= 0x80000000u
                  ? static_cast<std::int32_t>(static_cast<std::int64_t>(wrapped) - 0x100000000LL)
                  : static_cast<std::int32_t>(wrapped);
  out.buffer = std::move(buffer);
  return out;
}

}  // namespace karvelint_test

#endif
