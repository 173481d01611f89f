#include "scanner_library.hpp"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <unistd.h>
#endif

namespace karvelint_bench {
namespace {

// The running program's folder with its trailing separator, or "" when the
// system does not say.
std::string program_folder() {
#if defined(_WIN32)
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n == MAX_PATH) return {};
  std::string s(path, n);
  return s.substr(0, s.find_last_of("\\/") + 1);
#else
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof path) return {};
  std::string s(path, static_cast<std::size_t>(n));
  return s.substr(0, s.rfind('/') + 1);
#endif
}

}  // namespace

SumFunction load_szummaz_beside_program(std::string_view file_name, std::string& error) {
  const std::string path = program_folder() + std::string(file_name);
#if defined(_WIN32)
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr) {
    error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  const FARPROC symbol = GetProcAddress(library, "Szummaz");
  if (symbol == nullptr) {
    error = path + " exports no Szummaz";
    return nullptr;
  }
  // Through the generic function type, which -Wcast-function-type accepts.
  return reinterpret_cast<SumFunction>(reinterpret_cast<void (*)()>(symbol));
#else
  // RTLD_LOCAL: each variant's Szummaz stays its own, whatever else is loaded.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "cannot load " + path;
    return nullptr;
  }
  void* symbol = dlsym(library, "Szummaz");
  if (symbol == nullptr) {
    error = path + " exports no Szummaz";
    return nullptr;
  }
  return reinterpret_cast<SumFunction>(symbol);
#endif
}

}  // namespace karvelint_bench
