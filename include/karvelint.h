/*
 * karvelint: adds up the decimal integers of a comma-separated text,
 * splitting the caller's buffer in place.
 *
 * The library exports one function, Szummaz, with C linkage and the C
 * calling convention (__cdecl on Windows). It keeps no state, reads no
 * settings, writes no output and needs no set-up or tear-down call.
 */
#ifndef KARVELINT_H
#define KARVELINT_H

#include <stdint.h>

/* KARVELINT_API marks the exported symbol. The library's own build defines
 * KARVELINT_BUILDING; hosts leave it undefined. */
#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(KARVELINT_BUILDING)
#    define KARVELINT_API __declspec(dllexport)
#  else
#    define KARVELINT_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) && __GNUC__ >= 4
#  define KARVELINT_API __attribute__((visibility("default")))
#else
#  define KARVELINT_API
#endif

/* KARVELINT_CALL spells out the C calling convention where a build may pick
 * another by default (Visual C++'s /Gz or /Gv), so that such a host still
 * calls the one cdecl export. Other platforms have one convention. */
#if defined(_WIN32) || defined(__CYGWIN__)
#  define KARVELINT_CALL __cdecl
#else
#  define KARVELINT_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Szummaz() : returns the 32-bit total of the first `slots` integers of the
 * comma-separated text `values`.
 *
 * Inputs
 *   values : a writable, NUL-terminated string of bytes, or NULL.
 *            NULL reads as an empty list (the total is 0).
 *   slots  : how many values to store and add up; 0 or more, and in a
 *            32-bit process at most 536870910 (see Errors).
 *
 * Steps, in this order
 *   1. A store of `slots` 32-bit slots is taken with one array new of
 *      slots * 4 bytes, before the text is touched.
 *   2. The text is split at commas (0x2C), the only separator. Empty fields
 *      (leading, trailing or repeated commas) give no token. The comma right
 *      after a token is overwritten with a NUL byte; other commas stay.
 *      Splitting stops as soon as `slots` tokens are stored: the bytes after
 *      the comma that ends the last stored token are never written, and
 *      read only as Memory below says. With `slots` == 0 the text is not
 *      touched at all.
 *   3. Each token converts like strtol(.., 10) in the "C" locale, clamped to
 *      32 bits: leading white space (exactly the bytes 0x20 and 0x09..0x0D,
 *      whatever the process locale) is skipped, one optional '+' or '-' is
 *      accepted, then the longest run of ASCII digits is read in base 10 and
 *      the rest of the token is ignored. No digit gives 0. Magnitudes above
 *      2147483647 give INT32_MAX; negative values below -2147483648 give
 *      INT32_MIN; "-2147483648" is exact.
 *   4. Token k (from 0) goes to slot k. Slots that no token fills, when the
 *      text holds fewer tokens than `slots`, count as 0; they are not cleared
 *      either, so the cost of a call follows the tokens, not `slots`.
 *   5. The total adds slots 0 .. slots-1 in 32-bit two's-complement
 *      arithmetic: it wraps modulo 2^32, with no saturation and no report.
 *
 * Result
 *   The total. Malformed or out-of-range tokens are not errors.
 *
 * Errors
 *   If the store cannot be taken (memory exhausted, `slots` < 0, or a byte
 *   size of PTRDIFF_MAX - 3 or more, about the most array new accepts)
 *   std::bad_alloc (or a type derived from it) propagates to the caller.
 *   The text is then untouched and nothing stays allocated. Where pointers
 *   are 32 bits the largest count is thus 536870910 (2^29 - 2, a store of
 *   2 GiB - 8 bytes), which still needs that much free address space; from
 *   536870911 on,
 *   every count throws std::bad_array_new_length whatever memory there is.
 *   Where pointers are 64 bits, any count from 0 to INT32_MAX may be asked.
 *   Only a C++ caller built with the same C++ runtime can catch it; a C,
 *   Visual C++ or foreign-language caller must pass a valid `slots`, or its
 *   process ends.
 *
 * Memory
 *   Reads the text from `values` up to the comma that ends the last stored
 *   token, or up to the terminating NUL, and changes no byte but the
 *   commas it overwrites with NULs, all in that range; writing a block at a
 *   time, it may also store other bytes of that range back with the values
 *   they hold. It never reads a byte before `values`. Scanning in
 *   aligned blocks, it may also read, never write, other bytes of the
 *   aligned blocks holding the last bytes it needs: up to the end of the
 *   64-byte block holding that last comma, and at most up to the end of the
 *   block holding the NUL (16 bytes with SSE2, 32 with AVX2, 64 with
 *   AVX-512). An aligned block never crosses a page boundary, so those reads
 *   stay in pages the text itself occupies. Never copies the text, and
 *   nothing touches it once the call returns.
 *
 * Threading
 *   Any number of calls may run at once on different threads, on different
 *   buffers; they share nothing but the heap and take no locks. Two calls
 *   must not be given the same buffer at the same time, since both write it.
 */
KARVELINT_API int32_t KARVELINT_CALL Szummaz(char* values, int32_t slots);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KARVELINT_H */
