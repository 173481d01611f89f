// Every int32, written in decimal, through the library in large batches; a
// sample of them dressed with signs, leading zeros, white space and junk;
// and every digit count from 1 to 30 around the saturation limits, written
// with leading zeros. conversion_test.cpp holds the hand-picked tokens and
// the runs of nines and of one-then-zeros at each digit count; this file
// does not repeat them.
//
// How a wrong value is caught. A batch is a contiguous run of values of one
// sign and one digit count, added up by one call and compared with the
// batch's sum computed arithmetically, modulo 2^32. One wrong value moves
// that total by a non-zero amount smaller than 2^32, so it cannot hide. A
// fault shared by many values (one digit count, one sign) spoils every value
// of its batches, and the batch size is odd, so a constant error e cancels
// only if e * size is 0 modulo 2^32, which needs e itself to be; errors
// that grow with the value cancel at most in the odd batch whose sum is
// divisible by 2^31, never in all of them. Every byte of each buffer is
// compared too, so a comma left standing, one overwritten too many or a
// byte written past the text fails a batch by itself. A failed batch is
// rerun one value at a time to name the first wrong value.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#  include <sched.h>
#endif

#include "karvelint.h"
#include "support/buffer.hpp"

namespace {

using karvelint_test::as_text;
using karvelint_test::bytes_of;
using karvelint_test::show;

constexpr std::uint32_t batch_size = 4095;  // odd: see above

unsigned worker_count() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0)
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs job(i) for i in [0, count) on every available CPU.
template <typename Job>
void run_parallel(std::size_t count, const Job& job) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned n = worker_count();
  for (unsigned t = 0; t < n; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) job(i);
    });
  }
  for (auto& w : workers) w.join();
}

// The first few failures, in words, from any thread.
class Failures {
 public:
  void add(std::string what) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    if (messages_.size() < 10) messages_.push_back(std::move(what));
  }
  void expect_none() const {
    EXPECT_EQ(count_, 0u) << "failed batches";
    for (const auto& m : messages_) ADD_FAILURE() << m;
  }

 private:
  std::mutex mutex_;
  std::size_t count_ = 0;
  std::vector<std::string> messages_;
};

std::int32_t wrap(std::uint64_t sum) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum));
}

// The value of one token, as the library gives it when the token is alone.
std::int32_t convert_alone(const std::string& token) {
  auto buffer = bytes_of(token);
  return Szummaz(as_text(buffer), 1);
}

// Calls the library on `text` (whose separators are single commas directly
// after tokens, except for `leading` commas at its start) and checks the
// total and every byte. Returns false on any difference.
bool call_checks(std::vector<unsigned char>& text, std::size_t leading, std::int32_t slots,
                 std::int32_t expected_total, std::vector<unsigned char>& expected) {
  expected = text;
  for (std::size_t i = leading; i < expected.size(); ++i) {
    if (expected[i] == ',') expected[i] = 0;
  }
  const std::int32_t total = Szummaz(as_text(text), slots);
  return total == expected_total && text == expected;
}

// A run of `count` values of one sign whose magnitudes start at `first`
// and all have `digits` digits.
struct Batch {
  std::uint32_t first;
  std::uint16_t count;
  std::uint8_t digits;
  bool negative;
};

std::vector<Batch> every_int32_in_batches() {
  std::vector<Batch> batches;
  for (const bool negative : {false, true}) {
    const std::uint64_t top = negative ? 2147483648u : 2147483647u;
    std::uint64_t low = negative ? 1 : 0;
    for (std::uint8_t digits = 1; low <= top; ++digits) {
      std::uint64_t limit = 1;
      for (int i = 0; i < digits; ++i) limit *= 10;
      const std::uint64_t high = std::min(top, limit - 1);
      for (std::uint64_t m = low; m <= high; m += batch_size) {
        const auto count =
            static_cast<std::uint16_t>(std::min<std::uint64_t>(batch_size, high - m + 1));
        batches.push_back({static_cast<std::uint32_t>(m), count, digits, negative});
      }
      low = high + 1;
    }
  }
  return batches;
}

std::string token_of(std::uint64_t magnitude, bool negative) {
  std::string token = negative ? "-" : "";
  token += std::to_string(magnitude);
  return token;
}

// Reruns a failed batch one value at a time.
std::string first_wrong_value(const Batch& b) {
  for (std::uint64_t m = b.first; m < std::uint64_t{b.first} + b.count; ++m) {
    const std::string token = token_of(m, b.negative);
    const std::int32_t expected = b.negative ? wrap(0 - m) : wrap(m);
    const std::int32_t got = convert_alone(token);
    if (got != expected) return "token " + token + " gives " + std::to_string(got);
  }
  return "every value is right alone; the batch's total or bytes differ";
}

TEST(Exhaustive, EveryInt32InDecimal) {
  const std::vector<Batch> batches = every_int32_in_batches();
  std::uint64_t covered = 0;
  for (const auto& b : batches) covered += b.count;
  ASSERT_EQ(covered, std::uint64_t{1} << 32);

  Failures failures;
  run_parallel(batches.size(), [&](std::size_t index) {
    thread_local std::vector<unsigned char> text, expected;
    const Batch& b = batches[index];
    // Two leading commas on some batches and a trailing one on others, so
    // that both ways of ending the text and the commas that must stay are
    // seen throughout.
    const std::size_t leading = index % 4 == 0 ? 2 : 0;
    const bool trailing = index % 2 == 1;

    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, b.first);
    const auto width = static_cast<std::size_t>(written.ptr - digits);
    if (width != b.digits) {
      failures.add("batch at " + std::to_string(b.first) + " has the wrong digit count");
      return;
    }
    text.resize(leading + std::size_t{b.count} * (width + 2) + 1);
    unsigned char* w = text.data();
    for (std::size_t i = 0; i < leading; ++i) *w++ = ',';
    for (std::uint32_t i = 0; i < b.count; ++i) {
      if (b.negative) *w++ = '-';
      std::memcpy(w, digits, width);
      w += width;
      *w++ = ',';
      // Counts up in decimal; no carry leaves the batch's digit count.
      for (std::size_t k = width; k-- > 0;) {
        if (digits[k] != '9') {
          ++digits[k];
          break;
        }
        digits[k] = '0';
      }
    }
    if (!trailing) --w;
    *w++ = 0;
    text.resize(static_cast<std::size_t>(w - text.data()));

    const std::uint64_t n = b.count;
    const std::uint64_t magnitudes = n * b.first + n * (n - 1) / 2;
    const std::int32_t expected_total = b.negative ? wrap(0 - magnitudes) : wrap(magnitudes);
    if (!call_checks(text, leading, static_cast<std::int32_t>(b.count), expected_total, expected)) {
      failures.add("batch of " + std::to_string(b.count) + " from " +
                   token_of(b.first, b.negative) + ": " + first_wrong_value(b));
    }
  });
  failures.expect_none();
}

// One value in every `stride`, across the whole range, written each time
// in one of several dressings that must not change its value.
TEST(Exhaustive, SampleWithSignsZerosWhiteSpaceAndJunk) {
  constexpr std::uint64_t stride = 1021;
  constexpr std::uint64_t samples = ((std::uint64_t{1} << 32) + stride - 1) / stride;
  constexpr std::uint64_t per_call = 1023;
  const std::size_t calls = static_cast<std::size_t>((samples + per_call - 1) / per_call);
  const std::string white = " \t\n\v\f\r";
  const char* const junk[] = {" ", ";", ".5", "e3", "x", "\t9", "-1", "+", "\xA0", "x0"};

  // Dressing d of value v: bit 0 an explicit sign, bit 1 leading zeros,
  // bit 2 leading white space, bit 3 junk after the number.
  auto dress = [&](std::int64_t v, std::uint64_t k) {
    const unsigned d = static_cast<unsigned>(k % 16);
    std::string token;
    if (d & 4u) {
      for (std::uint64_t i = 0; i <= k / 16 % 6; ++i)
        token += white[static_cast<std::size_t>((k + i) % 6)];
    }
    if (v < 0) {
      token += '-';
    } else if (d & 1u) {
      token += '+';
    }
    if (d & 2u) token.append(static_cast<std::size_t>(1 + k / 16 % 24), '0');
    token +=
        std::to_string(v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
    if (d & 8u) token += junk[k / 16 % 10];
    return token;
  };

  Failures failures;
  run_parallel(calls, [&](std::size_t call) {
    std::vector<unsigned char> text, expected;
    std::uint64_t sum = 0;
    std::int32_t count = 0;
    for (std::uint64_t k = call * per_call; k < samples && k < (call + 1) * per_call; ++k) {
      const std::int64_t v = INT32_MIN + static_cast<std::int64_t>(k * stride);
      const std::string token = dress(v, k);
      text.insert(text.end(), token.begin(), token.end());
      text.push_back(',');
      sum += static_cast<std::uint64_t>(v);
      ++count;
    }
    text.back() = 0;
    if (!call_checks(text, 0, count, wrap(sum), expected)) {
      std::string detail = "every token is right alone";
      for (std::uint64_t k = call * per_call; k < samples && k < (call + 1) * per_call; ++k) {
        const std::int64_t v = INT32_MIN + static_cast<std::int64_t>(k * stride);
        const std::string token = dress(v, k);
        if (convert_alone(token) != v) {
          detail =
              "token " + show(bytes_of(token)) + " gives " + std::to_string(convert_alone(token));
          break;
        }
      }
      failures.add("sample call " + std::to_string(call) + ": " + detail);
    }
  });
  failures.expect_none();
}

// Magnitudes at and around the limits of 32, 64 and unsigned 32/64-bit
// arithmetic, each written with leading zeros to every digit count from its
// own up to 30, and every prefix of the limits continued by nines or
// zeros, which a reader that stops after ten digits gets wrong.
TEST(Exhaustive, EveryDigitCountAroundTheLimits) {
  const std::string magnitudes[] = {"0",
                                    "1",
                                    "9",
                                    "2147483646",
                                    "2147483647",
                                    "2147483648",
                                    "2147483649",
                                    "4294967295",
                                    "4294967296",
                                    "4294967297",
                                    "9223372036854775807",
                                    "9223372036854775808",
                                    "18446744073709551615",
                                    "18446744073709551616",
                                    "18446744073709551617",
                                    "21474836470",
                                    "214748364800"};
  const std::string continued[] = {"2147483646", "2147483647", "2147483648", "2147483649"};

  std::vector<std::string> written;
  for (std::size_t digits = 1; digits <= 30; ++digits) {
    for (const auto& m : magnitudes) {
      if (m.size() <= digits) written.push_back(std::string(digits - m.size(), '0') + m);
    }
    for (const auto& limit : continued) {
      for (const char filler : {'0', '9'}) {
        std::string s = limit + std::string(30, filler);
        written.push_back(s.substr(0, digits));
      }
    }
  }

  for (const auto& digits : written) {
    // The exact value, from the digits alone.
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    const std::string significant = digits.substr(first);
    const bool huge = significant.size() > 10;
    const std::uint64_t magnitude = huge || significant.empty() ? 0 : std::stoull(significant);
    for (const char* sign : {"", "+", "-"}) {
      const bool negative = sign[0] == '-';
      std::int32_t expected;
      if (negative) {
        expected = huge || magnitude >= 2147483648u
                       ? INT32_MIN
                       : static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
      } else {
        expected =
            huge || magnitude >= 2147483647u ? INT32_MAX : static_cast<std::int32_t>(magnitude);
      }
      const std::string token = sign + digits;
      SCOPED_TRACE(token);
      EXPECT_EQ(convert_alone(token), expected);
      // Ended by a comma rather than the terminator, beside another token.
      auto buffer = bytes_of("," + token + ",1");
      EXPECT_EQ(Szummaz(as_text(buffer), 2),
                wrap(static_cast<std::uint64_t>(static_cast<std::int64_t>(expected)) + 1));
    }
  }
}

}  // namespace
