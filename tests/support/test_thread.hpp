// A joinable thread for the tests. MinGW's libstdc++ with the win32 thread
// model has no std::thread, so on Windows it is a thread of the system API;
// elsewhere it is a std::thread.
#ifndef KARVELINT_TESTS_TEST_THREAD_HPP
#define KARVELINT_TESTS_TEST_THREAD_HPP

#include <functional>
#include <memory>
#include <utility>

#if defined(_WIN32)
#  include <windows.h>

#  include <new>
#else
#  include <thread>
#endif

namespace karvelint_test {

class TestThread {
 public:
  explicit TestThread(std::function<void()> body)
      : body_(std::make_unique<std::function<void()>>(std::move(body))) {
#if defined(_WIN32)
    handle_ = CreateThread(nullptr, 0, &TestThread::trampoline, body_.get(), 0, nullptr);
    if (handle_ == nullptr) throw std::bad_alloc();
#else
    thread_ = std::thread(*body_);
#endif
  }
  TestThread(TestThread&& other) noexcept
#if defined(_WIN32)
      : handle_(std::exchange(other.handle_, nullptr)),
#else
      : thread_(std::move(other.thread_)),
#endif
        body_(std::move(other.body_)) {
  }
  TestThread& operator=(TestThread&&) = delete;
  TestThread(const TestThread&) = delete;
  TestThread& operator=(const TestThread&) = delete;
  ~TestThread() { join(); }

  void join() {
#if defined(_WIN32)
    if (handle_ != nullptr) {
      WaitForSingleObject(handle_, INFINITE);
      CloseHandle(handle_);
      handle_ = nullptr;
    }
#else
    if (thread_.joinable()) thread_.join();
#endif
  }

 private:
#if defined(_WIN32)
  static DWORD WINAPI trampoline(LPVOID body) {
    (*static_cast<std::function<void()>*>(body))();
    return 0;
  }
  HANDLE handle_ = nullptr;
#else
  std::thread thread_;
#endif
  // On the heap, so that the body stays put while the thread object moves.
  std::unique_ptr<std::function<void()>> body_;
};

// Lets other threads run while one waits for a start signal.
inline void yield_now() {
#if defined(_WIN32)
  SwitchToThread();
#else
  std::this_thread::yield();
#endif
}

}  // namespace karvelint_test

#endif
