// The library loaded by name at run time and called through the address of
// its export, as a host that does not link it would.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "support/buffer.hpp"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace {

using karvelint_test::as_text;
using karvelint_test::bytes_of;
using karvelint_test::show;

using SzummazFunction = std::int32_t (*)(char*, std::int32_t);

// Yields null when either the library or its export cannot be found. The library handle is never
// closed, so the returned address stays valid for the caller.
SzummazFunction load_by_name() {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(KARVELINT_LIBRARY_NAME);
  if (module == nullptr) return nullptr;
  // The step through void (*)() avoids GCC's warning about casts between unlike function types.
  return reinterpret_cast<SzummazFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "Szummaz")));
#else
  // RTLD_NOW makes an unresolved symbol fail here, as a null handle, and not at a later call.
  void* handle = dlopen(KARVELINT_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<SzummazFunction>(dlsym(handle, "Szummaz"));
#endif
}

TEST(LoadedByName, ResolvesAndCallsSzummaz) {
  const SzummazFunction szummaz = load_by_name();
  ASSERT_NE(szummaz, nullptr) << "cannot load " << KARVELINT_LIBRARY_NAME;
  auto buffer = bytes_of("4,8,15");
  EXPECT_EQ(szummaz(as_text(buffer), 3), 27);
  // The length 6 keeps the view from ending at the first NUL. The literal is split because "\015"
  // would read as one octal escape.
  EXPECT_EQ(show(buffer), show(bytes_of(std::string_view("4\0"
                                                         "8\0"
                                                         "15",
                                                         6))));
}

TEST(LoadedByName, BadAllocCrossesTheBoundary) {
  const SzummazFunction szummaz = load_by_name();
  ASSERT_NE(szummaz, nullptr);
  auto buffer = bytes_of("1,2");
  const auto before = buffer;
  // The type must still match when thrown in one module and caught in another.
  EXPECT_THROW(szummaz(as_text(buffer), -1), std::bad_alloc);
  EXPECT_EQ(show(buffer), show(before));
}

}  // namespace
