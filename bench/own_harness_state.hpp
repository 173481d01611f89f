// The loop state of the benchmark's own harness, shaped like Google
// Benchmark's so that the same case code runs on either:
//
//   for (auto _ : state) { ... }   times a fixed number of iterations.
#ifndef KARVELINT_BENCH_OWN_HARNESS_STATE_HPP
#define KARVELINT_BENCH_OWN_HARNESS_STATE_HPP

#include <cstdint>

namespace karvelint_bench::harness {

// Seconds on the harness's clock: the thread's CPU time where the system
// gives it finely, else a monotonic wall clock (see timer_name()).
double clock_seconds() noexcept;

class State {
 public:
  explicit State(std::uint64_t iterations) noexcept : iterations_(iterations) {}

  // Marked unused, as the loop variable of every case is.
  struct [[maybe_unused]] Value {};
  class Iterator {
   public:
    Iterator(State* state, std::uint64_t left) noexcept : state_(state), left_(left) {}
    Value operator*() const noexcept { return {}; }
    Iterator& operator++() noexcept {
      --left_;
      return *this;
    }
    // The loop's last test stops the clock, so nothing after it is timed.
    bool operator!=(const Iterator&) noexcept {
      if (left_ != 0) return true;
      state_->seconds_ = clock_seconds() - state_->started_;
      return false;
    }

   private:
    State* state_;
    std::uint64_t left_;
  };

  Iterator begin() noexcept {
    started_ = clock_seconds();
    return {this, iterations_};
  }
  Iterator end() noexcept { return {this, 0}; }

  std::uint64_t iterations() const noexcept { return iterations_; }
  double seconds() const noexcept { return seconds_; }

 private:
  std::uint64_t iterations_;
  double started_ = 0;
  double seconds_ = 0;
};

// As Google Benchmark's: the compiler must assume `value` is read, and that
// memory is read and written, so neither the call nor its stores go away.
template <class T>
inline void do_not_optimize(T const& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}
inline void clobber_memory() { asm volatile("" : : : "memory"); }

}  // namespace karvelint_bench::harness

#endif
