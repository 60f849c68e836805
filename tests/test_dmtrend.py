import ctypes
import math
import re
import struct
import traceback
from fractions import Fraction
from types import SimpleNamespace

import numpy as np
import pytest

from korvel.outcomes import TA_outcomes
from korvel.ta_func import corevals, dmtrend
from korvel.ta_func.corevals import TA_FuncUnstId, TA_INTEGER_DEFAULT

from dmtrend_reference import (AXIS0, CLOSE, HIGH, LOW, Globals, Whole, bars,
                               reference_dmtrend, run, run_both, true_range)
from support import SENTINEL, SENTINEL_IDX, BufferView, Buffers, native_entry, sentinel_index, view_of

nan, inf = math.nan, math.inf
SUCCESS = int(TA_outcomes.TA_SUCCESS)
BAD_PARAM = int(TA_outcomes.TA_BAD_PARAM)
START_RANGE = int(TA_outcomes.TA_OUT_OF_RANGE_START_INDEX)
END_RANGE = int(TA_outcomes.TA_OUT_OF_RANGE_END_INDEX)
AXIS0_PATTERN = re.escape(AXIS0)


@pytest.fixture
def unstable():
    """Sets the ADX unstable period; the stored value is put back afterwards."""
    key = TA_FuncUnstId.TA_FUNC_UNST_ADX
    saved = corevals.TA_GLOBALS_UNSTABLE_PERIOD(key)
    yield lambda period: corevals.TA_SetUnstablePeriod(key, period)
    corevals.TA_SetUnstablePeriod(key, saved)


@pytest.fixture
def no_checks(monkeypatch):
    monkeypatch.setattr(dmtrend, "TA_FUNC_NO_RANGE_CHECK", True)


class StandIn:
    """Stands for a name of dmtrend's namespace and keeps what is asked of it:
    the argument of each call, answered by `answer`, and the number of reads
    of its truth value, answered by `truth`."""

    def __init__(self, answer, truth):
        self.answer, self.truth = answer, truth
        self.calls = []
        self.reads = 0

    def __call__(self, argument):
        self.calls.append(argument)
        return self.answer(argument)

    def __bool__(self):
        self.reads += 1
        return self.truth


@pytest.fixture
def stand_in(monkeypatch):
    """Switches a StandIn in for a name of dmtrend's namespace until the test
    ends; unless told otherwise it answers calls as the name it replaces."""
    def switch(name, answer=None, truth=False):
        replacement = StandIn(getattr(dmtrend, name) if answer is None else answer, truth)
        monkeypatch.setattr(dmtrend, name, replacement)
        return replacement
    return switch


# --- TRUE_RANGE and round_pos ------------------------------------------------------

@pytest.mark.parametrize("th, tl, yc, expected", [
    (10, 8, 9, 2.0), (10, 8, 5, 5.0), (10, 8, 13, 5.0), (10, 8, 11, 3.0),
    (1, 3, 2, 1.0), (1, 3, nan, -2.0), (10, 8, nan, 2.0),
    (nan, 8, 9, nan), (10, nan, 9, nan), (nan, 8, nan, nan),
    (10, 8, inf, inf), (inf, inf, 9, nan), (-0.0, 0.0, 0.0, -0.0),
])
def test_true_range(th, tl, yc, expected):
    result = dmtrend.TRUE_RANGE(th, tl, yc)
    assert type(result) is float
    assert result == expected or (math.isnan(result) and math.isnan(expected))
    # Bit for bit what the same steps give in the interpreter, signs of zeros and NaNs included.
    assert struct.pack("d", result) == struct.pack("d", true_range(float(th), float(tl), float(yc)))


def test_true_range_arguments():
    assert dmtrend.TRUE_RANGE(th=10, tl=8, yc=9) == 2.0
    with pytest.raises(TypeError, match=r"TRUE_RANGE\(\) takes exactly 3 positional arguments \(2 given\)"):
        dmtrend.TRUE_RANGE(10, 8)
    with pytest.raises(TypeError) as caught:
        dmtrend.TRUE_RANGE(10, 8, "9")
    assert "korvel.ta_func.dmtrend.TRUE_RANGE" in "".join(traceback.format_tb(caught.tb))


@pytest.mark.parametrize("x, expected", [
    (2.5, 2.5), (-0.5, -0.5), (7, 7.0), (True, 1.0), (-0.0, -0.0), (inf, inf),
    (Fraction(1, 4), 0.25), (np.float32(0.5), 0.5), (nan, nan),
])
def test_round_pos(x, expected):
    result = dmtrend.round_pos(x)
    assert type(result) is float
    assert result == expected or (math.isnan(result) and math.isnan(expected))
    assert math.copysign(1, result) == math.copysign(1, expected)


@pytest.mark.parametrize("x, error", [("7", TypeError), (None, TypeError), (10**400, OverflowError)])
def test_round_pos_refuses(x, error):
    with pytest.raises(error) as caught:
        dmtrend.round_pos(x)
    assert "korvel.ta_func.dmtrend.round_pos" in "".join(traceback.format_tb(caught.tb))
    with pytest.raises(TypeError, match=r"round_pos\(\) takes exactly 1 positional argument \(0 given\)"):
        dmtrend.round_pos()


# --- dmtrend_Lookback ------------------------------------------------------------------

@pytest.mark.parametrize("period, expected", [
    (2, 3), (14, 27), (100000, 199999), (1, -1), (0, -1), (-5, -1), (100001, -1),
    (2**31 - 1, -1), (14.9, 27), (True, -1), (TA_INTEGER_DEFAULT, 27),
])
def test_lookback_with_checks(period, expected):
    assert dmtrend.dmtrend_Lookback(period) == expected


@pytest.mark.parametrize("period, expected", [
    (1, 1), (0, -1), (-5, -11), (2**30, -2**31 - 1), (2**31 - 1, -3),
    (TA_INTEGER_DEFAULT, -1),   # the marker is not replaced: -2**32 wraps to 0
])
def test_lookback_without_checks(no_checks, period, expected):
    assert dmtrend.dmtrend_Lookback(period) == expected


def test_lookback_unstable_period_and_names(unstable, monkeypatch):
    unstable(5)
    assert dmtrend.dmtrend_Lookback(14) == 32
    assert dmtrend.dmtrend_Lookback(1) == -1
    # The marker is the module's own binding, compared by the interpreter.
    monkeypatch.setattr(dmtrend, "TA_INTEGER_DEFAULT", 7)
    assert dmtrend.dmtrend_Lookback(7) == 32
    assert dmtrend.dmtrend_Lookback(TA_INTEGER_DEFAULT) == -1
    monkeypatch.setattr(corevals, "TA_INTEGER_DEFAULT", 9)
    assert dmtrend.dmtrend_Lookback(9) == 9 * 2 + 5 - 1


def test_lookback_failures(monkeypatch):
    with pytest.raises(OverflowError):
        dmtrend.dmtrend_Lookback(2**31)
    monkeypatch.setattr(dmtrend, "TA_GLOBALS_UNSTABLE_PERIOD", lambda key: 0.0)
    with pytest.raises(TypeError, match="'float' object cannot be interpreted as an integer") as caught:
        dmtrend.dmtrend_Lookback(14)
    entries = [frame.name for frame in traceback.extract_tb(caught.tb)]
    assert entries.count("korvel.ta_func.dmtrend.dmtrend_Lookback") == 2   # the entry point's and the function's
    monkeypatch.setattr(dmtrend, "TA_GLOBALS_UNSTABLE_PERIOD", lambda key: 10**30)
    with pytest.raises(OverflowError):
        dmtrend.dmtrend_Lookback(14)
    monkeypatch.delattr(dmtrend, "TA_FuncUnstId")
    with pytest.raises(NameError, match="name 'TA_FuncUnstId' is not defined"):
        dmtrend.dmtrend_Lookback(14)


def test_lookback_reads_the_switch_at_each_call(monkeypatch, stand_in):
    switch = stand_in("TA_FUNC_NO_RANGE_CHECK", truth=True)
    assert dmtrend.dmtrend_Lookback(1) == 1
    assert dmtrend.dmtrend_Lookback(0) == -1
    assert switch.reads == 2
    monkeypatch.delattr(dmtrend, "TA_INTEGER_DEFAULT")   # not read while checks are off
    assert dmtrend.dmtrend_Lookback(14) == 27


# --- dmtrend on the example bars ---------------------------------------------------------

EXAMPLES = [
    # start, end, period, unstable, checks off, begin, values
    (0, 5, 2, 0, False, 3, [57.14285714285714, 61.180124223602476, 70.33365185539098]),
    (4, 5, 2, 0, False, 4, [48.48484848484848, 63.71610845295055]),
    (0, 5, 2, 1, False, 4, [61.180124223602476, 70.33365185539098]),
    (0, 5, 1, 0, True, 1, [100.0] * 5),
    (-3, 5, 2, 0, True, 3, [57.14285714285714, 61.180124223602476, 70.33365185539098]),
    (5, 5, 2, 0, False, 5, [68.88888888888889]),   # the warm-up starts at bar 2
]


@pytest.mark.parametrize("start, end, period, u, off, begin, values", EXAMPLES)
def test_example_bars(unstable, monkeypatch, start, end, period, u, off, begin, values):
    unstable(u)
    monkeypatch.setattr(dmtrend, "TA_FUNC_NO_RANGE_CHECK", off)
    code, beg, nb, out = run(start, end, period)
    assert (code, beg, nb) == (SUCCESS, begin, len(values))
    assert type(code) is int
    assert out[:nb].tolist() == values
    assert (out[nb:] == SENTINEL).all()
    assert run_both(start, end, HIGH, LOW, CLOSE, period)[0][1:] == (beg, nb, out.tobytes())


@pytest.mark.parametrize("end, high, low, close", [
    (2, HIGH, LOW, CLOSE),   # too few bars for a value
    (0, [], [], []),         # nothing at all
])
def test_empty_range_reads_nothing(end, high, low, close):
    code, beg, nb, out = run(0, end, 2, high, low, close)
    assert (code, beg, nb) == (SUCCESS, 0, 0)
    assert (out == SENTINEL).all()


def test_flat_series_never_divides(stand_in):
    zero_tests = stand_in("TA_IS_ZERO").calls
    flat = [5.0] * 40
    code, beg, nb, out = run(0, 39, 14, flat, flat, flat, out_len=40)
    assert (code, beg, nb) == (SUCCESS, 27, 13)
    assert out[:13].tolist() == [0.0] * 13
    # One zero test of the smoothed range per bar after the first phase.
    assert zero_tests == [0.0] * (14 + 12)
    assert all(type(x) is float for x in zero_tests)


def test_period_zero_is_the_default():
    high, low, close = bars(60)
    assert run_both(0, 59, high, low, close, 0) == run_both(0, 59, high, low, close, 14)
    code, beg, nb, out = run(0, 59, 0, high, low, close, out_len=60)
    assert (code, beg, nb) == (SUCCESS, 27, 33)


@pytest.mark.parametrize("start, end, period, answer", [
    (0, 5, 1, BAD_PARAM), (0, 5, 100001, BAD_PARAM), (0, 5, -3, BAD_PARAM),
    (-1, -5, 2, START_RANGE), (3, 2, 2, END_RANGE), (0, -1, 2, END_RANGE),
    (0, 5, 100000, SUCCESS),
])
def test_parameter_checks(stand_in, start, end, period, answer):
    asked = stand_in("TA_GLOBALS_UNSTABLE_PERIOD", answer=lambda key: 0).calls
    code, beg, nb, out = run(start, end, period)
    assert code == answer
    if answer == SUCCESS:   # 100000 passes, and leaves no bar
        assert (beg, nb) == (0, 0) and asked == [TA_FuncUnstId.TA_FUNC_UNST_ADX]
    else:
        assert (beg, nb) == (SENTINEL_IDX, SENTINEL_IDX) and asked == []
    assert (out == SENTINEL).all()


def test_bounds_errors_keep_what_was_written():
    # outReal one short: the last value does not fit.
    native, reference = run_both(0, 5, HIGH, LOW, CLOSE, 2, out_len=2)
    assert native == reference
    error, beg, nb, out = native
    assert error == (IndexError, AXIS0)
    assert (beg, nb) == (3, SENTINEL_IDX)
    assert np.frombuffer(out).tolist() == [57.14285714285714, 61.180124223602476]
    # inClose one short: raised when the last bar's close is read.
    native, reference = run_both(0, 5, HIGH, LOW, CLOSE[:5], 2)
    assert native == reference
    error, beg, nb, out = native
    assert error == (IndexError, AXIS0)
    assert (beg, nb) == (3, SENTINEL_IDX)
    assert np.frombuffer(out).tolist() == [57.14285714285714, 61.180124223602476] + [SENTINEL] * 4


@pytest.mark.parametrize("short", ["high", "low", "close", "out"])
def test_bounds_errors_match_reference(short):
    high, low, close = bars(80)
    series = {"high": high, "low": low, "close": close}
    if short != "out":
        series[short] = series[short][:60]
    native, reference = run_both(10, 79, series["high"], series["low"], series["close"], 5,
                                 out_len=40 if short == "out" else 70)
    assert native == reference
    assert native[0] == (IndexError, AXIS0)


@pytest.mark.parametrize("empty", [pytest.param(dict(beg_len=0), id="outBegIdx"),
                                   pytest.param(dict(nb_len=0), id="outNBElement")])
@pytest.mark.parametrize("end", [2, 5])
def test_index_buffers_without_elements(empty, end):
    b = Buffers(HIGH, LOW, CLOSE, **empty)
    with pytest.raises(IndexError, match=AXIS0_PATTERN) as caught:
        b.call(dmtrend.dmtrend, 0, end, 2)
    entries = [frame.name for frame in traceback.extract_tb(caught.tb)]
    assert entries.count("korvel.ta_func.dmtrend.dmtrend") == 2
    if "nb_len" in empty and end == 5:
        assert int(b.outBegIdx[0]) == 3 and b.outReal[:3].tolist() == EXAMPLES[0][-1]


def test_unchecked_period_zero_fails_at_the_seed(no_checks):
    native, reference = run_both(0, 5, HIGH, LOW, CLOSE, 0)
    assert native == reference
    assert native[:2] == ((ZeroDivisionError, "float division by zero"), 0)


@pytest.mark.parametrize("period", [-2, -1, 2**30, -2**31, 2**31 - 1])
def test_unchecked_odd_periods(no_checks, period):
    native, reference = run_both(0, 5, HIGH, LOW, CLOSE, period)
    assert native == reference
    if period == -2:   # no warm-up: the seed is a negative zero, written at bar 0
        assert native[:3] == (("answer", SUCCESS), 0, 1)
        assert math.copysign(1, np.frombuffer(native[3])[0]) == -1.0
    if period >= 2**30:
        assert native[0] == (IndexError, AXIS0)


def test_nan_bars_match_reference():
    high, low, close = bars(120)
    high[40], low[70], close[90] = nan, nan, nan
    for start, p in [(0, 5), (45, 3), (95, 4), (0, 14)]:
        native, reference = run_both(start, 119, high, low, close, p)
        assert native == reference
    close_only = bars(60)
    close_only[2][30] = nan
    native, reference = run_both(0, 59, *close_only, 5)
    assert native == reference and not np.isnan(np.frombuffer(native[3])[:native[2]]).any()


@pytest.mark.parametrize("start", [0, 17, 50, 299])
@pytest.mark.parametrize("p, u", [(2, 0), (5, 3), (14, 0), (14, 2), (100, 0)])
def test_random_bars_match_reference(unstable, start, p, u):
    unstable(u)
    native, reference = run_both(start, 299, *bars(300), p)
    assert native == reference
    assert native[0] == ("answer", SUCCESS)


# --- round_pos, TA_IS_ZERO and the other names, rebound ---------------------------------

def test_one_decimal_rounding_changes_every_value(monkeypatch):
    monkeypatch.setattr(dmtrend, "round_pos", lambda x: round(x, 1))
    code, beg, nb, out = run(0, 5, 2)
    assert (code, beg, nb) == (SUCCESS, 3, 3)
    assert out[:3].tolist() == [57.1, 61.1, 70.2]
    monkeypatch.setattr(dmtrend, "TRUE_RANGE", lambda *a: 0.0)   # not looked up
    assert run(0, 5, 2)[3][:3].tolist() == [57.1, 61.1, 70.2]


def test_round_pos_missing(monkeypatch):
    monkeypatch.delattr(dmtrend, "round_pos")
    native, reference = run_both(0, 5, HIGH, LOW, CLOSE, 2)
    assert native == reference
    assert native[:2] == ((NameError, "name 'round_pos' is not defined"), 3)


def test_round_pos_errors_propagate(monkeypatch):
    def failing(x):
        raise ArithmeticError("refused")

    monkeypatch.setattr(dmtrend, "round_pos", failing)
    assert run_both(0, 5, HIGH, LOW, CLOSE, 2)[0][0] == (ArithmeticError, "refused")
    monkeypatch.setattr(dmtrend, "round_pos", lambda x: "text")
    native, reference = run_both(0, 5, HIGH, LOW, CLOSE, 2)
    assert native == reference and native[0][0] is TypeError


def test_zero_test_calls(monkeypatch, stand_in):
    calls = stand_in("TA_IS_ZERO").calls
    code, beg, nb, out = run(0, 5, 2)
    assert code == SUCCESS
    # Two tests per bar from the second phase on: the smoothed range, then the sum of indicators.
    assert len(calls) == 8 and all(type(x) is float and x >= 1.5 for x in calls)
    native_calls, calls[:] = list(calls), []
    b = Buffers(HIGH, LOW, CLOSE)
    reference_dmtrend(Globals(dmtrend), 0, 5, *b.inputs, 2, *b.outputs())
    assert calls == native_calls
    # A zero test keeping some of its arguments: each kept float keeps its value.
    kept, seen = [], []

    def keep_some(x):
        seen.append(float(x))
        if len(seen) % 3 == 0:
            kept.append(x)
        return corevals.TA_IS_ZERO(x)

    monkeypatch.setattr(dmtrend, "TA_IS_ZERO", keep_some)
    run(0, 5, 2)
    assert seen == native_calls and kept == native_calls[2::3]
    # Indicator sums reach the test as the objects a rebound round_pos made.
    calls = stand_in("TA_IS_ZERO", answer=corevals.TA_IS_ZERO).calls
    monkeypatch.setattr(dmtrend, "round_pos", Fraction)
    run(0, 5, 2)
    assert [type(x) for x in calls] == [float, Fraction] * 4


@pytest.mark.parametrize("answer, values", [
    (True, [0.0, 0.0, 0.0]),            # nothing divides: the seed 0.0 stays
    (np.True_, [0.0, 0.0, 0.0]),
])
def test_zero_test_answers(monkeypatch, answer, values):
    monkeypatch.setattr(dmtrend, "TA_IS_ZERO", lambda x: answer)
    assert run(0, 5, 2)[3][:3].tolist() == values


def test_zero_test_failures(monkeypatch):
    class Opaque:
        def __bool__(self):
            raise ValueError("no truth")

    monkeypatch.setattr(dmtrend, "TA_IS_ZERO", lambda x: Opaque())
    assert run_both(0, 5, HIGH, LOW, CLOSE, 2)[0][0] == (ValueError, "no truth")
    monkeypatch.delattr(dmtrend, "TA_IS_ZERO")
    assert run_both(0, 5, HIGH, LOW, CLOSE, 2)[0][0] == (NameError, "name 'TA_IS_ZERO' is not defined")


def test_outside_names_are_the_modules_own(monkeypatch):
    monkeypatch.setattr(corevals, "TA_IS_ZERO", None)
    monkeypatch.setattr(corevals, "TA_GLOBALS_UNSTABLE_PERIOD", None)
    assert run(0, 5, 2)[3][:3].tolist() == EXAMPLES[0][-1]
    monkeypatch.setattr(dmtrend, "TA_outcomes", SimpleNamespace(TA_SUCCESS=7, TA_BAD_PARAM=8))
    assert run(0, 5, 2)[0] == 7
    assert run(0, 5, 1)[0] == 8
    with pytest.raises(AttributeError):
        run(-1, 5, 2)


def test_unstable_period_asked_twice(stand_in):
    answers = iter([0, 1])
    asked = stand_in("TA_GLOBALS_UNSTABLE_PERIOD", answer=lambda key: next(answers)).calls
    code, beg, nb, out = run(0, 5, 2)
    assert asked == [TA_FuncUnstId.TA_FUNC_UNST_ADX] * 2
    # The second answer adds a bar to the third phase: values move one bar on.
    assert (code, beg, nb) == (SUCCESS, 3, 2)
    assert out[:2].tolist() == [61.180124223602476, 70.33365185539098]


@pytest.mark.parametrize("answer", [np.int64(1), Whole(1), True, 0.0, 1.5, Fraction(1, 2), -1, -10**30, 10**30])
def test_unstable_period_answers(monkeypatch, answer):
    monkeypatch.setattr(dmtrend, "TA_GLOBALS_UNSTABLE_PERIOD", lambda key: answer)
    native, reference = run_both(0, 59, *bars(60), 3)
    assert native == reference


def test_switch_read_once_per_call(stand_in):
    switch = stand_in("TA_FUNC_NO_RANGE_CHECK", truth=False)
    run(0, 5, 2)
    run(-1, 5, 2)
    assert switch.reads == 2


def test_interpreter_entry_refuses_none_first():
    b = Buffers(HIGH, LOW, CLOSE)
    arrays, (beg, nb, out) = b.inputs, b.outputs()
    with pytest.raises(TypeError, match="Argument 'inClose' must not be None"):
        dmtrend.dmtrend(0, 5, arrays[0], arrays[1], None, 2, beg, nb, out)
    with pytest.raises(TypeError, match=r"dmtrend\(\) takes exactly 9 positional arguments \(8 given\)"):
        dmtrend.dmtrend(0, 5, *arrays, 2, beg, nb)
    with pytest.raises(TypeError):
        dmtrend.dmtrend(0.0, 5, *arrays, 2, beg, nb, out)
    with pytest.raises(ValueError, match="read-only"):
        readonly = arrays[0].copy()
        readonly.flags.writeable = False
        dmtrend.dmtrend(0, 5, readonly, arrays[1], arrays[2], 2, beg, nb, out)
    assert b.untouched()


# --- the native entry points through their capsules ---------------------------------------

def entry(name, restype, *argtypes):
    return native_entry(dmtrend, name, restype, *argtypes)


def test_capsule_calls(monkeypatch):
    true_range_entry = entry("TRUE_RANGE", ctypes.c_double, ctypes.c_double, ctypes.c_double, ctypes.c_double)
    assert true_range_entry(10.0, 8.0, 13.0, 0) == 5.0
    lookback_entry = entry("dmtrend_Lookback", ctypes.c_ssize_t, ctypes.c_int)
    assert lookback_entry(14, 0) == 27 and lookback_entry(1, 0) == -1
    dmtrend_entry = entry("dmtrend", ctypes.c_int, ctypes.c_ssize_t, ctypes.c_ssize_t, BufferView, BufferView,
                          BufferView, ctypes.c_int, BufferView, BufferView, BufferView)
    b = Buffers(HIGH, LOW, CLOSE)
    (high, low, close), (beg, nb, out) = b.inputs, b.outputs()

    def call(close_view):
        return dmtrend_entry(0, 5, view_of(high), view_of(low), close_view, 2,
                             view_of(beg), view_of(nb), view_of(out), 0)

    high.flags.writeable = False   # read-only inputs are fine for native callers
    assert call(view_of(None)) == BAD_PARAM
    assert (beg[0], nb[0]) == (SENTINEL_IDX, SENTINEL_IDX)
    assert call(view_of(close)) == SUCCESS
    assert (beg[0], nb[0]) == (3, 3) and out[:3].tolist() == EXAMPLES[0][-1]
    monkeypatch.setattr(dmtrend, "TA_FUNC_NO_RANGE_CHECK", True)
    with pytest.raises(IndexError, match=AXIS0_PATTERN):
        call(view_of(None))


# --- ADX ------------------------------------------------------------------------------------

def reference_adx(high, low, close, period=14):
    high, low, close = (np.array(a, dtype=np.float64) for a in (high, low, close))
    start = int(np.argmax(~np.isnan(high)))
    lookback = start + dmtrend.dmtrend_Lookback(period)
    out = np.full_like(high, np.nan)
    beg, nb = sentinel_index(), sentinel_index()
    reference_dmtrend(Globals(dmtrend), 0, len(high) - start - 1, high[start:], low[start:], close[start:], period,
                      beg, nb, out[lookback:])
    return out


@pytest.mark.parametrize("period", [2, 5, 14, 30])
@pytest.mark.parametrize("lead", [0, 7])
def test_adx_matches_reference(unstable, period, lead):
    unstable(1 if period == 5 else 0)
    high, low, close = bars(250)
    high[:lead] = nan
    close[lead + 3] = nan   # a NaN after the start enters the computation
    result = dmtrend.ADX(high, low, close, period)
    assert result.tobytes() == reference_adx(high, low, close, period).tobytes()
    first = lead + dmtrend.dmtrend_Lookback(period)
    assert np.isnan(result[:first]).all() and not np.isnan(result[first + 20:]).any()


def test_adx_defaults_and_short_series():
    high, low, close = bars(28)
    result = dmtrend.ADX(high, low, close)
    assert np.isnan(result[:27]).all() and not np.isnan(result[27])
    assert np.isnan(dmtrend.ADX(high[:27], low[:27], close[:27])).all()
    lists = dmtrend.ADX(HIGH, LOW, CLOSE, timeperiod=2)
    assert lists[3:].tolist() == EXAMPLES[0][-1] and np.isnan(lists[:3]).all()
    assert np.isnan(dmtrend.ADX(HIGH, LOW, CLOSE, 100001)).all()


def test_adx_series_lengths_and_readonly():
    high, low, close = bars(60)
    expected = dmtrend.ADX(high, low, close, 5)
    for array in (low, close):
        array.flags.writeable = False
    longer = np.concatenate([close, [1.0, 2.0]])
    assert dmtrend.ADX(high, low, longer, 5).tobytes() == expected.tobytes()
    for shorter in ([high, low[:59], close], [high, low, close[:50]]):
        with pytest.raises(IndexError, match=AXIS0_PATTERN) as caught:
            dmtrend.ADX(*shorter, 5)
        entries = [frame.name for frame in traceback.extract_tb(caught.tb)]
        assert entries[-2:] == ["korvel.ta_func.dmtrend.ADX", "korvel.ta_func.dmtrend.dmtrend"]
    # Too short for any value: nothing is read, nothing raised.
    assert np.isnan(dmtrend.ADX(high[:5], low[:2], close[:2], 5)).all()
    high.flags.writeable = False
    with pytest.raises(ValueError):
        dmtrend.ADX(high, low, close, 5)


@pytest.mark.parametrize("args, error, message", [
    (("bad", "bad", "bad", True), TypeError, "Argument 'timeperiod' has incorrect type"),
    (("bad", "bad", "bad", 14.0), TypeError, "expected int, got float"),
    (("bad", "bad", "bad", None), TypeError, "got NoneType"),
    (("bad", "bad", "bad", np.int64(14)), TypeError, "got numpy.int64"),
    ((np.arange(6), np.arange(6), "bad", 14), Exception, "input array type is not double"),
    ((HIGH, np.arange(6), np.ones((2, 3)), 14), Exception, "input array type is not double"),
    ((HIGH, LOW, np.ones((2, 3)), 1), Exception, "input array has wrong dimensions"),
    ((HIGH, LOW, CLOSE, 1), Exception, r"function failed with error code 2: Bad Parameter \(TA_BAD_PARAM\)"),
    (([nan] * 6, LOW, CLOSE, 1), Exception, r"error code 2"),
    (([nan] * 6, LOW, CLOSE, 2), Exception, "inputs are all NaN"),
    (([], [], [], 2), Exception, "inputs are all NaN"),
    ((HIGH, LOW, CLOSE, 2**31), OverflowError, "value too large to convert to int"),
])
def test_adx_errors_in_order(args, error, message):
    with pytest.raises(error, match=message):
        dmtrend.ADX(*args)


def test_adx_count_errors():
    with pytest.raises(TypeError, match=r"ADX\(\) takes at least 3 positional arguments \(2 given\)"):
        dmtrend.ADX(HIGH, LOW)
    with pytest.raises(TypeError, match=r"ADX\(\) takes at most 4 positional arguments \(5 given\)"):
        dmtrend.ADX(HIGH, LOW, CLOSE, 2, 3)


def test_adx_names(monkeypatch, stand_in):
    plain = dmtrend.ADX(HIGH, LOW, CLOSE, 2)
    monkeypatch.setattr(dmtrend, "dmtrend", None)
    monkeypatch.setattr(dmtrend, "dmtrend_Lookback", None)
    assert dmtrend.ADX(HIGH, LOW, CLOSE, 2).tobytes() == plain.tobytes()
    monkeypatch.setattr(dmtrend, "round_pos", lambda x: round(x, 1))
    assert dmtrend.ADX(HIGH, LOW, CLOSE, 2)[3:].tolist() == [57.1, 61.1, 70.2]
    seen = stand_in("check_array", answer=lambda a: np.array(a, float)).calls
    dmtrend.ADX(HIGH, LOW, CLOSE, 2)
    assert seen == [HIGH, LOW, CLOSE]
    monkeypatch.delattr(dmtrend, "np")
    with pytest.raises(NameError, match="name 'np' is not defined") as caught:
        dmtrend.ADX(HIGH, LOW, CLOSE, 2)
    assert traceback.extract_tb(caught.tb)[-1].name == "korvel.ta_func.dmtrend.ADX"


def test_adx_unchecked_wrap(no_checks):
    with pytest.raises(IndexError, match=AXIS0_PATTERN):
        dmtrend.ADX(HIGH, LOW, CLOSE, 2**30)


# --- the fabs attribute -----------------------------------------------------------------------

def test_fabs_attribute():
    assert dmtrend.fabs(-2.5) == 2.5 and dmtrend.fabs(x=-0.0) == 0.0
