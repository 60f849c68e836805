"""hypwave: the lookback, the index-range function (from the interpreter and
through its capsule), the array-level TANH and the tanh attribute."""

import builtins
import ctypes
import math
import sys
import types

import numpy as np
import pytest

from korvel.outcomes import TA_outcomes
from korvel.ta_func import argcheck, hypwave
from korvel.ta_func.hypwave import TANH, hypwave_Lookback

from support import (SENTINEL_IDX, BufferView, Buffers, entries, native_entry, raises, read_only,
                     sentinel_doubles, sentinel_index, view_of)

MODULE = "korvel.ta_func.hypwave"
SUCCESS = int(TA_outcomes.TA_SUCCESS)
START = int(TA_outcomes.TA_OUT_OF_RANGE_START_INDEX)
END = int(TA_outcomes.TA_OUT_OF_RANGE_END_INDEX)
OUT_OF_BOUNDS = "Out of bounds on buffer access (axis 0)"
INPUT = np.array([0.5, -1.5, 2.0, -0.0, 3.25, -20.0])


def tangents(values):
    """math.tanh of every value: the platform library's, bit for bit."""
    return np.array([math.tanh(v) for v in values], dtype=np.float64)


def assert_same_bits(got, want):
    got = np.asarray(got, dtype=np.float64)
    want = np.asarray(want, dtype=np.float64)
    assert got.shape == want.shape
    nan = np.isnan(want)
    assert np.array_equal(np.isnan(got), nan)
    assert np.array_equal(got[~nan].view(np.int64), want[~nan].view(np.int64))


# --- hypwave_Lookback ------------------------------------------------------------


def test_lookback_is_zero():
    assert hypwave_Lookback() == 0
    assert type(hypwave_Lookback()) is int


def test_lookback_ignores_the_namespace(monkeypatch):
    monkeypatch.delattr(hypwave, "TA_outcomes")
    monkeypatch.delattr(hypwave, "np")
    assert hypwave_Lookback() == 0


# --- hypwave: indices and codes --------------------------------------------------


@pytest.mark.parametrize("startIdx, endIdx, code", [
    (-1, -5, START),   # both negative: the start index is reported
    (-1, 2, START),
    (-3, 10**9, START),
    (0, -1, END),
    (3, 2, END),
    (5, -2, END),
])
@pytest.mark.parametrize("inputs, sizes", [(INPUT, dict()), ([], dict(out_len=0, beg_len=0, nb_len=0))],
                         ids=["fitting buffers", "empty buffers"])
def test_bad_indices_answer_a_code_and_write_nothing(startIdx, endIdx, code, inputs, sizes):
    # The index checks come first: even empty buffers are not looked at.
    b = Buffers(inputs, **sizes)
    result = b.call(hypwave.hypwave, startIdx, endIdx)
    assert result == code and type(result) is int
    assert b.untouched()


@pytest.mark.parametrize("startIdx, endIdx", [(2, 2), (0, 5), (1, 4), (5, 5), (0, 0)])
def test_range_writes_tangents_and_counts(startIdx, endIdx):
    b = Buffers(INPUT, out_len=len(INPUT) + 2)
    count = endIdx - startIdx + 1
    result = b.call(hypwave.hypwave, startIdx, endIdx)
    assert result == SUCCESS and type(result) is int
    assert_same_bits(b.outReal[:count], tangents(INPUT[startIdx:endIdx + 1]))
    assert_same_bits(b.outReal[count:], sentinel_doubles(len(b.outReal) - count))
    assert b.outBegIdx[0] == startIdx
    assert b.outNBElement[0] == count
    assert_same_bits(b.inReal, INPUT)


@pytest.mark.parametrize("value, expected", [
    (math.nan, math.nan),
    (math.inf, 1.0),
    (-math.inf, -1.0),
    (0.0, 0.0),
    (-0.0, -0.0),
    (1e300, 1.0),
    (-1e300, -1.0),
    (25.0, 1.0),
    (5e-324, 5e-324),
    (0.5, math.tanh(0.5)),
])
def test_special_values(value, expected):
    b = Buffers([value])
    assert b.call(hypwave.hypwave, 0, 0) == SUCCESS
    assert_same_bits(b.outReal, [expected])
    assert_same_bits(TANH(np.array([1.0, value]))[1:], [expected])


def test_values_equal_math_tanh_bit_for_bit():
    rng = np.random.default_rng(4)
    x = np.concatenate([
        rng.normal(scale=3.0, size=4000),
        np.sign(rng.normal(size=2000)) * np.logspace(-320, 3, 2000),
        [-0.0, 0.0, np.nan, np.inf, -np.inf, 2.0**-1022, 19.06, 22.0],
    ])
    b = Buffers(x)
    assert b.call(hypwave.hypwave, 0, len(x) - 1) == SUCCESS
    assert_same_bits(b.outReal, tangents(x))
    assert b.outNBElement[0] == len(x)
    assert_same_bits(TANH(x), tangents(x))


def sequential(memory, startIdx, endIdx, in_offset, out_offset):
    """The reference loop: one element after the other, upward, on shared memory."""
    for k in range(endIdx - startIdx + 1):
        memory[out_offset + k] = math.tanh(memory[in_offset + startIdx + k])


@pytest.mark.parametrize("startIdx, endIdx, in_offset, out_offset", [
    (0, 5, 0, 0),   # output is the input buffer
    (1, 5, 0, 0),   # ... shifted down by one: the last element keeps its value
    (3, 5, 0, 0),
    (2, 5, 0, 1),   # output starts after inReal[0] but before inReal[startIdx]
    (0, 3, 2, 0),   # output starts before the input buffer
    (0, 4, 0, 1),   # output ahead of the inputs: each step reads what the last wrote
])
def test_overlapping_output(startIdx, endIdx, in_offset, out_offset):
    memory = np.array(INPUT)
    inReal, outReal = memory[in_offset:], memory[out_offset:]
    begin, count = np.zeros(1, np.intp), np.zeros(1, np.intp)
    assert hypwave.hypwave(startIdx, endIdx, inReal, begin, count, outReal) == SUCCESS
    expected = np.array(INPUT)
    sequential(expected, startIdx, endIdx, in_offset, out_offset)
    assert_same_bits(memory, expected)
    assert (begin[0], count[0]) == (startIdx, endIdx - startIdx + 1)


def test_one_array_as_both_index_buffers_holds_the_count():
    both = sentinel_index()
    out = np.empty(3)
    assert hypwave.hypwave(2, 4, INPUT, both, both, out) == SUCCESS
    assert both[0] == 3


def test_index_buffers_get_element_zero_only():
    b = Buffers(INPUT, beg_len=3, nb_len=2)
    assert b.call(hypwave.hypwave, 1, 3) == SUCCESS
    assert list(b.outBegIdx) == [1, SENTINEL_IDX, SENTINEL_IDX]
    assert list(b.outNBElement) == [3, SENTINEL_IDX]


# --- hypwave: buffers shorter than the range --------------------------------------


@pytest.mark.parametrize("startIdx, endIdx, inputs, sizes", [
    (1, 4, INPUT[:4], dict()),                # input ends before endIdx
    (1, 4, INPUT, dict(out_len=3)),           # output one short
    (1, 4, INPUT, dict(beg_len=0)),
    (1, 4, INPUT, dict(nb_len=0)),
    (0, 0, [], dict(out_len=0, beg_len=0, nb_len=0)),
    (0, sys.maxsize, INPUT, dict()),          # no overflow in the count
    (sys.maxsize, sys.maxsize, INPUT, dict()),
    (6, 6, INPUT, dict()),
])
def test_short_buffers_raise_and_write_nothing(startIdx, endIdx, inputs, sizes):
    b = Buffers(inputs, **sizes)
    exc = raises(IndexError, OUT_OF_BOUNDS, b.call, hypwave.hypwave, startIdx, endIdx)
    assert entries(exc) == [f"{MODULE}.hypwave"] * 2
    assert b.untouched()


def test_buffers_that_just_fit():
    b = Buffers(INPUT[:5], out_len=4)
    assert b.call(hypwave.hypwave, 1, 4) == SUCCESS
    assert_same_bits(b.outReal, tangents(INPUT[1:5]))


# --- hypwave: TA_outcomes read at each return -------------------------------------

CODES = types.SimpleNamespace(TA_SUCCESS=11, TA_OUT_OF_RANGE_START_INDEX=12, TA_OUT_OF_RANGE_END_INDEX=13)


@pytest.mark.parametrize("startIdx, endIdx, rebound, own", [(0, 2, 11, SUCCESS), (-1, 2, 12, START), (2, 1, 13, END)])
def test_codes_follow_the_namespace(monkeypatch, startIdx, endIdx, rebound, own):
    monkeypatch.setattr(hypwave, "TA_outcomes", CODES)
    assert Buffers(INPUT).call(hypwave.hypwave, startIdx, endIdx) == rebound
    # Rebinding the name where it came from changes nothing here.
    monkeypatch.undo()
    monkeypatch.setattr(sys.modules["korvel.outcomes"], "TA_outcomes", CODES)
    assert Buffers(INPUT).call(hypwave.hypwave, startIdx, endIdx) == own


def test_codes_from_builtins_when_the_module_has_none(monkeypatch):
    monkeypatch.delattr(hypwave, "TA_outcomes")
    monkeypatch.setattr(builtins, "TA_outcomes", CODES, raising=False)
    assert Buffers(INPUT).call(hypwave.hypwave, 0, 1) == 11


@pytest.mark.parametrize("member, code", [
    (7.9, 7),   # converted as a 32-bit parameter: truncated
    (True, 1),
    (-1, -1),   # -1 without an exception is an ordinary answer
])
def test_code_conversion(monkeypatch, member, code):
    monkeypatch.setattr(hypwave, "TA_outcomes", types.SimpleNamespace(TA_SUCCESS=member))
    result = Buffers(INPUT).call(hypwave.hypwave, 0, 1)
    assert result == code and type(result) is int


@pytest.mark.parametrize("codes, exc_type, message", [
    (None, NameError, "name 'TA_outcomes' is not defined"),
    (types.SimpleNamespace(), AttributeError, "'types.SimpleNamespace' object has no attribute 'TA_SUCCESS'"),
    (types.SimpleNamespace(TA_SUCCESS="0"), TypeError, "an integer is required"),
    (types.SimpleNamespace(TA_SUCCESS=2**31), OverflowError, "value too large to convert to int"),
])
def test_failing_code_after_the_outputs_are_written(monkeypatch, codes, exc_type, message):
    if codes is None:
        monkeypatch.delattr(hypwave, "TA_outcomes")
    else:
        monkeypatch.setattr(hypwave, "TA_outcomes", codes)
    b = Buffers(INPUT)
    exc = raises(exc_type, message, b.call, hypwave.hypwave, 1, 3)
    assert entries(exc) == [f"{MODULE}.hypwave"] * 2
    assert_same_bits(b.outReal[:3], tangents(INPUT[1:4]))
    assert (b.outBegIdx[0], b.outNBElement[0]) == (1, 3)


@pytest.mark.parametrize("startIdx, endIdx", [(-1, 3), (3, 1)])
def test_failing_code_of_bad_indices_writes_nothing(monkeypatch, startIdx, endIdx):
    monkeypatch.delattr(hypwave, "TA_outcomes")
    b = Buffers(INPUT)
    raises(NameError, "name 'TA_outcomes' is not defined", b.call, hypwave.hypwave, startIdx, endIdx)
    assert b.untouched()


# --- hypwave and hypwave_Lookback: arguments ----------------------------------------

A, B, C, D, E = INPUT, np.zeros(1, np.intp), np.zeros(1, np.intp), np.empty(6), np.empty(6)
ARGUMENT_ERRORS = [
    # (function, positional, keywords, type, message)
    (hypwave_Lookback, (1,), {}, TypeError, "hypwave_Lookback() takes no arguments (1 given)"),
    (hypwave_Lookback, (), {"x": 1}, TypeError, "hypwave_Lookback() takes no keyword arguments"),
    (hypwave_Lookback, (1,), {"x": 1}, TypeError, "hypwave_Lookback() takes no keyword arguments"),
    (hypwave.hypwave, (0, 1), {"inReal": A, "outBegIdx": B, "outNBElement": C}, TypeError,
     "hypwave() takes exactly 6 positional arguments (5 given)"),
    (hypwave.hypwave, (), {"startIdx": 0}, TypeError,
     "hypwave() takes exactly 6 positional arguments (1 given)"),
    (hypwave.hypwave, (0, 1, A, B, C, D, E), {"startIdx": 0}, TypeError,
     "hypwave() takes exactly 6 positional arguments (7 given)"),
    (hypwave.hypwave, (0, 1, A, B, C, D), {"startIdx": 0}, TypeError,
     "hypwave() got multiple values for keyword argument 'startIdx'"),
    (hypwave.hypwave, (0, 1, A, B, C), {"startIdx": 0}, TypeError,
     "hypwave() got multiple values for keyword argument 'startIdx'"),
    (hypwave.hypwave, (0, 1, A, B, C), {"start": 0}, TypeError,
     "hypwave() got an unexpected keyword argument 'start'"),
    (hypwave.hypwave, (0, 1.0, A, B, C, D), {}, TypeError,
     "'float' object cannot be interpreted as an integer"),
    (hypwave.hypwave, (0, 1, None, B, None, D), {}, TypeError, "Argument 'inReal' must not be None"),
    (hypwave.hypwave, (0, 1, A, B, C, None), {}, TypeError, "Argument 'outReal' must not be None"),
    # A conversion error wins over a None before it.
    (hypwave.hypwave, (0, 1, None, B, C, np.zeros(3, np.float32)), {}, ValueError,
     "Buffer dtype mismatch, expected 'double' but got 'float'"),
    (hypwave.hypwave, (0, 1, A, D, C, E), {}, ValueError,
     "Buffer dtype mismatch, expected 'Py_ssize_t' but got 'double'"),
    (hypwave.hypwave, (0, 1, A, B, C, np.empty((2, 3))), {}, ValueError,
     "Buffer has wrong number of dimensions (expected 1, got 2)"),
]


@pytest.mark.parametrize("function, args, kwargs, exc_type, message", ARGUMENT_ERRORS)
def test_argument_errors_write_nothing(function, args, kwargs, exc_type, message):
    before = [a.copy() for a in (B, C, D, E)]
    raises(exc_type, message, function, *args, **kwargs)
    for now, then in zip((B, C, D, E), before):
        assert np.array_equal(now, then, equal_nan=True)


def test_index_arguments_by_index_conversion():
    b = Buffers(INPUT)
    assert b.call(hypwave.hypwave, True, np.int64(3)) == SUCCESS
    assert (b.outBegIdx[0], b.outNBElement[0]) == (1, 3)
    b = Buffers(INPUT)
    assert hypwave.hypwave(endIdx=2, outReal=b.outReal, startIdx=0, inReal=b.inReal,
                           outNBElement=b.outNBElement, outBegIdx=b.outBegIdx) == SUCCESS
    assert (b.outBegIdx[0], b.outNBElement[0]) == (0, 3)


# --- hypwave through its capsule ---------------------------------------------------


def native(name, result, *params):
    return native_entry(hypwave, name, result, *params)


@pytest.fixture(scope="module")
def native_hypwave():
    return native("hypwave", ctypes.c_int, ctypes.c_ssize_t, ctypes.c_ssize_t,
                  BufferView, BufferView, BufferView, BufferView)


def test_capsules_call_the_native_entries(native_hypwave):
    assert native("hypwave_Lookback", ctypes.c_ssize_t)(0) == 0
    b = Buffers(INPUT)
    views = [view_of(a) for a in b.arrays()]
    assert native_hypwave(1, 4, *views, 0) == SUCCESS
    assert_same_bits(b.outReal[:4], tangents(INPUT[1:5]))
    assert (b.outBegIdx[0], b.outNBElement[0]) == (1, 4)

    b = Buffers(INPUT)
    assert native_hypwave(-1, 4, *[view_of(a) for a in b.arrays()], 0) == START
    assert native_hypwave(4, 1, *[view_of(a) for a in b.arrays()], 0) == END
    assert b.untouched()


def test_capsule_refuses_short_and_missing_views(native_hypwave):
    b = Buffers(INPUT, out_len=3)
    with pytest.raises(IndexError, match=r"^Out of bounds on buffer access \(axis 0\)$"):
        native_hypwave(1, 4, *[view_of(a) for a in b.arrays()], 0)
    assert b.untouched()
    inReal, outBegIdx, outNBElement, outReal = [view_of(a) for a in b.arrays()]
    with pytest.raises(IndexError):
        native_hypwave(0, 0, inReal, view_of(None), outNBElement, outReal, 0)
    with pytest.raises(IndexError):
        native_hypwave(0, 0, view_of(None), outBegIdx, outNBElement, outReal, 0)
    assert b.untouched()


# --- TANH: results ---------------------------------------------------------------------

NAN = math.nan


@pytest.mark.parametrize("real, expected", [
    ([1.0, 2.0], [math.tanh(1.0), math.tanh(2.0)]),
    ((0.25,), [math.tanh(0.25)]),
    ([NAN, NAN, 0.5, NAN, 1.0], [NAN, NAN, math.tanh(0.5), NAN, math.tanh(1.0)]),
    ([math.inf, -math.inf, -0.0, 0.0, 1e300], [1.0, -1.0, -0.0, 0.0, 1.0]),
    (np.array([NAN, -3.0]), [NAN, math.tanh(-3.0)]),
    (np.arange(12.0)[::3], tangents([0.0, 3.0, 6.0, 9.0])),   # strided: copied contiguous
])
def test_tanh_values(real, expected):
    kept = np.array(real, dtype=np.float64, copy=True)
    result = TANH(real)
    assert type(result) is np.ndarray and result.dtype == np.float64
    assert_same_bits(result, expected)
    assert result is not real
    assert_same_bits(np.asarray(real, dtype=np.float64), kept)


def test_tanh_returns_a_new_array_for_a_validated_input():
    x = np.array(INPUT)
    result = TANH(real=x)
    assert result is not x and not np.shares_memory(result, x)
    assert_same_bits(x, INPUT)


ARRAY = "korvel.ta_func.argcheck.check_array"
BEGIN = "korvel.ta_func.argcheck.check_begidx1"


@pytest.mark.parametrize("make, exc_type, message, raised_in", [
    (lambda: np.arange(3), Exception, "input array type is not double", [ARRAY]),
    (lambda: np.ones((2, 2)), Exception, "input array has wrong dimensions", [ARRAY]),
    (lambda: ["abc"], ValueError, "could not convert string to float: 'abc'", [ARRAY]),
    (lambda: np.array([]), Exception, "inputs are all NaN", [BEGIN, BEGIN]),
    (lambda: [NAN, NAN, NAN], Exception, "inputs are all NaN", [BEGIN, BEGIN]),
    # Refused by check_begidx1's writable request, before TANH takes any view.
    (lambda: read_only([1.0, 2.0]), ValueError, "buffer source array is read-only", [BEGIN]),
])
def test_tanh_refusals(make, exc_type, message, raised_in):
    exc = raises(exc_type, message, TANH, make())
    assert entries(exc) == [f"{MODULE}.TANH"] + raised_in


@pytest.mark.parametrize("args, kwargs, message", [
    ((), {}, "TANH() takes exactly 1 positional argument (0 given)"),
    ((INPUT, INPUT), {}, "TANH() takes exactly 1 positional argument (2 given)"),
    ((), {"x": INPUT}, "TANH() got an unexpected keyword argument 'x'"),
])
def test_tanh_binding_errors(args, kwargs, message):
    exc = raises(TypeError, message, TANH, *args, **kwargs)
    assert entries(exc) == [f"{MODULE}.TANH"]


# --- TANH: its road through the namespace -------------------------------------------


class Road:
    """Records TANH's uses of check_array, np and check_begidx1, in order, and
    lets a test make any of them misbehave."""

    def __init__(self, monkeypatch):
        self.log = []
        self.missing = set()
        self.replace = {}
        self.check_array = argcheck.check_array
        self.check_begidx1 = argcheck.check_begidx1
        road = self

        class Numpy:
            def __getattr__(self, name):
                road.log.append(f"np.{name}")
                if name in road.missing:
                    raise AttributeError(f"no {name} here")
                value = road.replace.get(name, getattr(np, name))
                if name in ("full_like", "zeros"):
                    return road.logged(f"{name}()", value)
                return value

        monkeypatch.setattr(hypwave, "np", Numpy())
        monkeypatch.setattr(hypwave, "check_array", self.logged("check_array()", lambda r: self.check_array(r)))
        monkeypatch.setattr(hypwave, "check_begidx1",
                            self.logged("check_begidx1()", lambda r: self.check_begidx1(r)))

    def logged(self, event, function):
        def call(*args, **kwargs):
            self.log.append(event)
            return function(*args, **kwargs)
        return call


class ShapeLogged(np.ndarray):
    log = None

    @property
    def shape(self):
        ShapeLogged.log.append("real.shape")
        return super().shape


ROAD = ["check_array()", "np.full_like", "np.nan", "full_like()", "real.shape", "check_begidx1()",
        "np.zeros", "np.intp", "zeros()", "np.zeros", "np.intp", "zeros()"]


def test_tanh_road_in_order(monkeypatch):
    road = Road(monkeypatch)
    monkeypatch.setattr(ShapeLogged, "log", road.log)
    road.check_array = lambda r: argcheck.check_array(r).view(ShapeLogged)
    result = TANH([NAN, 0.5, 2.0])
    assert road.log == ROAD
    assert_same_bits(result, [NAN, math.tanh(0.5), math.tanh(2.0)])


def refuse(*args):
    raise Exception("refused")


@pytest.mark.parametrize("setup, exc_type, message, last", [
    (lambda r: setattr(r, "check_array", refuse), Exception, "refused", "check_array()"),
    (lambda r: r.missing.add("full_like"), AttributeError, "no full_like here", "np.full_like"),
    (lambda r: r.missing.add("nan"), AttributeError, "no nan here", "np.nan"),
    (lambda r: setattr(r, "check_array", lambda real: [1.0, 2.0]), AttributeError,
     "'list' object has no attribute 'shape'", "full_like()"),
    (lambda r: setattr(r, "check_begidx1", refuse), Exception, "refused", "check_begidx1()"),
    (lambda r: setattr(r, "check_begidx1", lambda real: 1.5), TypeError,
     "'float' object cannot be interpreted as an integer", "check_begidx1()"),
    (lambda r: setattr(r, "check_begidx1", lambda real: 2**63), OverflowError,
     "Python int too large to convert to C ssize_t", "check_begidx1()"),
    (lambda r: r.missing.add("zeros"), AttributeError, "no zeros here", "np.zeros"),
    (lambda r: r.missing.add("intp"), AttributeError, "no intp here", "np.intp"),
    (lambda r: r.replace.update(zeros=lambda n, dtype: np.zeros(n)), ValueError,
     "Buffer dtype mismatch, expected 'Py_ssize_t' but got 'double'", "zeros()"),
])
def test_tanh_road_stops_at_the_failing_step(monkeypatch, setup, exc_type, message, last):
    road = Road(monkeypatch)
    setup(road)
    exc = raises(exc_type, message, TANH, [1.0, 2.0, 3.0])
    assert entries(exc)[0] == f"{MODULE}.TANH"
    steps = [step for step in ROAD if step != "real.shape"]  # plain arrays log no shape
    assert road.log == steps[:steps.index(last) + 1]


def test_tanh_without_np(monkeypatch):
    monkeypatch.delattr(hypwave, "np")
    raises(NameError, "name 'np' is not defined", TANH, [1.0])


def test_tanh_calls_hypwave_natively(monkeypatch):
    monkeypatch.setattr(hypwave, "hypwave", refuse)
    monkeypatch.setattr(hypwave, "hypwave_Lookback", lambda: 5)
    assert_same_bits(TANH(INPUT), tangents(INPUT))


def test_tanh_follows_a_rebound_check_array(monkeypatch):
    monkeypatch.setattr(hypwave, "check_array", lambda real: np.array(real, dtype=np.float64) * 2.0)
    assert_same_bits(TANH([0.25, 1.0]), tangents([0.5, 2.0]))
    # Rebinding it in argcheck itself changes nothing here.
    monkeypatch.undo()
    monkeypatch.setattr(argcheck, "check_array", refuse)
    assert_same_bits(TANH([0.25]), tangents([0.25]))


@pytest.mark.parametrize("begin, length", [
    (2, 6), (2, 3), (2, 2), (2, 1),   # the first two are NaN; two or fewer inputs: all NaN
    (6, 6), (10**6, 6), (sys.maxsize, 6),
    (-2**63, 6),                      # wraps in pointer-sized arithmetic: end index below 0
])
def test_tanh_with_a_rebound_begin_index(monkeypatch, begin, length):
    monkeypatch.setattr(hypwave, "check_begidx1", lambda real: begin)
    x = INPUT[:length]
    skipped = min(begin, length) if begin >= 0 else length
    assert_same_bits(TANH(x), np.concatenate([np.full(skipped, NAN), tangents(x[skipped:])]))


@pytest.mark.parametrize("begin, length", [(-1, 6), (-6, 6), (-100, 6), (-1, 1), (-1, 0)])
def test_tanh_refuses_a_negative_begin_index(monkeypatch, begin, length):
    # The slices then hold fewer elements than the end index needs: the
    # bounds error instead of reading or writing past them.
    monkeypatch.setattr(hypwave, "check_begidx1", lambda real: begin)
    exc = raises(IndexError, OUT_OF_BOUNDS, TANH, np.array(INPUT[:length]))
    assert entries(exc) == [f"{MODULE}.TANH", f"{MODULE}.hypwave"]


def test_tanh_reports_a_failing_code_lookup(monkeypatch):
    monkeypatch.delattr(hypwave, "TA_outcomes")
    exc = raises(NameError, "name 'TA_outcomes' is not defined", TANH, INPUT)
    assert entries(exc) == [f"{MODULE}.TANH", f"{MODULE}.hypwave"]


def test_tanh_drops_the_code(monkeypatch):
    monkeypatch.setattr(hypwave, "TA_outcomes", types.SimpleNamespace(TA_SUCCESS=99))
    assert_same_bits(TANH(INPUT), tangents(INPUT))


# --- the tanh attribute ------------------------------------------------------------------


def test_tanh_attribute_wraps_the_maths_library():
    wrap = hypwave.tanh
    assert math.copysign(1.0, wrap(0.0)) == 1.0 and wrap(0.0) == 0.0
    assert math.copysign(1.0, wrap(-0.0)) == -1.0
    for x in (0.5, -3.0, 1e-300, 40.0):
        assert_same_bits([wrap(x)], [math.tanh(x)])
    assert wrap(x=1) == math.tanh(1.0)
    assert math.isnan(wrap(math.nan))
    with pytest.raises(TypeError):
        wrap("a")
    raises(TypeError, "wrap() takes exactly 1 positional argument (0 given)", wrap)
