// The version resources of the DLL and of the host program: what Explorer
// and installers read, with the one project version and the copyright and
// licence of LICENSE.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

struct Module {
  const char* file_name;
  // Used twice: it picks how module_path finds the file, and it is the type the resource must
  // declare.
  DWORD file_type;  // VFT_DLL or VFT_APP
};

// The full path of `file_name`: the DLL as the loader finds it by name, a
// program as it lies beside this test.
std::string module_path(const Module& module) {
  char path[MAX_PATH] = {};
  if (module.file_type == VFT_DLL) {
    HMODULE loaded = LoadLibraryA(module.file_name);
    // An empty path stands for failure, which the test turns into a fatal assertion.
    if (loaded == nullptr || GetModuleFileNameA(loaded, path, MAX_PATH) == 0) return {};
    return path;
  }
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A path too long for the buffer is cut and reported as length MAX_PATH, so that value counts as
  // failure too.
  if (length == 0 || length == MAX_PATH) return {};
  std::string own(path, length);
  // Keeps the separator: "C:\out\t.exe" with "host.exe" gives "C:\out\host.exe".
  return own.substr(0, own.find_last_of("\\/") + 1) + module.file_name;
}

// Returns the raw resource, or an empty vector when the file has none or it cannot be read.
std::vector<unsigned char> version_block(const std::string& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return {};
  return block;
}

// Looks in one language and code page table only, so a string stored under another reads as empty,
// just like a missing one. The result is a copy and does not depend on the block.
std::string string_value(std::vector<unsigned char>& block, const char* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueA(block.data(), key.c_str(), &value, &length) || length == 0) return {};
  return std::string(static_cast<const char*>(value));
}

class VersionResource : public ::testing::TestWithParam<Module> {};

TEST_P(VersionResource, CarriesTheProjectVersionAndTheLicence) {
  const Module& module = GetParam();
  const std::string path = module_path(module);
  ASSERT_FALSE(path.empty()) << "cannot find " << module.file_name;
  std::vector<unsigned char> block = version_block(path);
  ASSERT_FALSE(block.empty()) << path << " has no version resource";

  void* value = nullptr;
  UINT length = 0;
  // The root query yields a pointer into `block`, not a copy, so `block` must outlive `fixed`.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Major sits in the high 16 bits and minor in the low 16: 1.2 is 0x00010002. The next word holds
  // the patch the same way, with a low half of 0.
  EXPECT_EQ(fixed->dwFileVersionMS, (KARVELINT_VERSION_MAJOR << 16u) | KARVELINT_VERSION_MINOR);
  EXPECT_EQ(fixed->dwFileVersionLS, KARVELINT_VERSION_PATCH << 16u);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, module.file_type);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));

  EXPECT_EQ(string_value(block, "FileVersion"), KARVELINT_VERSION);
  EXPECT_EQ(string_value(block, "ProductVersion"), KARVELINT_VERSION);
  EXPECT_EQ(string_value(block, "ProductName"), "karvelint");
  // The resource holds a bare file name, so the names in `modules` must carry no directory.
  EXPECT_EQ(string_value(block, "OriginalFilename"), module.file_name);
  EXPECT_EQ(string_value(block, "CompanyName"), KARVELINT_COPYRIGHT_HOLDER);
  EXPECT_EQ(string_value(block, "LegalCopyright"),
            std::string(KARVELINT_COPYRIGHT) + ", " + KARVELINT_LICENSE_NAME);
  EXPECT_FALSE(string_value(block, "InternalName").empty());
  // Both word sizes ship a karvelint.dll; the description tells them apart.
  const std::string description = string_value(block, "FileDescription");
  // Taken from this test's own pointer size, so it must be built for the same word size as the
  // modules it checks.
  const std::string machine = sizeof(void*) == 8 ? " (x64)" : " (x86)";
  // Strictly longer, so a description made of the suffix alone fails.
  EXPECT_GT(description.size(), machine.size());
  EXPECT_TRUE(description.ends_with(machine)) << description;
}

const Module modules[] = {
    {KARVELINT_LIBRARY_NAME, VFT_DLL},
#if defined(KARVELINT_HOST_PROGRAM_NAME)
    {KARVELINT_HOST_PROGRAM_NAME, VFT_APP},
#endif
};

INSTANTIATE_TEST_SUITE_P(Modules, VersionResource, ::testing::ValuesIn(modules));

}  // namespace
