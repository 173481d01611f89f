/* A C host built the way Visual C++ builds one (clang-cl, MSVC ABI) and
 * linked against the ZIP's karvelint.lib alone. Debian has no Visual C++
 * runtime, so this program uses none: no C library, its own entry point,
 * and kernel32 for output and exit.
 *
 *   msvc_c_host            checks a table of calls; prints "N calls right"
 *   msvc_c_host negative   passes -1 slots, which the exception thrown in
 *                          karvelint.dll cannot survive in MSVC frames
 */
#include "karvelint.h"

typedef void* Handle;
__declspec(dllimport) Handle __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* bytes, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) char* __stdcall GetCommandLineA(void);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);

#define STD_OUTPUT_HANDLE ((unsigned long)-11)

static void put(const char* text) {
  unsigned long length = 0;
  unsigned long written = 0;
  while (text[length] != '\0') ++length;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

static void put_int(int32_t value) {
  char digits[12];
  int at = 11;
  uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  digits[at] = '\0';
  do {
    digits[--at] = (char)('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  if (value < 0) digits[--at] = '-';
  put(digits + at);
}

/* Byte loops through a volatile pointer, so that the compiler calls no
 * memcpy or memcmp, which only a C library would supply. */
static void copy_bytes(char* to, const char* from, int length) {
  volatile char* out = to;
  for (int i = 0; i < length; ++i) out[i] = from[i];
}

static int same_bytes(const char* a, const char* b, int length) {
  const volatile char* left = a;
  for (int i = 0; i < length; ++i) {
    if (left[i] != b[i]) return 0;
  }
  return 1;
}

struct Call {
  const char* text; /* length bytes, then its NUL */
  int length;
  int32_t slots;
  int32_t total;
  const char* after; /* the same length bytes after the call */
};

static const struct Call calls[] = {
    {"4,8,15", 6, 3, 27,
     "4\0"
     "8\0"
     "15"},
    {",,5,,7,", 7, 2, 12, ",,5\0,7\0"},
    {"1,2,3", 5, 2, 3,
     "1\0"
     "2\0"
     "3"},
    {"2147483647,1", 12, 2, INT32_MIN,
     "2147483647\0"
     "1"},
    {" 12 ,7;8,0x1F,abc", 17, 4, 19,
     " 12 \0"
     "7;8\0"
     "0x1F\0"
     "abc"},
    {"-5,3", 4, 10, -2,
     "-5\0"
     "3"},
    {"4,8,15", 6, 0, 0, "4,8,15"},
};

static int run_calls(void) {
  int right = 0;
  const int count = (int)(sizeof calls / sizeof calls[0]);
  for (int i = 0; i < count; ++i) {
    const struct Call* call = &calls[i];
    char buffer[64];
    copy_bytes(buffer, call->text, call->length + 1);
    const int32_t total = Szummaz(buffer, call->slots);
    if (total == call->total && same_bytes(buffer, call->after, call->length) &&
        buffer[call->length] == '\0') {
      ++right;
    } else {
      put("wrong: \"");
      put(call->text);
      put("\" with ");
      put_int(call->slots);
      put(" slots gave ");
      put_int(total);
      put(", expected ");
      put_int(call->total);
      put(" and the split bytes\n");
    }
  }
  /* A NULL text reads as an empty list. */
  if (Szummaz(0, 5) == 0) {
    ++right;
  } else {
    put("wrong: a NULL text gave a total other than 0\n");
  }
  put_int(right);
  put(" calls right\n");
  return right == count + 1 ? 0 : 1;
}

/* The exception for an invalid slot count: it cannot cross into this
 * program's frames, so the process ends inside the call. */
static int pass_negative_slots(void) {
  char buffer[8];
  copy_bytes(buffer, "1,2", 4);
  put("calling Szummaz with -1 slots\n");
  put_int(Szummaz(buffer, -1));
  put(" returned\n");
  return 0;
}

static int ends_with(const char* text, const char* suffix) {
  int text_length = 0;
  int suffix_length = 0;
  while (text[text_length] != '\0') ++text_length;
  while (suffix[suffix_length] != '\0') ++suffix_length;
  while (text_length > 0 && text[text_length - 1] == ' ') --text_length;
  return text_length >= suffix_length &&
         same_bytes(text + text_length - suffix_length, suffix, suffix_length);
}

/* The entry point, named to the linker with /ENTRY; __cdecl whatever the
 * default convention this file is built with (/Gd, /Gz, /Gv). */
void __cdecl host_start(void) {
  const int negative = ends_with(GetCommandLineA(), " negative");
  ExitProcess((unsigned int)(negative ? pass_negative_slots() : run_calls()));
}
