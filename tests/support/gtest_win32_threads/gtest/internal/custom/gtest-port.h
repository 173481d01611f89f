// GoogleTest's customisation header, for MinGW's win32 thread model.
//
// GoogleTest is thread-safe on Windows through the system API, except for
// its Notification, which needs std::mutex and std::condition_variable;
// GCC 12's libstdc++ for that thread model has neither. This one waits on an
// atomic flag instead. GoogleTest uses it only to start its own threads.
#ifndef KARVELINT_GTEST_WIN32_THREADS_CUSTOM_PORT_H
#define KARVELINT_GTEST_WIN32_THREADS_CUSTOM_PORT_H

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true, std::memory_order_release); }

  void WaitForNotification() {
    while (!notified_.load(std::memory_order_acquire)) {
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing

#endif
