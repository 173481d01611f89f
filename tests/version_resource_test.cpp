// The DLL's version resource: what Explorer and installers read, and the
// one project version.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

std::vector<unsigned char> version_block() {
  HMODULE module = LoadLibraryA(KARVELINT_LIBRARY_NAME);
  if (module == nullptr) return {};
  char path[MAX_PATH] = {};
  if (GetModuleFileNameA(module, path, MAX_PATH) == 0) return {};
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return {};
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoA(path, 0, size, block.data())) return {};
  return block;
}

std::string string_value(std::vector<unsigned char>& block, const char* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueA(block.data(), key.c_str(), &value, &length) || length == 0) return {};
  return std::string(static_cast<const char*>(value));
}

TEST(VersionResource, CarriesTheProjectVersion) {
  std::vector<unsigned char> block = version_block();
  ASSERT_FALSE(block.empty()) << KARVELINT_LIBRARY_NAME << " has no version resource";

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, (KARVELINT_VERSION_MAJOR << 16u) | KARVELINT_VERSION_MINOR);
  EXPECT_EQ(fixed->dwFileVersionLS, KARVELINT_VERSION_PATCH << 16u);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  EXPECT_EQ(string_value(block, "FileVersion"), KARVELINT_VERSION);
  EXPECT_EQ(string_value(block, "ProductVersion"), KARVELINT_VERSION);
  EXPECT_EQ(string_value(block, "OriginalFilename"), KARVELINT_LIBRARY_NAME);
}

}  // namespace
