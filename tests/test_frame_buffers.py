"""Buffers from any exporter and at any address: ctypes arrays (whose buffers
leave strides NULL), a PickleBuffer over one, and misaligned NumPy memory, in
every buffer parameter of the index-range functions and of the stand-in
smoother, and as the inputs of the array-level functions; and the layouts the
argument rules refuse, refused from those exporters with the same messages."""

import ctypes
import os
import pickle

import numpy as np
import pytest

from korvel.ta_func.argcheck import check_begidx1
from korvel.ta_func.dmtrend import ADX, dmtrend
from korvel.ta_func.hypwave import TANH, hypwave
from korvel.ta_func.linramp import WMA, linramp
from korvel.ta_func.pxspread import APO, TA_INT_APO, pxspread
from korvel.ta_func.smoother import smoother

from support import raises, spawn_python

N = 40


def walk(seed):
    return 100.0 + np.cumsum(np.random.default_rng(seed).normal(size=N))


def index():
    return np.full(1, -7, np.intp)


def output():
    return np.full(N, -1.0)


def call(name):
    """A fresh call of one function: (function, arguments), its buffers the
    NumPy arrays among the arguments."""
    close = walk(1)
    return {
        "hypwave": (hypwave, [0, N - 1, close / 100.0 - 1.0, index(), index(), output()]),
        "linramp": (linramp, [0, N - 1, close, 5, index(), index(), output()]),
        "pxspread": (pxspread, [0, N - 1, close, 3, 7, 1, index(), index(), output()]),
        "TA_INT_APO": (TA_INT_APO, [0, N - 1, close, 7, 3, 0, 1, index(), index(), output(), output()]),
        "dmtrend": (dmtrend, [0, N - 1, close + 1.0, close - 1.0, close, 5, index(), index(), output()]),
        "smoother": (smoother, [0, N - 1, close, 4, 1, index(), index(), output()]),
    }[name]


def ctypes_array(array):
    kind = ctypes.c_double if array.dtype == np.float64 else ctypes.c_ssize_t
    return (kind * len(array))(*array.tolist())


def pickle_buffer(array):
    return pickle.PickleBuffer(ctypes_array(array))


def misaligned(array):
    """A copy one byte past an aligned address."""
    memory = np.zeros(array.nbytes + 1, np.uint8)[1:].view(array.dtype)
    memory[:] = array
    return memory


FUNCTIONS = ["hypwave", "linramp", "pxspread", "TA_INT_APO", "dmtrend", "smoother"]
EXPORTERS = {"ctypes": ctypes_array, "PickleBuffer": pickle_buffer, "misaligned": misaligned}


def check_every_buffer(exporter):
    """Each function with all its buffers from the exporter gives the code and
    values of the NumPy call. Run in a child, which names each function on
    stdout before calling it."""
    for name in FUNCTIONS:
        print(name, flush=True)
        function, expected = call(name)
        _, args = call(name)
        code = function(*expected)
        buffers = [i for i, arg in enumerate(args) if isinstance(arg, np.ndarray)]
        for i in buffers:
            args[i] = EXPORTERS[exporter](args[i])
        assert function(*args) == code, name
        for i in buffers:
            np.testing.assert_array_equal(np.array(memoryview(args[i])), expected[i], err_msg=name)


@pytest.mark.parametrize("exporter", EXPORTERS)
def test_every_buffer_from_another_exporter(exporter):
    done = spawn_python(f"import test_frame_buffers\ntest_frame_buffers.check_every_buffer({exporter!r})\n",
                        os.path.dirname(__file__))
    last = done.stdout.split()[-1:]
    assert done.returncode == 0, f"{exporter} buffers in {last}: {done.stderr[-4000:]}"


def bars(seed):
    close = walk(seed)
    return close + 1.0, close - 1.0, close


@pytest.mark.parametrize("function, series", [
    (TANH, lambda: [walk(2) / 100.0 - 1.0]),
    (WMA, lambda: [walk(2)]),
    (APO, lambda: [walk(2)]),
    (ADX, lambda: list(bars(2))),
], ids=["TANH", "WMA", "APO", "ADX"])
def test_array_level_functions_read_misaligned_inputs(function, series):
    inputs = series()
    inputs[0][:3] = np.nan  # slices start past the leading NaN, off any alignment too
    np.testing.assert_array_equal(function(*[misaligned(s) for s in inputs]), function(*inputs))


class Pair(ctypes.Structure):
    _fields_ = [("value", ctypes.c_double)]


@pytest.mark.parametrize("argument, message", [
    ((ctypes.c_float * 3)(), "Buffer dtype mismatch, expected 'double' but got 'float'"),
    ((ctypes.c_int64 * 3)(), "Buffer dtype mismatch, expected 'double' but got 'long long'"),
    ((Pair * 3)(), "Buffer dtype mismatch, expected 'double' but got a struct"),
    (((ctypes.c_double * 2) * 3)(), "Buffer has wrong number of dimensions (expected 1, got 2)"),
    (ctypes.c_double(1.0), "Buffer has wrong number of dimensions (expected 1, got 0)"),
    ((ctypes.c_double.__ctype_be__ * 3)(), "Big-endian buffer not supported on little-endian compiler"),
], ids=["float", "int64", "struct", "2d", "scalar", "big-endian"])
def test_strideless_exporters_refused_as_numpy_ones(argument, message):
    raises(ValueError, message, check_begidx1, argument)
    raises(ValueError, message, check_begidx1, pickle.PickleBuffer(argument))


@pytest.mark.parametrize("argument, message", [
    ((ctypes.c_double * 1)(), "Buffer dtype mismatch, expected 'Py_ssize_t' but got 'double'"),
    ((ctypes.c_int32 * 2)(), "Buffer dtype mismatch, expected 'Py_ssize_t' but got 'int'"),
    # The stand-in smoother takes these; the argument rules do not.
    ((ctypes.c_int64.__ctype_be__ * 1)(), "Big-endian buffer not supported on little-endian compiler"),
], ids=["double", "int32", "big-endian"])
def test_strideless_index_buffers_refused_as_numpy_ones(argument, message):
    data = np.zeros(3)
    raises(ValueError, message, hypwave, 0, 2, data, argument, index(), data)
