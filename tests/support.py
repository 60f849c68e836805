"""Helpers the test modules share: exception checks, read-only arrays, the
sentinel-filled buffers of an index-range call, native entry points through
their capsules, child interpreters, the unstable-period fixture."""

import ctypes
import json
import os
import subprocess
import sys
import textwrap
import traceback

import numpy as np
import pytest

import korvel

# --- exceptions -------------------------------------------------------------------


def entries(exc):
    """The traceback entries the modules added, outermost first."""
    names = []
    tb = exc.__traceback__
    while tb is not None:
        name = tb.tb_frame.f_code.co_name
        if name.startswith("korvel."):
            names.append(name)
        tb = tb.tb_next
    return names


def traceback_names(excinfo):
    """The names of all traceback entries of a caught exception, outermost first."""
    return [entry.name for entry in traceback.extract_tb(excinfo.tb)]


def raises(exc_type, message, call, *args, **kwargs):
    """Runs the call, checks the exception's exact type and text; returns it."""
    with pytest.raises(exc_type) as info:
        call(*args, **kwargs)
    assert type(info.value) is exc_type
    assert str(info.value) == message
    return info.value


# --- arrays ------------------------------------------------------------------------


def read_only(values):
    """A float64 copy of values that refuses writes."""
    out = np.array(values, dtype=np.float64)
    out.flags.writeable = False
    return out


# --- the buffers of one index-range call -------------------------------------------

SENTINEL = -999.0   # what a double output holds until a call writes it
SENTINEL_IDX = -7   # ... and an index output


def sentinel_doubles(n):
    return np.full(n, SENTINEL)


def sentinel_index(n=1, dtype=np.intp):
    return np.full(n, SENTINEL_IDX, dtype=dtype)


class Buffers:
    """The arrays of one index-range call: float64 copies of the input series,
    and outBegIdx, outNBElement, outReal (and a tempBuffer where asked for)
    filled with sentinels, so that every write shows.  outReal is as long as
    the first input unless out_len says otherwise."""

    def __init__(self, *inputs, out_len=None, beg_len=1, nb_len=1, temp_len=None):
        self.inputs = tuple(np.array(x, dtype=np.float64) for x in inputs)
        self.outBegIdx = sentinel_index(beg_len)
        self.outNBElement = sentinel_index(nb_len)
        self.outReal = sentinel_doubles(len(self.inputs[0]) if out_len is None else out_len)
        self.tempBuffer = None if temp_len is None else sentinel_doubles(temp_len)
        self._before = [array.copy() for array in self.arrays()]

    @property
    def inReal(self):
        return self.inputs[0]

    def outputs(self):
        """The output arguments, in parameter order."""
        scratch = () if self.tempBuffer is None else (self.tempBuffer,)
        return (self.outBegIdx, self.outNBElement, self.outReal) + scratch

    def arrays(self):
        return self.inputs + self.outputs()

    def call(self, function, startIdx, endIdx, *options):
        """function(startIdx, endIdx, the inputs, the options, the outputs)."""
        return function(startIdx, endIdx, *self.inputs, *options, *self.outputs())

    @property
    def counts(self):
        """outBegIdx[0] and outNBElement[0]."""
        return int(self.outBegIdx[0]), int(self.outNBElement[0])

    def untouched(self):
        """No array changed since it was made, bit for bit, inputs included."""
        return all(now.tobytes() == before.tobytes()
                   for now, before in zip(self.arrays(), self._before))


# --- native entry points ------------------------------------------------------------


class BufferView(ctypes.Structure):
    """The record native entry points take for each buffer."""
    _fields_ = [("owner", ctypes.py_object), ("data", ctypes.c_void_p),
                ("shape", ctypes.c_ssize_t * 8), ("strides", ctypes.c_ssize_t * 8),
                ("suboffsets", ctypes.c_ssize_t * 8)]


def view_of(array):
    """A one-dimensional view of a NumPy array; None gives the missing view
    (owner None, data NULL, extent 0)."""
    view = BufferView()
    view.suboffsets[:] = [-1] * 8
    view.owner = array
    if array is not None:
        view.data = array.ctypes.data
        view.shape[0] = array.shape[0]
        view.strides[0] = array.itemsize
    return view


_get_name = ctypes.pythonapi.PyCapsule_GetName
_get_name.restype, _get_name.argtypes = ctypes.c_char_p, [ctypes.py_object]
_get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_get_pointer.restype, _get_pointer.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]


def capsule_name(capsule):
    """The name a capsule carries: the signature of its entry point."""
    return _get_name(capsule).decode()


def native_entry(module, name, result, *params):
    """The entry point `name` of module.__native_api__ as a callable taking
    `params` and the trailing dispatch int."""
    capsule = module.__native_api__[name]
    address = _get_pointer(capsule, _get_name(capsule))
    # PYFUNCTYPE keeps the interpreter lock held and raises a pending exception.
    return ctypes.PYFUNCTYPE(result, *params, ctypes.c_int)(address)


# --- child interpreters ---------------------------------------------------------------


def spawn_python(script, *path, timeout=120):
    """Runs script in a fresh interpreter that imports the package under test
    (and finds modules in the folders of `path`); returns the finished process."""
    root = os.path.dirname(os.path.dirname(korvel.__file__))
    path = [root, *map(str, path)]
    path += [entry for entry in os.environ.get("PYTHONPATH", "").split(os.pathsep) if entry]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(path))
    # -P: the working directory (perhaps the checkout) stays off sys.path.
    return subprocess.run([sys.executable, "-P", "-c", script], env=env,
                          capture_output=True, text=True, timeout=timeout)


def run_python(code, tmp_path=None):
    """Runs dedented code in a fresh interpreter that imports the package
    under test, and returns what it printed.  With tmp_path the code finds
    a file name in OUT, and what it dumped there as JSON is returned."""
    script = textwrap.dedent(code)
    if tmp_path is not None:
        out = tmp_path / "out.json"
        script = f"OUT = {str(out)!r}\n" + script
    done = spawn_python(script)
    assert done.returncode == 0, done.stderr
    return done.stdout if tmp_path is None else json.loads(out.read_text())


# --- fixtures -------------------------------------------------------------------------


@pytest.fixture
def unstable():
    """Setter for unstable periods; every key is put back afterwards."""
    # Imported here: modules that do not use the fixture leave corevals unloaded.
    from korvel.ta_func.corevals import (TA_GLOBALS_UNSTABLE_PERIOD, TA_FuncUnstId,
                                         TA_SetUnstablePeriod)
    saved = {key: TA_GLOBALS_UNSTABLE_PERIOD(key) for key in TA_FuncUnstId}
    yield TA_SetUnstablePeriod
    for key, value in saved.items():
        TA_SetUnstablePeriod(key, value)
