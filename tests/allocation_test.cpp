// The store's allocation, seen from a recording operator new[]: one
// request of slots * 4 bytes per call, failures that reach the caller with
// the text untouched, and nothing left allocated.
//
// On ELF platforms the recorder replaces the global operator new[] in this
// executable, and the library's undefined reference binds to it. A Windows
// DLL instead imports operator new[] from libstdc++-6.dll by name, which a
// replacement in the executable does not reach; there the recorder is
// written into karvelint.dll's own import address table. Either way the
// tests check that it really saw the library's call.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>
#endif

#include "karvelint.h"
#include "support/buffer.hpp"

namespace {

struct Recorder {
  std::atomic<bool> armed{false};
  std::atomic<bool> fail_next{false};
  std::atomic<int> array_news{0};
  std::atomic<std::size_t> last_size{0};
  std::atomic<int> outstanding{0};

  void arm() {
    array_news = 0;
    last_size = 0;
    outstanding = 0;
    armed = true;
  }
};

Recorder recorder;

}  // namespace

#if defined(_WIN32)

namespace {

using ArrayNew = void* (*)(std::size_t);
using ArrayDelete = void (*)(void*);
ArrayNew library_array_new = nullptr;
ArrayDelete library_array_delete = nullptr;

void* recording_array_new(std::size_t size) {
  if (recorder.armed.load()) {
    recorder.array_news.fetch_add(1);
    recorder.last_size = size;
    if (recorder.fail_next.exchange(false)) throw std::bad_alloc();
    recorder.outstanding.fetch_add(1);
  }
  return library_array_new(size);
}

void recording_array_delete(void* p) noexcept {
  if (p != nullptr && recorder.armed.load()) recorder.outstanding.fetch_sub(1);
  library_array_delete(p);
}

// Points the import slot named `name` at `replacement` and returns what it
// held, or nullptr if the module imports no such name.
void* patch_import(HMODULE module, const char* name, void* replacement) {
  auto* const base = reinterpret_cast<unsigned char*>(module);
  const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* const nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), name) != 0) continue;
      DWORD old_protection = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                          &old_protection)) {
        return nullptr;
      }
      void* const previous = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<decltype(slots->u1.Function)>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old_protection,
                     &old_protection);
      return previous;
    }
  }
  return nullptr;
}

// Before any test runs: the library is linked, so it is already loaded.
const bool recorder_installed = [] {
  HMODULE library = GetModuleHandleA(KARVELINT_LIBRARY_NAME);
  if (library == nullptr) return false;
  // operator new[](std::size_t) and operator delete[](void*): size_t is
  // unsigned int (j) on x86, unsigned long long (y) on x64.
  const char* const array_new_name = sizeof(std::size_t) == 8 ? "_Znay" : "_Znaj";
  library_array_new = reinterpret_cast<ArrayNew>(
      patch_import(library, array_new_name, reinterpret_cast<void*>(&recording_array_new)));
  library_array_delete = reinterpret_cast<ArrayDelete>(
      patch_import(library, "_ZdaPv", reinterpret_cast<void*>(&recording_array_delete)));
  return library_array_new != nullptr && library_array_delete != nullptr;
}();

}  // namespace

#else

void* operator new[](std::size_t size) {
  if (recorder.armed.load()) {
    recorder.array_news.fetch_add(1);
    recorder.last_size = size;
    if (recorder.fail_next.exchange(false)) throw std::bad_alloc();
    recorder.outstanding.fetch_add(1);
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete[](void* p) noexcept {
  if (p != nullptr && recorder.armed.load()) recorder.outstanding.fetch_sub(1);
  std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

#endif

namespace {

using karvelint_test::as_text;
using karvelint_test::bytes_of;
using karvelint_test::show;

#if defined(_WIN32)
TEST(Allocation, RecorderSitsInTheLibrarysImportTable) {
  ASSERT_TRUE(recorder_installed) << KARVELINT_LIBRARY_NAME
                                  << " imports no operator new[] or delete[] by name";
}
#endif

TEST(Allocation, OneArrayNewOfFourBytesPerSlot) {
  for (const std::int32_t slots : {0, 1, 3, 1000, 100000000}) {
    SCOPED_TRACE(slots);
    auto buffer = bytes_of("4,8,15");
    recorder.arm();
    const std::int32_t total = Szummaz(as_text(buffer), slots);
    recorder.armed = false;
    EXPECT_EQ(recorder.array_news.load(), 1);
    EXPECT_EQ(recorder.last_size.load(), static_cast<std::size_t>(slots) * 4u);
    EXPECT_EQ(recorder.outstanding.load(), 0);
    EXPECT_EQ(total, slots == 0 ? 0 : slots == 1 ? 4 : 27);
  }
}

// The largest slot count a process can request, and the first one refused
// as a length whatever memory there is: 2^29 - 2 slots (one below
// PTRDIFF_MAX / 4, where GCC's new-expression for 32-bit ARM stops) where
// pointers are 32 bits; where they are 64, every int32 count
// is requested. The recorder fails each request it sees, so that no test
// depends on how much memory the machine has.
struct LargeCount {
  std::int32_t slots;
  bool requested;  // false: refused with std::bad_array_new_length, unasked
};

TEST(Allocation, LargestCountsAreRequestedAndNoLarger) {
  const std::vector<LargeCount> cases =
      sizeof(void*) == 4
          ? std::vector<LargeCount>{{(1 << 29) - 2, true},
                                    {(1 << 29) - 1, false},
                                    {1 << 29, false},
                                    {(1 << 29) + 1, false},
                                    {INT32_MAX, false}}
          : std::vector<LargeCount>{{(1 << 29) - 1, true}, {1 << 29, true}, {INT32_MAX, true}};
  for (const LargeCount& c : cases) {
    SCOPED_TRACE(c.slots);
    auto buffer = bytes_of("4,8,15");
    const auto before = buffer;
    recorder.arm();
    recorder.fail_next = true;
    if (c.requested) {
      EXPECT_THROW(Szummaz(as_text(buffer), c.slots), std::bad_alloc);
      EXPECT_EQ(recorder.array_news.load(), 1);
      EXPECT_EQ(recorder.last_size.load(), static_cast<std::size_t>(c.slots) * 4u);
    } else {
      EXPECT_THROW(Szummaz(as_text(buffer), c.slots), std::bad_array_new_length);
      EXPECT_EQ(recorder.array_news.load(), 0);
    }
    recorder.armed = false;
    recorder.fail_next = false;
    EXPECT_EQ(recorder.outstanding.load(), 0);
    EXPECT_EQ(show(buffer), show(before));
  }
}

TEST(Allocation, NullTextStillTakesTheStore) {
  recorder.arm();
  EXPECT_EQ(Szummaz(nullptr, 8), 0);
  recorder.armed = false;
  EXPECT_EQ(recorder.array_news.load(), 1);
  EXPECT_EQ(recorder.last_size.load(), 32u);
  EXPECT_EQ(recorder.outstanding.load(), 0);
}

TEST(Allocation, InjectedFailureReachesTheCallerWithTheTextUntouched) {
  for (const char* text : {"4,8,15", ",,5,,7,", ""}) {
    SCOPED_TRACE(text);
    auto buffer = bytes_of(text);
    const auto before = buffer;
    recorder.arm();
    recorder.fail_next = true;
    EXPECT_THROW(Szummaz(as_text(buffer), 3), std::bad_alloc);
    recorder.armed = false;
    EXPECT_EQ(recorder.array_news.load(), 1);
    EXPECT_EQ(recorder.outstanding.load(), 0);
    EXPECT_EQ(show(buffer), show(before));
  }
  // The library works normally once memory is back.
  auto buffer = bytes_of("4,8,15");
  EXPECT_EQ(Szummaz(as_text(buffer), 3), 27);
}

}  // namespace
