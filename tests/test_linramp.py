import math
import types
import warnings

import numpy as np
import pytest

from korvel.outcomes import TA_outcomes
from korvel.ta_func import argcheck
from korvel.ta_func import linramp as mod
from korvel.ta_func.linramp import WMA, linramp, linramp_Lookback

from support import SENTINEL, Buffers, read_only, traceback_names

NAN = math.nan
INF = math.inf
BAD_PARAM = "function failed with error code 2: Bad Parameter (TA_BAD_PARAM)"
ALL_NAN = "inputs are all NaN"
OUT_OF_BOUNDS = r"^Out of bounds on buffer access \(axis 0\)$"


def zero_division_message():
    try:
        1.0 / 0
    except ZeroDivisionError as error:
        return str(error)


def reference(start, end, x, n):
    """The running sums of the index-range function in the interpreter's own
    float arithmetic, step by step (periods other than 1)."""
    lookback_total = (n - 1 + 2**31) % 2**32 - 2**31
    start = max(start, lookback_total)
    if start > end:
        return 0, 0, []
    divider = n * (n + 1) // 2
    trailing = start - lookback_total
    period_sub = period_sum = 0.0
    idx, i = trailing, 1
    while idx < start:
        value = x[idx]
        idx += 1
        period_sub += value
        period_sum += value * i
        i += 1
    trailing_value = 0.0
    out = []
    while idx <= end:
        value = x[idx]
        idx += 1
        period_sub += value
        period_sub -= trailing_value
        period_sum += value * n
        trailing_value = x[trailing]
        trailing += 1
        out.append(period_sum / divider)
        period_sum -= period_sub
    return start, len(out), out


def same_bits(a, b):
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    return a.shape == b.shape and np.array_equal(a.view(np.int64), b.view(np.int64))


@pytest.fixture
def walk():
    # A large offset makes the running sums round differently from fresh sums.
    rng = np.random.default_rng(11)
    return 1e6 + np.cumsum(rng.normal(size=300))


# --- linramp_Lookback ---------------------------------------------------------------

@pytest.mark.parametrize("period, answer", [
    (30, 29), (2, 1), (1, 0), (0, -1), (-5, -6), (2.9, 1), (-2.9, -3), (True, 0),
    (np.int64(7), 6), (2**31 - 1, 2**31 - 2), (-2**31, 2**31 - 1),
])
def test_lookback(period, answer):
    assert linramp_Lookback(period) == answer
    assert type(linramp_Lookback(period)) is int


@pytest.mark.parametrize("period, error", [
    (2**31, OverflowError), (-2**31 - 1, OverflowError), ("3", TypeError), (None, TypeError),
])
def test_lookback_refuses(period, error):
    with pytest.raises(error) as excinfo:
        linramp_Lookback(period)
    assert "korvel.ta_func.linramp.linramp_Lookback" in traceback_names(excinfo)


def test_lookback_takes_exactly_one_argument():
    with pytest.raises(TypeError, match=r"^linramp_Lookback\(\) takes exactly 1 positional argument \(2 given\)$"):
        linramp_Lookback(1, 2)
    assert linramp_Lookback(optInTimePeriod=4) == 3


# --- linramp: quoted values --------------------------------------------------------------

def test_quoted_window_of_three():
    b = Buffers([1, 2, 3, 4, 5])
    code = b.call(linramp, 0, 4, 3)
    assert code is TA_outcomes.TA_SUCCESS
    assert b.outReal[:3].tolist() == [2.3333333333333335, 3.3333333333333335, 4.333333333333333]
    assert (b.outReal[3:] == SENTINEL).all()
    assert b.counts == (2, 3)


def test_buffers_exactly_long_enough():
    b = Buffers([1, 2, 3, 4, 5], out_len=3)
    assert b.call(linramp, 0, 4, 3) is TA_outcomes.TA_SUCCESS
    assert b.outReal.tolist() == [2.3333333333333335, 3.3333333333333335, 4.333333333333333]


def test_single_output_and_empty_range():
    b = Buffers([1, 2, 3, 4, 5])
    b.call(linramp, 2, 2, 3)
    assert b.counts == (2, 1) and b.outReal[0] == 2.3333333333333335 and (b.outReal[1:] == SENTINEL).all()
    b = Buffers([1, 2, 3, 4, 5])
    assert b.call(linramp, 0, 1, 3) is TA_outcomes.TA_SUCCESS
    assert b.counts == (0, 0) and (b.outReal == SENTINEL).all()


def test_running_sums_not_fresh_sums():
    b = Buffers([0.1, 0.2, 0.3, 0.4])
    b.call(linramp, 0, 3, 2)
    assert b.outReal[:3].tolist() == [0.16666666666666666, 0.26666666666666666, 0.36666666666666664]
    assert (0.3 + 2 * 0.4) / 3 == 0.3666666666666667  # what a fresh sum would give


@pytest.mark.parametrize("period", [3, 2**16])
def test_ones_stay_exactly_one(period):
    b = Buffers(np.ones(period + 40))
    b.call(linramp, 0, period + 39, period)
    assert b.counts == (period - 1, 41)
    assert (b.outReal[:41] == 1.0).all()


@pytest.mark.parametrize("x, expected, counts", [
    ([1, NAN, 3, 4, 5, 6], [NAN] * 5, (1, 5)),
    ([1, INF, 3, 4], [INF, NAN, NAN], (1, 3)),
    ([1, -INF, 3, 4], [-INF, NAN, NAN], (1, 3)),
])
def test_nan_and_infinity_propagate(x, expected, counts):
    b = Buffers(x)
    b.call(linramp, 0, len(x) - 1, 2)
    assert b.counts == counts
    np.testing.assert_array_equal(b.outReal[:len(expected)], expected)


@pytest.mark.parametrize("start, end, counts", [(-5, 4, (2, 3)), (-2**31, 4, (2, 3)), (0, -1, (0, 0)), (3, 2, (0, 0))])
def test_negative_and_crossed_indices(start, end, counts):
    b = Buffers([1, 2, 3, 4, 5])
    assert b.call(linramp, start, end, 3) is TA_outcomes.TA_SUCCESS
    assert b.counts == counts


def test_in_place():
    x = np.array([1.0, 2, 3, 4, 5])
    beg, nb = np.zeros(1, np.intp), np.zeros(1, np.intp)
    linramp(0, 4, x, 3, beg, nb, x)
    assert x.tolist() == [2.3333333333333335, 3.3333333333333335, 4.333333333333333, 4, 5]


@pytest.mark.parametrize("period", [2, 3, 7, 50, 299, -2, -3, -40])
def test_bit_for_bit_with_interpreter_arithmetic(walk, period):
    for start, end in [(0, 299), (60, 250), (-10, 120)]:
        b = Buffers(walk)
        b.call(linramp, start, end, period)
        begin, count, values = reference(start, end, walk.tolist(), period)
        assert b.counts == (begin, count)
        assert same_bits(b.outReal[:count], values)
        assert (b.outReal[count:] == SENTINEL).all()


@pytest.mark.parametrize("period", [2, 5, 30])
def test_matches_per_window_average(walk, period):
    b = Buffers(walk)
    b.call(linramp, 0, len(walk) - 1, period)
    weights = np.arange(1.0, period + 1)
    fresh = [weights @ walk[k:k + period] / weights.sum() for k in range(len(walk) - period + 1)]
    count = b.counts[1]
    assert count == len(fresh)
    np.testing.assert_allclose(b.outReal[:count], fresh, rtol=1e-13)


# --- linramp: period 1 ------------------------------------------------------------------------

def test_period_one_copies_clamped_range():
    b = Buffers([5, 6, 7])
    assert b.call(linramp, -3, 1, 1) is TA_outcomes.TA_SUCCESS
    assert b.counts == (0, 2)
    assert b.outReal.tolist() == [5, 6, SENTINEL]


def test_period_one_differing_extents():
    b = Buffers([1, 2, 3], out_len=2)
    with pytest.raises(ValueError, match=r"^got differing extents in dimension 0 \(got 2 and 3\)$") as excinfo:
        b.call(linramp, 0, 2, 1)
    assert b.counts == (0, 3)
    assert (b.outReal == SENTINEL).all()
    assert "korvel.ta_func.linramp.linramp" in traceback_names(excinfo)


def test_period_one_single_value_fills():
    b = Buffers([9], out_len=3)
    assert b.call(linramp, 0, 2, 1) is TA_outcomes.TA_SUCCESS
    assert b.counts == (0, 3) and b.outReal.tolist() == [9, 9, 9]


def test_period_one_past_the_input():
    b = Buffers([1, 2], out_len=3)
    with pytest.raises(ValueError, match=r"\(got 2 and 0\)$"):
        b.call(linramp, 5, 6, 1)
    assert b.counts == (5, 2)
    b = Buffers([1, 2], out_len=0)
    assert b.call(linramp, 5, 6, 1) is TA_outcomes.TA_SUCCESS
    assert b.counts == (5, 2)


@pytest.mark.parametrize("shift, expected", [(1, [2, 3, 4, 4]), (-1, [1, 1, 2, 3])])
def test_period_one_overlap_copies_source_first(shift, expected):
    x = np.array([1.0, 2, 3, 4])
    beg, nb = np.zeros(1, np.intp), np.zeros(1, np.intp)
    if shift > 0:
        linramp(1, 3, x, 1, beg, nb, x)
    else:
        linramp(0, 2, x, 1, beg, nb, x[1:])
    assert x.tolist() == expected


# --- linramp: periods 0 and below, extreme periods -------------------------------------------

@pytest.mark.parametrize("period", [0, -1])
def test_zero_divider_raises_before_any_store(period):
    b = Buffers([1, 2, 3])
    with pytest.raises(ZeroDivisionError) as excinfo:
        b.call(linramp, 0, 2, period)
    assert str(excinfo.value) == zero_division_message()
    assert "korvel.ta_func.linramp.linramp" in traceback_names(excinfo)
    assert b.untouched()


def test_zero_divider_raises_even_without_room_for_outputs():
    # The division comes before the first store, so the output is never reached.
    b = Buffers([1, 2, 3], out_len=0, beg_len=0, nb_len=0)
    with pytest.raises(ZeroDivisionError):
        b.call(linramp, 0, 2, 0)


def test_zero_divider_without_slide_step():
    b = Buffers([1, 2, 3])
    assert b.call(linramp, 0, 0, 0) is TA_outcomes.TA_SUCCESS
    assert b.counts == (0, 0)
    assert (b.outReal == SENTINEL).all()


def test_negative_period_two():
    # Divider 1: each output is x * (-2) minus the running window, a meaningless but defined value.
    x = [1.0, 2, 3, 4, 5]
    b = Buffers(x)
    b.call(linramp, 0, 4, -2)
    begin, count, values = reference(0, 4, x, -2)
    assert b.counts == (begin, count) == (0, 2)
    assert b.outReal[:2].tolist() == values


@pytest.mark.parametrize("period", [2**31 - 1, -2**31])
def test_extreme_periods_end_early(period):
    b = Buffers([1, 2, 3, 4, 5])
    assert b.call(linramp, 0, 4, period) is TA_outcomes.TA_SUCCESS
    assert b.counts == (0, 0) and (b.outReal == SENTINEL).all()


# --- linramp: arguments -------------------------------------------------------------------------

def test_float_end_index_truncates():
    b = Buffers([1, 2, 3, 4, 5])
    b.call(linramp, 0, 2.9, 3)
    assert b.counts == (2, 1)


@pytest.mark.parametrize("start, end, period", [(0, 2**31, 3), (-2**31 - 1, 4, 3), (0, 4, 2**31)])
def test_overflow_in_conversion_writes_nothing(start, end, period):
    b = Buffers([1, 2, 3, 4, 5])
    with pytest.raises(OverflowError):
        b.call(linramp, start, end, period)
    assert b.untouched()


def test_none_refused_after_all_conversions():
    b = Buffers([1, 2, 3, 4, 5])
    with pytest.raises(TypeError, match=r"^an integer is required$"):
        linramp(0, 4, b.inReal, "3", b.outBegIdx, b.outNBElement, None)
    with pytest.raises(TypeError, match=r"^Argument 'outReal' must not be None$"):
        linramp(0, 4, b.inReal, 3, b.outBegIdx, b.outNBElement, None)
    with pytest.raises(TypeError, match=r"^Argument 'inReal' must not be None$"):
        linramp(0, 4, None, 3, b.outBegIdx, None, None)
    assert b.untouched()


@pytest.mark.parametrize("bad, message", [
    (np.zeros(5, dtype=np.float32), r"^Buffer dtype mismatch, expected 'double' but got 'float'$"),
    (np.zeros((5, 1)), r"^Buffer has wrong number of dimensions \(expected 1, got 2\)$"),
])
def test_buffer_refusals(bad, message):
    b = Buffers([1, 2, 3, 4, 5])
    with pytest.raises(ValueError, match=message):
        linramp(0, 4, b.inReal, 3, b.outBegIdx, b.outNBElement, bad)
    assert b.untouched()


def test_read_only_input_refused():
    b = Buffers([1, 2, 3, 4, 5])
    b.inReal.flags.writeable = False
    with pytest.raises(ValueError):
        b.call(linramp, 0, 4, 3)
    assert b.untouched()


def test_argument_count():
    with pytest.raises(TypeError, match=r"^linramp\(\) takes exactly 7 positional arguments \(6 given\)$"):
        linramp(0, 1, None, 3, None, None)


# --- linramp: out-of-bounds buffers --------------------------------------------------------------

@pytest.mark.parametrize("x_len, out_len, beg_len, nb_len, start, end, period", [
    (4, 10, 1, 1, 0, 4, 3),                   # input one short of endIdx
    (5, 2, 1, 1, 0, 4, 3),                    # three outputs into two places
    (5, 5, 1, 1, 0, 2**31 - 1, 3),            # endIdx far past the input
    (5, 5, 0, 1, 0, 4, 3),                    # no room in outBegIdx
    (5, 5, 1, 0, 0, 4, 3),                    # no room in outNBElement
    (5, 5, 0, 1, 0, 1, 3),                    # the empty range still stores both counts
    (5, 5, 1, 0, 0, 1, 3),
    (3, 3, 0, 1, 0, 2, 1),                    # period 1 stores its counts before copying
    (3, 3, 1, 0, 0, 2, 1),
    (5, 1, 1, 1, 0, 4, -2),                   # negative period: two outputs into one place
    (4, 5, 1, 1, 0, 4, -2),
    (1, 3, 1, 1, 0, 2, 0),                    # zero divider, but its first read is outside
    (5, 5, 1, 1, 2**31 - 1, 2**31 - 1, -2**31),  # lowest period: window from position 0 to 2**31-1
])
def test_short_buffers_raise_and_write_nothing(x_len, out_len, beg_len, nb_len, start, end, period):
    b = Buffers(np.arange(1.0, x_len + 1), out_len=out_len, beg_len=beg_len, nb_len=nb_len)
    with pytest.raises(IndexError, match=OUT_OF_BOUNDS) as excinfo:
        b.call(linramp, start, end, period)
    assert b.untouched()
    assert "korvel.ta_func.linramp.linramp" in traceback_names(excinfo)


def test_period_one_clamps_instead_of_bounds_errors():
    # endIdx far past both buffers: the copy clamps, and only the extent rule can refuse.
    b = Buffers([1, 2, 3, 4], out_len=3)
    assert b.call(linramp, 1, 100, 1) is TA_outcomes.TA_SUCCESS
    assert b.counts == (1, 100) and b.outReal.tolist() == [2, 3, 4]
    b = Buffers([1, 2, 3, 4], out_len=10)
    with pytest.raises(ValueError, match=r"\(got 10 and 3\)$"):
        b.call(linramp, 1, 100, 1)
    assert b.counts == (1, 100) and (b.outReal == SENTINEL).all()


# --- linramp: the returned object ---------------------------------------------------------------

RETURNS = [  # (inputs, start, end, period): the three returns of linramp
    ([1, 2, 3, 4, 5], 0, 1, 3),
    ([1, 2, 3], 0, 2, 1),
    ([1, 2, 3, 4, 5], 0, 4, 3),
]


@pytest.mark.parametrize("x, start, end, period", RETURNS)
def test_result_read_from_namespace(monkeypatch, x, start, end, period):
    marker = object()
    monkeypatch.setattr(mod, "TA_outcomes", types.SimpleNamespace(TA_SUCCESS=marker))
    assert Buffers(x).call(linramp, start, end, period) is marker


@pytest.mark.parametrize("x, start, end, period", RETURNS)
def test_missing_outcomes_raise_after_stores(monkeypatch, x, start, end, period):
    expected = Buffers(x)
    expected.call(linramp, start, end, period)
    monkeypatch.delattr(mod, "TA_outcomes")
    b = Buffers(x)
    with pytest.raises(NameError, match=r"^name 'TA_outcomes' is not defined$"):
        b.call(linramp, start, end, period)
    assert b.counts == expected.counts
    np.testing.assert_array_equal(b.outReal, expected.outReal)


def test_missing_member_raises_attribute_error(monkeypatch):
    monkeypatch.setattr(mod, "TA_outcomes", types.SimpleNamespace())
    with pytest.raises(AttributeError):
        Buffers([1, 2, 3]).call(linramp, 0, 2, 2)


# --- WMA: values ------------------------------------------------------------------------------------

@pytest.mark.parametrize("real, period, expected", [
    ([1, 2, 3, 4, 5], 3, [NAN, NAN, 2.3333333333333335, 3.3333333333333335, 4.333333333333333]),
    ([NAN, NAN, 1, 2, 3, 4, 5], 3,
     [NAN, NAN, NAN, NAN, 2.3333333333333335, 3.3333333333333335, 4.333333333333333]),
    ([2, 4, 6, 8], 4, [NAN, NAN, NAN, 6.0]),
    ([1, 2], 3, [NAN, NAN]),
    ([1, 2, NAN, 4, 5, 6], 2, [NAN, 1.6666666666666667, NAN, NAN, NAN, NAN]),
    ([0.1, 0.2, 0.3, 0.4], 2, [NAN, 0.16666666666666666, 0.26666666666666666, 0.36666666666666664]),
    ([1, 2, 3], 2**31 - 1, [NAN, NAN, NAN]),
])
def test_wma_values(real, period, expected):
    result = WMA(np.array(real, dtype=float), period)
    assert result.dtype == np.float64
    assert same_bits(result, expected)


def test_wma_default_period_and_keywords():
    x = np.arange(1.0, 41)
    assert np.isnan(WMA([1, 2, 3])).all()
    assert same_bits(WMA(x), WMA(x, 30))
    assert same_bits(WMA(real=x, timeperiod=3), WMA(x, 3))
    assert same_bits(WMA(x, timeperiod=3), WMA(x, 3))


def test_wma_ones_period_two_to_sixteen():
    result = WMA(np.ones(2**16 + 5), 2**16)
    assert np.isnan(result[:2**16 - 1]).all() and (result[2**16 - 1:] == 1.0).all()


def test_wma_matches_index_range_function(walk):
    for period in (2, 9, 120):
        beg, nb, out = np.zeros(1, np.intp), np.zeros(1, np.intp), np.full(len(walk), NAN)
        linramp(0, len(walk) - 1, walk, period, beg, nb, out[period - 1:])
        assert same_bits(WMA(walk, period), out)


def test_wma_accepts_a_list_and_leaves_the_input_alone():
    x = np.array([1.0, 2, 3, 4, 5])
    before = x.copy()
    result = WMA(x, 30)
    assert result is not x and not np.shares_memory(result, x)
    assert np.isnan(result).all()
    assert np.array_equal(x, before)
    assert same_bits(WMA([1, 2, 3, 4, 5], 3), WMA(x, 3))


def test_wma_noncontiguous_input_is_copied():
    x = np.arange(1.0, 11)
    assert same_bits(WMA(x[::2], 3), WMA(x[::2].copy(), 3))


# --- WMA: errors in their order ---------------------------------------------------------------------

@pytest.mark.parametrize("args, kwargs, error, message", [
    ((), {}, TypeError, r"^WMA\(\) takes at least 1 positional argument \(0 given\)$"),
    (([1.0, 2], 30, 1), {}, TypeError, r"^WMA\(\) takes at most 2 positional arguments \(3 given\)$"),
    (([1.0, 2],), {"period": 3}, TypeError, r"^WMA\(\) got an unexpected keyword argument 'period'$"),
    (([1.0, 2], 3.0), {}, TypeError,
     r"^Argument 'timeperiod' has incorrect type \(expected int, got float\)$"),
    (([1.0, 2], None), {}, TypeError,
     r"^Argument 'timeperiod' has incorrect type \(expected int, got NoneType\)$"),
    (([1.0, 2], np.int64(3)), {}, TypeError,
     r"^Argument 'timeperiod' has incorrect type \(expected int, got numpy.int64\)$"),
    ((np.arange(3), 1), {}, Exception, r"^input array type is not double$"),
    ((np.zeros((2, 2)), 1), {}, Exception, r"^input array has wrong dimensions$"),
    ((3.0, 3), {}, Exception, r"^input array has wrong dimensions$"),
    (([1.0, 2, 3], 1), {}, Exception, r"^function failed with error code 2"),
    (([NAN, NAN], 1), {}, Exception, r"^function failed with error code 2"),
    ((read_only([1.0, 2, 3]), 1), {}, Exception, r"^function failed with error code 2"),
    (([1.0, 2], 2**31), {}, OverflowError, None),
    (([NAN, NAN], 2), {}, Exception, r"^inputs are all NaN$"),
    (([],), {}, Exception, r"^inputs are all NaN$"),
    ((read_only([1.0, 2, 3]), 2), {}, ValueError, "read-only"),
])
def test_wma_errors_in_order(args, kwargs, error, message):
    with pytest.raises(error, match=message) as excinfo:
        WMA(*args, **kwargs)
    if error is Exception:
        assert type(excinfo.value) is Exception
    if message and message.startswith("^function failed"):
        assert str(excinfo.value) == BAD_PARAM


def test_wma_bool_period_refused_with_note():
    with pytest.raises(TypeError) as excinfo:
        WMA([1.0, 2, 3], True)
    assert str(excinfo.value) == "Argument 'timeperiod' has incorrect type (expected int, got bool)"
    assert len(excinfo.value.__notes__) == 1
    assert "korvel.ta_func.linramp.WMA" not in traceback_names(excinfo)


def test_wma_failures_carry_its_entry():
    with pytest.raises(Exception, match=BAD_PARAM.replace("(", r"\(").replace(")", r"\)")) as excinfo:
        WMA([1.0, 2, 3], 1)
    assert "korvel.ta_func.linramp.WMA" in traceback_names(excinfo)


def test_wma_defaults_assignment_warns_and_changes_nothing():
    x = np.arange(1.0, 41)
    expected = WMA(x)
    try:
        with pytest.warns(RuntimeWarning):
            WMA.__defaults__ = (5,)
        assert WMA.__defaults__ == (5,)
        assert same_bits(WMA(x), expected)
        with pytest.raises(TypeError):
            WMA.__defaults__ = [5]
    finally:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)
            WMA.__defaults__ = (30,)


# --- WMA: its calls through the namespace ------------------------------------------------------------

class NumpyRecorder:
    """Stands for `np`, logging every attribute fetched and every zeros() call."""

    def __init__(self, log):
        self._log = log

    def __getattr__(self, name):
        self._log.append(name)
        value = getattr(np, name)
        if name == "zeros":
            def zeros(*args, **kwargs):
                self._log.append(("zeros", args, list(kwargs.items())))
                return np.zeros(*args, **kwargs)
            return zeros
        return value


def test_wma_calls_in_order(monkeypatch):
    log = []
    for name in ("check_array", "check_timeperiod", "check_begidx1", "linramp_Lookback", "linramp"):
        def recorder(*args, _name=name, _real=getattr(mod, name)):
            log.append(_name)
            return _real(*args)
        monkeypatch.setattr(mod, name, recorder)
    monkeypatch.setattr(mod, "np", NumpyRecorder(log))
    result = WMA([NAN, 1, 2, 3, 4, 5], 3)
    zeros_call = ("zeros", (), [("shape", (1,)), ("dtype", np.intp)])
    assert log == ["check_array", "check_timeperiod", "full_like", "nan", "check_begidx1", "linramp_Lookback",
                   "zeros", "intp", zeros_call, "zeros", "intp", zeros_call, "linramp"]
    assert same_bits(result, [NAN, NAN, NAN, 2.3333333333333335, 3.3333333333333335, 4.333333333333333])


def test_wma_hands_linramp_views_and_buffer_objects(monkeypatch):
    received = []

    def fake(*args):
        received.append(args)
        args[6][:] = 7.0
        args[4][0] = 123
        return "ignored"

    monkeypatch.setattr(mod, "linramp", fake)
    real = np.array([NAN, NAN, 1, 2, 3, 4, 5])
    period = 3
    result = WMA(real, period)
    (start, end, inputs, timeperiod, beg, nb, outputs), = received
    assert type(start) is int and start == 0
    assert type(end) is int and end == 4
    assert isinstance(inputs, np.ndarray) and inputs.base is real and inputs.tolist() == [1, 2, 3, 4, 5]
    assert timeperiod is period
    for view in (beg, nb):
        assert type(view) is memoryview
        assert view.shape == (1,) and view.itemsize == 8 and view.format in ("l", "q", "n")
        assert not view.readonly and view.c_contiguous
    assert isinstance(outputs, np.ndarray) and outputs.base is result and len(outputs) == 3
    assert same_bits(result, [NAN, NAN, NAN, NAN, 7, 7, 7])


def test_wma_follows_rebound_lookback(monkeypatch):
    received = []

    def fake(period):
        received.append(period)
        return 0

    monkeypatch.setattr(mod, "linramp_Lookback", fake)
    result = WMA(np.array([NAN, 1, 2, 3, 4, 5]), 3)
    assert received == [3]
    # outputs now start right at the begin index
    assert same_bits(result, [NAN, 2.3333333333333335, 3.3333333333333335, 4.333333333333333, NAN, NAN])


@pytest.mark.parametrize("answer", [1.5, "2", None])
def test_wma_lookback_answer_must_add_to_an_index(monkeypatch, answer):
    monkeypatch.setattr(mod, "linramp_Lookback", lambda period: answer)
    with pytest.raises(TypeError) as excinfo:
        WMA([1.0, 2, 3, 4], 2)
    assert "korvel.ta_func.linramp.WMA" in traceback_names(excinfo)


def test_wma_end_index_beyond_32_bits(monkeypatch):
    monkeypatch.setattr(mod, "check_begidx1", lambda real: -2**31)
    with pytest.raises(OverflowError) as excinfo:
        WMA([1.0, 2, 3, 4], 2)
    assert traceback_names(excinfo)[-2:] == ["korvel.ta_func.linramp.WMA", "korvel.ta_func.linramp.linramp"]


@pytest.mark.parametrize("name", ["check_array", "check_timeperiod", "check_begidx1", "np",
                                  "linramp_Lookback", "linramp"])
def test_wma_missing_name(monkeypatch, name):
    monkeypatch.delattr(mod, name)
    with pytest.raises(NameError, match=rf"^name '{name}' is not defined$"):
        WMA([1.0, 2, 3, 4], 2)


def test_rebinding_in_source_module_does_not_reach_wma(monkeypatch):
    monkeypatch.setattr(argcheck, "check_array", None)
    assert same_bits(WMA([1.0, 2, 3], 2), [NAN, 1.6666666666666667, 2.6666666666666665])
