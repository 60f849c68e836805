"""argcheck: array normalisation, the period check, begin-index scans, length
checks and NaN-led result arrays, from the interpreter and through the native
entry points."""

import ctypes
import math
import mmap
import os
import struct
import types

import numpy as np
import pytest

from korvel.ta_func import argcheck
from korvel.ta_func.argcheck import (check_array, check_begidx1, check_begidx2,
                                     check_begidx3, check_begidx4,
                                     check_length2, check_length3,
                                     check_length4, check_timeperiod,
                                     make_double_array)

from support import BufferView, entries, native_entry, raises, read_only, view_of

MODULE = "korvel.ta_func.argcheck"
NAN = math.nan
INF = math.inf
NOT_DOUBLE = "input array type is not double"
WRONG_DIMS = "input array has wrong dimensions"
BAD_PARAM = "function failed with error code 2: Bad Parameter (TA_BAD_PARAM)"
ALL_NAN = "inputs are all NaN"
LENGTHS_DIFFER = "input array lengths are different"
OUT_OF_BOUNDS = "Out of bounds on buffer access (axis 0)"


def refused(message, call, *args, **kwargs):
    """The call raises Exception itself (no subclass) with exactly `message`."""
    exc = raises(Exception, message, call, *args, **kwargs)
    assert exc.args == (message,)
    return exc


def f64(*values):
    return np.array(values, dtype=np.float64)


class NumpyProxy:
    """Stands for `np`: records each attribute looked up, then answers as NumPy."""

    def __init__(self, **overrides):
        self.looked_up = []
        self.overrides = overrides

    def __getattr__(self, name):
        self.looked_up.append(name)
        if name in self.overrides:
            return self.overrides[name]
        return getattr(np, name)


# --- check_array -------------------------------------------------------------------

class Series(np.ndarray):
    pass


class Flat(np.ndarray):
    @property
    def ndim(self):
        return 2


@pytest.mark.parametrize("real", [
    f64(1.0, NAN, 3.0),
    f64(),
    read_only([1.0, 2.0]),
    f64(1.0, 2.0).view(Series),
    np.arange(10.0)[::5][:1],          # one element: contiguous whatever its stride
], ids=["plain", "empty", "read-only", "subclass", "one-strided"])
def test_check_array_returns_a_validated_array_itself(real):
    assert check_array(real) is real
    assert check_array(real=real) is real


@pytest.mark.parametrize("real", [np.arange(8.0)[::2], np.arange(8.0)[::-1],
                                  np.arange(8.0)[::-3], np.arange(12.0).reshape(3, 4)[:, 1]])
def test_check_array_copies_a_strided_array(real):
    before = real.copy()
    out = check_array(real)
    assert out is not real and not np.shares_memory(out, real)
    assert type(out) is np.ndarray and out.flags.c_contiguous and out.dtype == np.float64
    np.testing.assert_array_equal(out, before)
    np.testing.assert_array_equal(real, before)


@pytest.mark.parametrize("real, expected", [
    ([1, 2, 3], [1.0, 2.0, 3.0]),
    ((1.5, NAN), [1.5, NAN]),
    ([], []),
    ([True, 2], [1.0, 2.0]),
    (range(3), [0.0, 1.0, 2.0]),
    (np.float32([1.5]).tolist(), [1.5]),
])
def test_check_array_converts_other_objects(real, expected):
    out = check_array(real)
    assert type(out) is np.ndarray and out.dtype == np.float64 and out.ndim == 1
    assert out.flags.c_contiguous
    np.testing.assert_array_equal(out, np.array(expected, dtype=np.float64))


@pytest.mark.parametrize("real, message", [
    (np.zeros(3, np.int64), NOT_DOUBLE),
    (np.zeros(3, np.int32), NOT_DOUBLE),
    (np.zeros(3, np.float32), NOT_DOUBLE),
    (np.zeros(3, bool), NOT_DOUBLE),
    (np.zeros(3, object), NOT_DOUBLE),
    (np.zeros(3, np.dtype(">f8")), NOT_DOUBLE),
    # The element type is tested before the dimensions.
    (np.zeros((2, 3), np.int64), NOT_DOUBLE),
    (np.zeros((), np.int64), NOT_DOUBLE),
    (np.zeros((2, 3)), WRONG_DIMS),
    (np.zeros(()), WRONG_DIMS),
    # Converted first, then refused for the dimensions.
    ([[1.0, 2.0], [3.0, 4.0]], WRONG_DIMS),
    (3.0, WRONG_DIMS),
    (np.float64(3.0), WRONG_DIMS),
    (np.int64(3), WRONG_DIMS),
    # The tests read the attributes as the object defines them.
    (np.zeros(3).view(Flat), WRONG_DIMS),
])
def test_check_array_refusals(real, message):
    exc = refused(message, check_array, real)
    assert entries(exc) == [f"{MODULE}.check_array"]


def test_check_array_masked_array_fails_at_the_layout_test():
    masked = np.ma.masked_array(f64(1.0, 2.0), mask=[False, True])
    with pytest.raises(AttributeError, match="c_contiguous") as info:
        check_array(masked)
    assert entries(info.value) == [f"{MODULE}.check_array"]


def test_check_array_numpy_errors_pass_unchanged():
    with pytest.raises(ValueError, match="could not convert string to float: 'abc'"):
        check_array([1.0, "abc"])
    with pytest.raises(ValueError, match="inhomogeneous"):
        check_array([[1.0], [2.0, 3.0]])


@pytest.mark.parametrize("real, steps", [
    (f64(1.0, 2.0), ["ndarray", "float64"]),
    ([1.0, 2.0], ["ndarray", "array", "float64", "float64"]),
    (np.arange(4.0)[::2], ["ndarray", "float64", "ascontiguousarray"]),
    (np.zeros(2, int), ["ndarray", "float64"]),
])
def test_check_array_looks_up_np_at_each_use(monkeypatch, real, steps):
    proxy = NumpyProxy()
    monkeypatch.setattr(argcheck, "np", proxy)
    try:
        check_array(real)
    except Exception:
        pass
    assert proxy.looked_up == steps


def test_check_array_compares_with_np_float64_as_bound(monkeypatch):
    with_metadata = np.zeros(2, dtype=np.dtype(np.float64, metadata={"unit": "usd"}))
    assert check_array(with_metadata) is with_metadata
    monkeypatch.setattr(argcheck, "np", NumpyProxy(float64=np.int64))
    refused(NOT_DOUBLE, check_array, np.zeros(2))
    ints = np.zeros(2, np.int64)
    assert check_array(ints) is ints


def test_check_array_without_np(monkeypatch):
    monkeypatch.delattr(argcheck, "np")
    with pytest.raises(NameError) as info:
        check_array(f64(1.0))
    assert str(info.value) == "name 'np' is not defined"
    # A builtin of that name is found next.
    import builtins
    monkeypatch.setattr(builtins, "np", np, raising=False)
    real = f64(1.0)
    assert check_array(real) is real


# --- check_timeperiod --------------------------------------------------------------

@pytest.mark.parametrize("period", [2, 3, 14, 10**6, 2**31 - 1, 2.0, 2.9, True + 1])
def test_check_timeperiod_accepts(period):
    assert check_timeperiod(period) is None


@pytest.mark.parametrize("period", [1, 0, -1, -2**31, 1.9, 0.5, -0.5, True, False])
def test_check_timeperiod_refuses(period):
    exc = refused(BAD_PARAM, check_timeperiod, period)
    assert entries(exc) == [f"{MODULE}.check_timeperiod"]


@pytest.mark.parametrize("period, exc_type", [(2**31, OverflowError), ("14", TypeError),
                                              (None, TypeError)])
def test_check_timeperiod_conversion_comes_first(period, exc_type):
    with pytest.raises(exc_type):
        check_timeperiod(period)


# --- begin-index scans ---------------------------------------------------------------

NEG_NAN = -np.float64(NAN)
PAYLOAD_NAN = struct.unpack("<d", struct.pack("<Q", 0x7FF0000000000001))[0]


@pytest.mark.parametrize("function, series, expected", [
    (check_begidx1, [[NAN, NAN, 3.0]], 2),
    (check_begidx1, [[3.0, NAN]], 0),
    (check_begidx1, [[NAN, -INF]], 1),
    (check_begidx1, [[NAN, INF]], 1),
    (check_begidx1, [[NAN, -0.0]], 1),
    (check_begidx1, [[NAN, 5e-324]], 1),
    (check_begidx1, [[NEG_NAN, PAYLOAD_NAN, 1.0]], 2),
    (check_begidx2, [[NAN, 1.0, 2.0], [5.0, NAN, 7.0]], 2),
    (check_begidx2, [[1.0], [2.0]], 0),
    (check_begidx3, [[1.0, 2.0, 3.0, 4.0], [1.0, NAN, 3.0, 4.0], [NAN, 2.0, NAN, 4.0]], 3),
    (check_begidx4, [[1.0, 2.0], [1.0, 2.0], [1.0, 2.0], [NAN, 2.0]], 1),
    (check_begidx4, [[NAN, 1.0, 2.0]] + [[0.0] * 3] * 3, 1),
    (check_begidx2, [[NAN, 1.0, 2.0], [9.0] * 10], 1),   # a longer later series
])
def test_begidx_results(function, series, expected):
    arrays = [np.array(values) for values in series]
    result = function(*arrays)
    assert type(result) is int and result == expected
    names = ("a1", "a2", "a3", "a4")[:len(arrays)]
    assert function(**dict(zip(names, arrays))) == expected


@pytest.mark.parametrize("function, series", [
    (check_begidx1, [[]]),
    (check_begidx1, [[NAN]]),
    (check_begidx1, [[NAN] * 5]),
    (check_begidx2, [[NAN, 1.0], [2.0, NAN]]),     # neither series is NaN throughout
    (check_begidx3, [[1.0, NAN], [NAN, 1.0], [1.0, 1.0]]),
    (check_begidx4, [[1.0], [1.0], [1.0], [NAN]]),
    (check_begidx2, [[], [1.0]]),
])
def test_begidx_all_nan(function, series):
    exc = refused(ALL_NAN, function, *[np.array(values, dtype=np.float64) for values in series])
    name = f"{MODULE}.{function.__name__}"
    assert entries(exc) == [name, name]


def test_begidx_counts_from_the_buffer_passed():
    series = f64(NAN, NAN, NAN, 4.0, 5.0)
    assert check_begidx1(series[2:]) == 1
    assert check_begidx1(memoryview(series)[3:]) == 0


@pytest.mark.parametrize("argument, exc_type", [
    (np.zeros(3, np.float32), ValueError), (np.zeros((3, 1)), ValueError),
    (np.arange(4.0)[::2], ValueError), (read_only([1.0]), ValueError),
    ([1.0], TypeError), (None, TypeError),
])
def test_begidx_refuses_before_scanning(monkeypatch, argument, exc_type):
    seen = []
    monkeypatch.setattr(argcheck, "np", types.SimpleNamespace(isnan=seen.append))
    with pytest.raises(exc_type):
        check_begidx2(f64(1.0), argument)
    assert seen == []


class Recorder:
    """Stands for `np` in the scans: records each value tested."""

    def __init__(self, missing=math.isnan):
        self.tested = []
        self.missing = missing

    def isnan(self, value):
        self.tested.append(value)
        return self.missing(value)


def values_seen(recorder):
    return [repr(value) for value in recorder.tested]


def test_begidx_reads_later_series_only_where_earlier_hold_values(monkeypatch):
    recorder = Recorder()
    monkeypatch.setattr(argcheck, "np", recorder)
    a1 = f64(NAN, 1.0, 2.0, 3.0, 4.0)
    a2 = f64(10.0, NAN, 12.0, 13.0, 14.0)
    a3 = f64(20.0, 21.0, NAN, 23.0, 24.0)
    assert check_begidx3(a1, a2, a3) == 3
    # Position 0: a1 only; 1: a1, a2; 2: a1, a2, a3; 3: all three; nothing after.
    assert values_seen(recorder) == ["nan", "1.0", "nan", "2.0", "12.0", "nan",
                                     "3.0", "13.0", "23.0"]
    assert all(type(value) is float for value in recorder.tested)


def test_begidx_rebinding_np_changes_scans(monkeypatch):
    series = f64(1.0, 2.0, NAN, 4.0)
    monkeypatch.setattr(argcheck, "np", Recorder(missing=lambda value: value < 3.0))
    assert check_begidx1(series) == 2        # NaN < 3.0 is false: a value now
    monkeypatch.setattr(argcheck, "np", Recorder(missing=lambda value: []))
    assert check_begidx1(series) == 0        # truth rules: an empty list is false
    monkeypatch.setattr(argcheck, "np", Recorder(missing=lambda value: True))
    refused(ALL_NAN, check_begidx1, series)
    monkeypatch.undo()
    assert check_begidx1(series) == 0


def test_begidx_np_isnan_rebound_inside_numpy_is_seen(monkeypatch):
    recorder = Recorder()
    monkeypatch.setattr(np, "isnan", recorder.isnan)
    assert check_begidx1(f64(NAN, 2.0)) == 1
    assert values_seen(recorder) == ["nan", "2.0"]


def test_begidx_failing_test_stops_the_scan(monkeypatch):
    calls = []

    def isnan(value):
        calls.append(value)
        if len(calls) == 2:
            raise ZeroDivisionError("from isnan")
        return True

    monkeypatch.setattr(argcheck, "np", types.SimpleNamespace(isnan=isnan))
    with pytest.raises(ZeroDivisionError, match="from isnan") as info:
        check_begidx1(f64(1.0, 2.0, 3.0, 4.0))
    assert calls == [1.0, 2.0]
    assert entries(info.value) == [f"{MODULE}.check_begidx1"] * 2

    monkeypatch.setattr(argcheck, "np", object())
    with pytest.raises(AttributeError, match="isnan"):
        check_begidx1(f64(1.0))


def test_begidx_without_np(monkeypatch):
    monkeypatch.delattr(argcheck, "np")
    with pytest.raises(NameError) as info:
        check_begidx1(f64(NAN, 1.0))
    assert str(info.value) == "name 'np' is not defined"
    # No element, no test: the empty series needs no name.
    refused(ALL_NAN, check_begidx1, f64())


@pytest.mark.parametrize("function, series, expected", [
    # Shorter later series that are never read past their end.
    (check_begidx2, [[1.0, 2.0, 3.0], [1.0]], 0),
    (check_begidx2, [[NAN, NAN, NAN], [1.0]], ALL_NAN),
    (check_begidx3, [[NAN, 1.0], [NAN, NAN], [5.0]], ALL_NAN),
    # Reaching a position a later series does not hold.
    (check_begidx2, [[NAN, NAN, 1.0], [5.0]], OUT_OF_BOUNDS),
    (check_begidx2, [[NAN, 1.0], []], OUT_OF_BOUNDS),
    (check_begidx3, [[1.0, 2.0], [1.0, 2.0], []], OUT_OF_BOUNDS),
    (check_begidx4, [[NAN, 1.0, 2.0], [NAN, 1.0, 2.0], [1.0] * 3, [7.0]], OUT_OF_BOUNDS),
])
def test_begidx_shorter_later_series(function, series, expected):
    arrays = [np.array(values, dtype=np.float64) for values in series]
    if expected == OUT_OF_BOUNDS:
        with pytest.raises(IndexError) as info:
            function(*arrays)
        assert str(info.value) == OUT_OF_BOUNDS
        assert entries(info.value) == [f"{MODULE}.{function.__name__}"] * 2
    elif expected == ALL_NAN:
        refused(ALL_NAN, function, *arrays)
    else:
        assert function(*arrays) == expected


def test_begidx_bounds_error_at_the_position_read(monkeypatch):
    recorder = Recorder()
    monkeypatch.setattr(argcheck, "np", recorder)
    with pytest.raises(IndexError):
        check_begidx2(f64(NAN, 1.0, 2.0), f64(NAN, NAN))
    # a2[1] was read (NaN); at position 2 a1 was tested and a2 was out of reach.
    assert values_seen(recorder) == ["nan", "1.0", "nan", "2.0"]


# --- native entry points -------------------------------------------------------------

def native(name, restype, views):
    """The argcheck entry point `name`, taking `views` buffer views."""
    return native_entry(argcheck, name, restype, *[BufferView] * views)


@pytest.mark.parametrize("name, series, expected", [
    ("check_begidx1", [[NAN, NAN, 3.0]], 2),
    ("check_begidx1", [[3.0]], 0),
    ("check_begidx2", [[NAN, 1.0, 2.0], [5.0, NAN, 7.0]], 2),
    ("check_begidx3", [[1.0, 2.0], [NAN, 2.0], [1.0, 2.0]], 1),
    ("check_begidx4", [[NAN, 1.0]] * 4, 1),
])
def test_native_begidx(name, series, expected):
    arrays = [np.array(values) for values in series]
    entry = native(name, ctypes.c_int, len(arrays))
    for flag in (0, 1):
        assert entry(*[view_of(a) for a in arrays], flag) == expected


def test_native_begidx_failures():
    entry = native("check_begidx1", ctypes.c_int, 1)
    empty = f64()
    nans = f64(NAN, NAN)
    for series in (empty, nans):
        exc = refused(ALL_NAN, entry, view_of(series), 0)
        assert entries(exc) == [f"{MODULE}.check_begidx1"]
    entry = native("check_begidx2", ctypes.c_int, 2)
    longer, shorter = f64(NAN, 1.0), f64(1.0)
    with pytest.raises(IndexError, match=r"Out of bounds on buffer access \(axis 0\)"):
        entry(view_of(longer), view_of(shorter), 0)


@pytest.mark.parametrize("name, lengths, expected", [
    ("check_length2", [0, 0], 0), ("check_length2", [3, 4], LENGTHS_DIFFER),
    ("check_length3", [5, 5, 5], 5), ("check_length3", [5, 6, 5], LENGTHS_DIFFER),
    ("check_length4", [5, 5, 5, 5], 5), ("check_length4", [5, 5, 5, 4], LENGTHS_DIFFER),
])
def test_native_length(name, lengths, expected):
    arrays = [np.zeros(n) for n in lengths]
    entry = native(name, ctypes.py_object, len(arrays))
    if expected == LENGTHS_DIFFER:
        exc = refused(LENGTHS_DIFFER, entry, *[view_of(a) for a in arrays], 0)
        assert entries(exc) == [f"{MODULE}.{name}"]
    else:
        result = entry(*[view_of(a) for a in arrays], 0)
        assert type(result) is int and result == expected


def test_begin_index_beyond_32_bits_raises_overflow():
    """A series whose first value sits at 2**31 (NaN pages mapped many times over)."""
    if not hasattr(os, "memfd_create"):
        pytest.skip("needs memfd_create")
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mmap.restype = ctypes.c_void_p
    libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                          ctypes.c_int, ctypes.c_long]
    libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    chunk = 1 << 25
    length = 2**31 + 1
    count = (length * 8 + chunk - 1) // chunk
    map_fixed, map_noreserve = 0x10, 0x4000
    nans = np.full(chunk // 8, NAN)
    tail = nans.copy()
    tail[0] = 1.0
    descriptors = []
    for content in (nans, tail):
        fd = os.memfd_create("korvel-scan")
        descriptors.append(fd)
        os.write(fd, content.tobytes())
    base = libc.mmap(None, count * chunk, 0,
                     mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS | map_noreserve, -1, 0)
    if base in (None, ctypes.c_void_p(-1).value):
        pytest.skip("cannot reserve the address space")
    try:
        for k in range(count):
            fd = descriptors[1] if k == count - 1 else descriptors[0]
            at = libc.mmap(base + k * chunk, chunk, mmap.PROT_READ, mmap.MAP_SHARED | map_fixed,
                           fd, 0)
            assert at == base + k * chunk
        series = np.ctypeslib.as_array(ctypes.cast(base, ctypes.POINTER(ctypes.c_double)),
                                       shape=(length,))
        assert series[2**31] == 1.0 and math.isnan(series[2**31 - 1])
        with pytest.raises(OverflowError) as info:
            check_begidx1(series)
        assert entries(info.value) == [f"{MODULE}.check_begidx1"] * 2
        del series
    finally:
        libc.munmap(base, count * chunk)
        for fd in descriptors:
            os.close(fd)


# --- length checks ----------------------------------------------------------------------

@pytest.mark.parametrize("function, lengths, expected", [
    (check_length2, [0, 0], 0),
    (check_length2, [7, 7], 7),
    (check_length2, [3, 4], LENGTHS_DIFFER),
    (check_length2, [4, 3], LENGTHS_DIFFER),
    (check_length3, [5, 5, 5], 5),
    (check_length3, [5, 5, 6], LENGTHS_DIFFER),
    (check_length3, [5, 6, 5], LENGTHS_DIFFER),
    (check_length3, [5, 6, 6], LENGTHS_DIFFER),   # each is compared with a1
    (check_length4, [5, 5, 5, 5], 5),
    (check_length4, [5, 5, 5, 4], LENGTHS_DIFFER),
    (check_length4, [0, 1, 1, 1], LENGTHS_DIFFER),
])
def test_length_checks(function, lengths, expected):
    arrays = [np.full(n, NAN) for n in lengths]
    if expected == LENGTHS_DIFFER:
        exc = refused(LENGTHS_DIFFER, function, *arrays)
        name = f"{MODULE}.{function.__name__}"
        assert entries(exc) == [name, name]
    else:
        result = function(*arrays)
        assert type(result) is int and result == expected


@pytest.mark.parametrize("function, args, exc_type, message", [
    (check_length3, (np.zeros(5), np.zeros(6), None), TypeError, "Argument 'a3' must not be None"),
    (check_length2, (None, np.zeros(6)), TypeError, "Argument 'a1' must not be None"),
    (check_length3, (np.zeros(5), np.zeros(6), np.zeros(5, np.float32)), ValueError,
     "Buffer dtype mismatch, expected 'double' but got 'float'"),
    (check_length4, (np.zeros(1), np.zeros(2), np.zeros(1), read_only([1.0])), ValueError,
     "buffer source array is read-only"),
])
def test_length_checks_convert_every_argument_first(function, args, exc_type, message):
    with pytest.raises(exc_type) as info:
        function(*args)
    assert str(info.value) == message


def test_length_checks_accept_any_double_buffer():
    import array
    assert check_length2(array.array("d", [1.0, 2.0]), memoryview(np.zeros(2))) == 2


# --- make_double_array -------------------------------------------------------------------

@pytest.mark.parametrize("length, lookback, nan_count", [
    (5, 2, 2), (5, 9, 5), (5, 5, 5), (5, 0, 0), (5, -2, 3), (5, -5, 0), (5, -9, 0),
    (0, 3, 0), (0, 0, 0), (1, 1, 1), (2**20, 3, 3),
])
def test_make_double_array(length, lookback, nan_count):
    out = make_double_array(length, lookback)
    assert type(out) is np.ndarray and out.dtype == np.float64 and out.shape == (length,)
    assert out.flags.c_contiguous and out.flags.writeable and out.flags.owndata
    assert np.isnan(out[:nan_count]).all()


@pytest.mark.parametrize("length, lookback, nan_count", [
    (5, 2, 2), (5, 9, 5), (5, 0, 0), (5, -2, 3), (5, -5, 0), (5, -6, 0),
])
def test_make_double_array_writes_only_the_head(monkeypatch, length, lookback, nan_count):
    made = []

    def empty(shape, dtype):
        made.append((shape, dtype))
        return np.full(shape, 7.0, dtype=dtype)

    monkeypatch.setattr(argcheck, "np", NumpyProxy(empty=empty))
    out = make_double_array(length, lookback)
    assert made == [((length,), np.float64)]
    assert type(made[0][0]) is tuple
    expected = np.full(length, 7.0)
    expected[:nan_count] = NAN
    np.testing.assert_array_equal(out, expected)
    assert argcheck.np.looked_up == ["empty", "float64", "nan"]


def test_make_double_array_refusals_allocate_nothing(monkeypatch):
    proxy = NumpyProxy()
    monkeypatch.setattr(argcheck, "np", proxy)
    for length, lookback in [(5.0, 2), (5, 2.0), (True, 2), (5, None)]:
        with pytest.raises(TypeError, match="has incorrect type"):
            make_double_array(length, lookback)
    assert proxy.looked_up == []


def test_make_double_array_numpy_errors():
    with pytest.raises(ValueError, match="negative dimensions are not allowed") as info:
        make_double_array(-1, 0)
    assert entries(info.value) == [f"{MODULE}.make_double_array"]
    with pytest.raises(MemoryError):
        make_double_array(2**42, 0)


def test_make_double_array_without_slice_assignment(monkeypatch):
    class X:
        pass

    monkeypatch.setattr(argcheck, "np", NumpyProxy(empty=lambda shape, dtype: X()))
    with pytest.raises(TypeError) as info:
        make_double_array(5, 2)
    assert str(info.value) == "'X' object does not support slice assignment"
    assert entries(info.value) == [f"{MODULE}.make_double_array"]


def test_make_double_array_np_rebound_or_missing(monkeypatch):
    monkeypatch.setattr(argcheck, "np", types.SimpleNamespace(empty=np.empty))
    with pytest.raises(AttributeError, match="float64"):
        make_double_array(5, 2)
    monkeypatch.delattr(argcheck, "np")
    with pytest.raises(NameError, match="name 'np' is not defined"):
        make_double_array(5, 2)
