"""Calls Szummaz from Python with a slot count that cannot be allocated.

The std::bad_alloc it raises cannot cross into Python, so the process must
abort before anything is printed.
    python_uncaught_exception.py LIBRARY
"""
import ctypes
import sys

library = ctypes.CDLL(sys.argv[1])
library.Szummaz.argtypes = [ctypes.c_char_p, ctypes.c_int32]
library.Szummaz.restype = ctypes.c_int32
library.Szummaz(ctypes.create_string_buffer(b"1,2"), -1)
print("Szummaz returned to Python")
