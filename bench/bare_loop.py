"""The bare-loop peers of the benches: a small C file built with the system
compiler into a shared library in a folder of the caller's, its function
called through ctypes on the arrays' data pointers."""

import ctypes
import os
import shutil
import subprocess


def build(directory, source, function, argtypes, flags=()):
    """`function` of the C text `source`, compiled at -O2 with `flags` into
    `directory`, as a ctypes function of `argtypes` returning nothing."""
    path = os.path.join(directory, "bare.c")
    library = os.path.join(directory, "libbare.so")
    with open(path, "w") as f:
        f.write(source)
    compiler = os.environ.get("CC") or shutil.which("cc")
    subprocess.run([compiler, "-O2", *flags, "-shared", "-fPIC", "-o", library, path, "-lm"], check=True)
    loop = getattr(ctypes.CDLL(library), function)
    loop.argtypes = argtypes
    loop.restype = None
    return loop
