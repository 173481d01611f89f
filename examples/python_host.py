#!/usr/bin/env python3
"""A Python host that loads karvelint through ctypes.

    python_host.py [LIBRARY]    LIBRARY defaults to the installed libkarvelint

A foreign-language host cannot receive the C++ exception (std::bad_alloc) that
Szummaz raises when its store cannot be allocated: the process aborts instead.
So a Python caller must pass a valid slot count: 0 or more, and no more than it
needs. szummaz() below refuses anything else before it reaches the library.
"""
import ctypes
import ctypes.util
import sys

INT32_MAX = 2**31 - 1


def load(name):
    library = ctypes.CDLL(name)
    library.Szummaz.argtypes = [ctypes.c_char_p, ctypes.c_int32]
    library.Szummaz.restype = ctypes.c_int32
    return library


def szummaz(library, text, slots=None):
    """The total of the first `slots` values of `text` (bytes); by default all of them."""
    if slots is None:
        slots = sum(1 for field in text.split(b",") if field)
    if not 0 <= slots <= INT32_MAX:
        raise ValueError(f"slot count {slots} is outside 0..{INT32_MAX}")
    # A mutable copy: the library writes NUL bytes over the commas it splits at.
    buffer = ctypes.create_string_buffer(text)
    return library.Szummaz(buffer, slots)


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else ctypes.util.find_library("karvelint")
    if name is None:
        sys.exit("python_host.py: libkarvelint not found; pass its path")
    library = load(name)
    print(szummaz(library, b"4,8,15"))
    print(szummaz(library, b"2147483647,1"))  # the total wraps
    try:
        szummaz(library, b"1,2,3", -1)
    except ValueError as error:
        print(f"refused: {error}")


if __name__ == "__main__":
    main()
