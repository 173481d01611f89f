// The differential fuzz target: each input becomes a slot count and a
// buffer, and Szummaz must agree with the reference model on the total, on
// whether std::bad_alloc is thrown, and on every byte of the buffer. The
// model's conversion is checked in turn against strtol in the "C" locale.
//
// Input layout
//   byte 0   bits 0-2: how the slot count is chosen (see slot_count below);
//            bit 3: call a second time on the buffer the first call split.
//   byte 1   a parameter for the slot count.
//   the rest the buffer before its terminator; one NUL is appended, so NULs
//            inside the input put bytes past the end of the text.
//
// The checks are plain code, not assert(): they stay on in release builds,
// print the input and abort, which libFuzzer and the replay program both
// report as a crash.
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "buffer.hpp"
#include "karvelint.h"
#include "reference_model.hpp"

#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define KARVELINT_FUZZ_POISON 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define KARVELINT_FUZZ_POISON 1
#endif
#if defined(KARVELINT_FUZZ_POISON)
#  include <sanitizer/asan_interface.h>
#endif

namespace {

using karvelint_test::Bytes;
using karvelint_test::model_szummaz;
using karvelint_test::ModelOutcome;
using karvelint_test::show;

struct Input {
  const std::uint8_t* data;
  std::size_t size;
};

Input current_input{nullptr, 0};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "\nkarvelint fuzz: MISMATCH: %s\n", what.c_str());
  std::fprintf(stderr, "input (%zu bytes):", current_input.size);
  for (std::size_t i = 0; i < current_input.size; ++i)
    std::fprintf(stderr, " %02x", current_input.data[i]);
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  std::abort();
}

std::int32_t strtol_clamped(const unsigned char* token) {
  errno = 0;
  const long value = std::strtol(reinterpret_cast<const char*>(token), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

// The model's value for each token must be what the C library makes of it.
void cross_check_model(const Bytes& before, const ModelOutcome& model) {
  for (const auto& token : model.tokens) {
    const std::int32_t reference = strtol_clamped(before.data() + token.start);
    if (reference != token.value) {
      fail("model gives " + std::to_string(token.value) + " but strtol gives " +
           std::to_string(reference) + " for the token at offset " + std::to_string(token.start) +
           " of " + show(before));
    }
  }
}

// Modes 0-1: the parameter itself; 2: exactly one slot per token; 3: a few
// slots more than tokens; 4: a few fewer, so splitting stops early; 5: a
// negative count; 6-7: thousands of slots, nearly all unfilled. Mode 7 with
// the second-call bit passes a NULL text instead.
std::int32_t slot_count(std::uint8_t mode, std::uint8_t parameter, std::size_t tokens) {
  const auto token_count = static_cast<std::int32_t>(tokens);
  switch (mode & 7u) {
    case 0:
    case 1: return parameter;
    case 2: return token_count;
    case 3: return token_count + parameter % 8;
    case 4: return token_count > parameter % 4 ? token_count - 1 - parameter % 4 : 0;
    case 5: return parameter == 255 ? INT32_MIN : -1 - parameter;
    default: return 4096 * (1 + parameter % 64);  // many unfilled slots
  }
}

// One call on `buffer` against the model; returns the buffer after it.
Bytes call_and_compare(const Bytes& before, std::int32_t slots) {
  const ModelOutcome expected = model_szummaz(before, slots);
  cross_check_model(before, expected);

  // An exact heap block, so that any read past the buffer is a sanitizer
  // error, and the bytes the call must not read are poisoned as well.
  const std::size_t size = before.size();
  std::unique_ptr<unsigned char[]> text(new unsigned char[size]);
  std::memcpy(text.get(), before.data(), size);
#if defined(KARVELINT_FUZZ_POISON)
  ASAN_POISON_MEMORY_REGION(text.get() + expected.readable, size - expected.readable);
#endif
  bool threw = false;
  std::int32_t total = 0;
  try {
    total = Szummaz(reinterpret_cast<char*>(text.get()), slots);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
#if defined(KARVELINT_FUZZ_POISON)
  ASAN_UNPOISON_MEMORY_REGION(text.get(), size);
#endif
  const Bytes after(text.get(), text.get() + size);

  const std::string call = "Szummaz(" + show(before) + ", " + std::to_string(slots) + ")";
  if (threw != expected.throws_bad_alloc) {
    fail(call + (threw ? " threw std::bad_alloc" : " did not throw std::bad_alloc"));
  }
  if (!threw && total != expected.total) {
    fail(call + " returned " + std::to_string(total) + ", expected " +
         std::to_string(expected.total));
  }
  if (after != expected.buffer) {
    fail(call + " left " + show(after) + ", expected " + show(expected.buffer));
  }
  return after;
}

void null_text(std::int32_t slots) {
  bool threw = false;
  std::int32_t total = 0;
  try {
    total = Szummaz(nullptr, slots);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  if (threw != (slots < 0) || total != 0) {
    fail("Szummaz(NULL, " + std::to_string(slots) + ") returned " + std::to_string(total) +
         (threw ? " and threw" : " without throwing"));
  }
}

}  // namespace

// A fuzzer or replay program for a library pinned to one scanner: on a CPU
// without that scanner it says so and exits before any input, instead of
// dying on an illegal instruction. The check is the library's own.
#if defined(KARVELINT_FUZZ_SCANNER_RUNS)
#  include "scanner_features.h"

bool pinned_scanner_runs() {
  if (KARVELINT_FUZZ_SCANNER_RUNS) return true;
  std::printf("this CPU cannot run the " KARVELINT_FUZZ_SCANNER " scanner; skipped\n");
  return false;
}

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  if (!pinned_scanner_runs()) std::exit(0);
  return 0;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // strtol's white space follows the locale; the library's must not, so the
  // cross-check runs in "C", where both are the same six bytes.
  static const bool c_locale = std::setlocale(LC_ALL, "C") != nullptr;
  if (!c_locale) fail("cannot select the \"C\" locale");

  current_input = {data, size};
  const std::uint8_t mode = size > 0 ? data[0] : 0;
  const std::uint8_t parameter = size > 1 ? data[1] : 0;
  const std::size_t header = size < 2 ? size : 2;

  Bytes buffer(data + header, data + size);
  buffer.push_back(0);

  if ((mode & 7u) == 7u && (mode & 8u) != 0) {
    null_text(parameter % 2 == 0 ? parameter : -parameter);
    return 0;
  }
  const std::size_t tokens =
      model_szummaz(buffer, std::numeric_limits<std::int64_t>::max()).tokens.size();
  const std::int32_t slots = slot_count(mode, parameter, tokens);
  const Bytes split = call_and_compare(buffer, slots);
  // A second call sees the text as the first one left it.
  if ((mode & 8u) != 0 && slots >= 0) call_and_compare(split, slots);
  return 0;
}
