// karvelint-sum: loads the karvelint library at run time, the way a host
// does, and prints the total of a value list.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace {

using SzummazFunction = std::int32_t (*)(char*, std::int32_t);

constexpr int exit_usage = 2;
constexpr int exit_failure = 1;

constexpr char library_equals[] = "--library=";
// sizeof counts the terminating NUL, so one is taken off: 11 - 1 = 10 characters to compare and
// then to skip.
constexpr std::size_t library_equals_length = sizeof library_equals - 1;

const char* const usage_text =
    "usage: karvelint-sum [--library NAME] VALUES [SLOTS]\n"
    "       karvelint-sum --version\n"
    "\n"
    "Adds up the comma-separated decimal integers in VALUES with the\n"
    "karvelint library, loaded by name at run time, and prints the total.\n"
    "\n"
    "  VALUES          the value list, for example 4,8,15\n"
    "  SLOTS           how many values to add (a decimal int32); by default\n"
    "                  the number of non-empty fields in VALUES. A negative\n"
    "                  or too large count is passed on, and the allocation\n"
    "                  failure it raises is reported.\n"
    "  --library NAME, --library=NAME\n"
    "                  the library to load instead of " KARVELINT_LIBRARY_NAME
    "\n"
    "  -h, --help      show this text\n"
    "  --version       print the version of karvelint this program belongs to\n"
    "\n"
    "Exit status: 0 on success; 1 when the library cannot be loaded or has\n"
    "no Szummaz, the slots cannot be allocated, or the output cannot be\n"
    "written; 2 on a usage error (a missing argument, an unknown option, or\n"
    "a SLOTS that is not an int32).\n";

// Hands back the usage exit status, so that main can report and leave in one return statement;
// `detail` is "" when there is nothing to add.
int usage_error(const char* message, const char* detail) {
  std::fprintf(stderr, "karvelint-sum: %s%s\nTry 'karvelint-sum --help'.\n", message, detail);
  return exit_usage;
}

// Writes `text` to stdout and makes sure it got there: stdout is buffered,
// so a full disk shows only when the buffer is flushed, and unchecked it
// would lose the total while the exit status said 0.
int print(const std::string& text) {
  // Cleared first, so that a value left by an earlier call is not reported as the reason for a
  // failed write.
  errno = 0;
  std::fputs(text.c_str(), stdout);
  // The stream's error flag stays set after a failed fputs, so ferror catches a loss that the
  // flush itself may not report again.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    // Saved at once, because the fprintf below may change errno before its arguments have been
    // used.
    const int error = errno;
    std::fprintf(stderr, "karvelint-sum: cannot write the output: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    return exit_failure;
  }
  return 0;
}

// Strictly a decimal int32: optional sign, digits, nothing else.
bool parse_slot_count(const char* text, std::int32_t& out) {
  // On an empty string strtoll converts nothing and leaves `end` on the NUL, which would otherwise
  // pass below as a count of 0.
  if (*text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  // long long is wider than int32, so 2147483648 parses and fails the range test, while ERANGE
  // catches what even long long cannot hold. "12x" stops at the x, and a lone "+" converts
  // nothing, so `end` is not on the NUL.
  if (*end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
  // strtoll skips leading white space, so " 5" gets this far; the first character must itself be a
  // sign or a digit.
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (first != '+' && first != '-' && (first < '0' || first > '9')) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

// The same fields the library stores: runs of bytes between commas.
std::int32_t count_fields(const std::string& text) {
  // A field is counted at its first byte, so empty ones add nothing: "4,,15," gives 2.
  std::int32_t fields = 0;
  bool in_field = false;
  for (const char c : text) {
    if (c == ',') {
      in_field = false;
    } else if (!in_field) {
      in_field = true;
      // Stops at INT32_MAX, since a signed overflow would be undefined.
      if (fields < INT32_MAX) ++fields;
    }
  }
  return fields;
}

// What a failed load_szummaz says, and whether the library itself was found.
struct LoadedFunction {
  SzummazFunction function = nullptr;
  // True with a null `function` means that the library was found but the symbol was not; main
  // words the two failures differently.
  bool library_loaded = false;
  std::string error;
};

LoadedFunction load_szummaz(const char* library) {
  LoadedFunction result;
#if defined(_WIN32)
  // The module is never freed: the returned function pointer is valid only while the library stays
  // loaded.
  HMODULE module = LoadLibraryA(library);
  if (module == nullptr) {
    // Zero-filled, so that the message is an empty string if FormatMessageA writes nothing.
    char buffer[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   GetLastError(), 0, buffer, sizeof buffer, nullptr);
    result.error = std::string(library) + ": " + buffer;
    // System messages usually end in a line break, and main adds its own.
    while (!result.error.empty() && (result.error.back() == '\n' || result.error.back() == '\r'))
      result.error.pop_back();
    return result;
  }
  result.library_loaded = true;
  FARPROC symbol = GetProcAddress(module, "Szummaz");
  if (symbol == nullptr) {
    result.error = "its export table holds no such name";
    return result;
  }
  result.function = reinterpret_cast<SzummazFunction>(reinterpret_cast<void (*)()>(symbol));
#else
  // RTLD_NOW resolves the library's undefined symbols here, so a missing one is a load error with
  // a message instead of a failure during the call. The handle stays open because the function
  // pointer depends on it.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    result.error = dlerror();
    return result;
  }
  result.library_loaded = true;
  // Drops any older error, so that a message read after dlsym belongs to that lookup. A null
  // symbol without a message means that the name exists but its value is null.
  dlerror();
  void* symbol = dlsym(handle, "Szummaz");
  if (symbol == nullptr) {
    const char* message = dlerror();
    result.error = message != nullptr ? message : "it resolves to null";
    return result;
  }
  result.function = reinterpret_cast<SzummazFunction>(symbol);
#endif
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const char* library = KARVELINT_LIBRARY_NAME;
  std::vector<const char*> operands;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_done && std::strcmp(arg, "--") == 0) {
      options_done = true;
    } else if (!options_done && (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)) {
      return print(usage_text);
    } else if (!options_done && std::strcmp(arg, "--version") == 0) {
      return print("karvelint-sum " KARVELINT_VERSION "\n");
    } else if (!options_done && std::strcmp(arg, "--library") == 0) {
      if (i + 1 >= argc) return usage_error("--library needs a name", "");
      // Takes the next argument whatever it looks like, so `--library --help` names a library; a
      // later --library replaces an earlier one.
      library = argv[++i];
    } else if (!options_done && std::strncmp(arg, library_equals, library_equals_length) == 0) {
      library = arg + library_equals_length;
      if (*library == '\0') return usage_error("--library needs a name", "");
    } else if (!options_done && arg[0] == '-' && arg[1] == '-') {
      return usage_error("unknown option ", arg);
    } else if (!options_done && arg[0] == '-' && arg[1] != '\0' && (arg[1] < '0' || arg[1] > '9')) {
      // A dash followed by a digit does not come here, so the value list "-1,2" and the slot count
      // "-1" need no "--" before them; a lone "-" is an operand too.
      return usage_error("unknown option ", arg);
    } else {
      operands.push_back(arg);
    }
  }
  if (operands.empty()) return usage_error("missing VALUES", "");
  if (operands.size() > 2) return usage_error("too many arguments, from ", operands[2]);

  std::string values = operands[0];
  std::int32_t slots = 0;
  if (operands.size() == 2) {
    if (!parse_slot_count(operands[1], slots)) {
      return usage_error("SLOTS is not a decimal int32: ", operands[1]);
    }
  } else {
    slots = count_fields(values);
  }

  // Loaded only after the arguments have passed, so a usage error exits with 2 even where the
  // library is absent.
  const LoadedFunction loaded = load_szummaz(library);
  if (!loaded.library_loaded) {
    std::fprintf(stderr, "karvelint-sum: cannot load the library: %s\n", loaded.error.c_str());
    return exit_failure;
  }
  if (loaded.function == nullptr) {
    std::fprintf(stderr, "karvelint-sum: %s has no Szummaz: %s\n", library, loaded.error.c_str());
    return exit_failure;
  }

  // The call writes NUL bytes into its text, so it gets a writable, terminated copy of its own.
  std::vector<char> buffer(values.begin(), values.end());
  buffer.push_back('\0');
  std::int32_t total = 0;
  try {
    // A std::bad_array_new_length, which a negative array size raises, derives from std::bad_alloc
    // and is caught below as well.
    total = loaded.function(buffer.data(), slots);
  } catch (const std::bad_alloc& e) {
    std::fprintf(stderr, "karvelint-sum: cannot allocate %ld slots: %s\n", static_cast<long>(slots),
                 e.what());
    return exit_failure;
  }
  // A total that could not be written makes the exit status 1, through print's result.
  return print(std::to_string(total) + "\n");
}
