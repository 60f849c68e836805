import ctypes
import math
import sys
from fractions import Fraction

import hypothesis
import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

from korvel import outcomes, settings
from korvel.outcomes import TA_outcomes
from korvel.ta_func import corevals
from korvel.ta_func.corevals import (TA_GLOBALS_UNSTABLE_PERIOD, TA_FuncUnstId,
                                     TA_IS_ZERO, TA_INTEGER_DEFAULT, smootherType)
from korvel.ta_func.pxspread import APO, pxspread, pxspread_Lookback
from korvel.ta_func.smoother import MA, smoother

from support import (SENTINEL, SENTINEL_IDX, raises, read_only, run_python, sentinel_doubles,
                     sentinel_index, unstable)  # unstable: a fixture

INT32 = range(-2**31, 2**31)


@pytest.fixture
def series():
    rng = np.random.default_rng(7)
    # A large offset shows cancellation in the window sums.
    return 1e6 + np.cumsum(rng.normal(size=40))


def run(start, end, x, period, kind, out_len=None, idx_fmt=None):
    """Call smoother the way the oscillator core does: memoryviews over NumPy
    memory, eight positional arguments.  Returns code, begin, count, output."""
    beg, nb = sentinel_index(), sentinel_index()
    out = sentinel_doubles(end - start + 1 if out_len is None else out_len)
    mbeg, mnb = memoryview(beg), memoryview(nb)
    if idx_fmt is not None:
        mbeg = mbeg.cast("B").cast(idx_fmt)
        mnb = mnb.cast("B").cast(idx_fmt)
    code = smoother(start, end, memoryview(x), period, kind, mbeg, mnb,
                    memoryview(out))
    return code, int(beg[0]), int(nb[0]), out


def exact_mean(window):
    """The window's sum correctly rounded, divided by its length; a sum beyond
    the double range rounded at the scale 2**-64 and scaled back."""
    try:
        return math.fsum(window) / len(window)
    except OverflowError:
        return float(sum(map(Fraction, window)) / 2**64) / len(window) * 2**64


def sma_ref(x, period, t):
    return exact_mean(x[t - period + 1:t + 1])


def ema_numpy(x, period, unstable, start, end):
    """The exponential average as plain NumPy and Python floats compute it:
    the seed from np.sum, then the recurrence step by step."""
    s = start - unstable
    k = 2.0 / (period + 1)
    v = float(np.sum(x[s - period + 1:s + 1])) / period
    values = [v]
    for x_t in x[s + 1:end + 1].tolist():
        v = (x_t - v) * k + v
        values.append(v)
    return np.array(values[unstable:])


def walk(n, seed=11, level=1000.0):
    return level + np.cumsum(np.random.default_rng(seed).normal(size=n))


def window_means(x, period):
    """Each window's mean from its correctly rounded sum."""
    windows = np.lib.stride_tricks.sliding_window_view(x, period)
    return np.array([exact_mean(w) for w in windows.tolist()])


def ema_ref(x, period, unstable, start, t):
    """Closed form of the exponential average at t for a run whose first
    output is at ``start``: seed at start - unstable, then geometric weights."""
    k = 2.0 / (period + 1)
    s = start - unstable
    seed = math.fsum(x[s - period + 1:s + 1]) / period
    terms = [(1 - k) ** (t - s) * seed]
    terms += [k * (1 - k) ** (t - j) * x[j] for j in range(s + 1, t + 1)]
    return math.fsum(terms)


# --- outcomes, settings, corevals -------------------------------------------

def test_outcome_codes():
    members = list(TA_outcomes)
    values = [int(m) for m in members]
    assert len(set(values)) == len(values)
    assert all(v in INT32 for v in values)
    assert TA_outcomes.TA_SUCCESS == 0
    assert TA_outcomes.TA_BAD_PARAM == 2
    for m in members:
        assert [int(m) == other for other in members] == \
            [other is m for other in members]
    for name in ("TA_OUT_OF_RANGE_START_INDEX", "TA_OUT_OF_RANGE_END_INDEX",
                 "TA_MA_KIND_NOT_OFFERED"):
        assert hasattr(outcomes.TA_outcomes, name)


def test_range_checks_on_at_load():
    assert settings.TA_FUNC_NO_RANGE_CHECK is False


def test_default_marker_outside_valid_options():
    assert TA_INTEGER_DEFAULT in INT32
    assert TA_INTEGER_DEFAULT not in range(1, 100001)   # periods
    assert TA_INTEGER_DEFAULT not in range(0, 9)        # moving-average kinds


@pytest.mark.parametrize("x, zero", [
    (0.0, True), (-0.0, True), (9.9e-9, True), (-9.9e-9, True),
    (1e-8, False), (-1e-8, False), (1e-3, False),
    (math.nan, False), (math.inf, False), (-math.inf, False),
])
def test_is_zero(x, zero):
    assert TA_IS_ZERO(x) is zero


@pytest.mark.parametrize("x, zero", [
    (0, True), (1, False), (10**400, False), (-10**400, False),
    (np.float64(5e-9), True), (np.float64(math.nan), False), (Fraction(1, 10**9), True),
])
def test_is_zero_of_other_numbers(x, zero):
    assert bool(TA_IS_ZERO(x)) is zero


def test_is_zero_refuses_what_does_not_compare():
    with pytest.raises(TypeError, match="not supported between instances of 'float' and 'str'"):
        TA_IS_ZERO("0")


def test_smoother_kinds():
    assert [int(smootherType(k)) for k in range(9)] == list(range(9))
    assert smootherType(0) is smootherType.SIMPLE
    assert smootherType(1) is smootherType.EXPONENTIAL
    for bad in (-1, 9):
        with pytest.raises(ValueError):
            smootherType(bad)


def test_unstable_periods(unstable):
    keys = list(TA_FuncUnstId) + list(smootherType)
    assert all(TA_GLOBALS_UNSTABLE_PERIOD(k) == 0 for k in keys)
    assert {"TA_FUNC_UNST_ADX", "TA_FUNC_UNST_EMA"} <= TA_FuncUnstId.__members__.keys()

    unstable(TA_FuncUnstId.TA_FUNC_UNST_EMA, 5)
    unstable(TA_FuncUnstId.TA_FUNC_UNST_ADX, 3)
    answer = TA_GLOBALS_UNSTABLE_PERIOD(smootherType(1))
    assert answer == 5 and type(answer) is int
    assert TA_GLOBALS_UNSTABLE_PERIOD(TA_FuncUnstId.TA_FUNC_UNST_ADX) == 3
    # Kinds without an unstable period keep answering 0.
    assert all(TA_GLOBALS_UNSTABLE_PERIOD(smootherType(k)) == 0
               for k in range(9) if k != 1)

    # Setting through the kind reaches the same key.
    unstable(smootherType.EXPONENTIAL, np.int64(2))
    assert TA_GLOBALS_UNSTABLE_PERIOD(TA_FuncUnstId.TA_FUNC_UNST_EMA) == 2


@pytest.mark.parametrize("key, period, error", [
    (TA_FuncUnstId.TA_FUNC_UNST_EMA, -1, ValueError),
    (TA_FuncUnstId.TA_FUNC_UNST_EMA, 1.5, TypeError),
    (TA_FuncUnstId.TA_FUNC_UNST_EMA, True, TypeError),
    (TA_FuncUnstId.TA_FUNC_UNST_EMA, "3", TypeError),
    (smootherType.SIMPLE, 3, ValueError),
    (1, 3, TypeError),
])
def test_unstable_setter_refuses(unstable, key, period, error):
    with pytest.raises(error):
        unstable(key, period)
    assert all(TA_GLOBALS_UNSTABLE_PERIOD(k) == 0 for k in TA_FuncUnstId)


def test_unstable_getter_refuses_plain_ints():
    with pytest.raises(TypeError):
        TA_GLOBALS_UNSTABLE_PERIOD(1)


# --- first imports that fail -------------------------------------------------

# Imports FIRST with the class CLASS of the stand-ins interrupted by ERROR as
# it is built, then imports everything again and dumps what the indicators
# and averages answer (NaN as None), and whether the modules hold the
# corevals that the import system holds.
FIRST_IMPORT_THEN_ALL = """
import builtins, importlib, json, sys
import numpy as np

build_class = builtins.__build_class__
def interrupting(function, name, *args, **kwargs):
    if name == CLASS:
        builtins.__build_class__ = build_class
        raise ERROR
    return build_class(function, name, *args, **kwargs)

builtins.__build_class__ = interrupting
try:
    importlib.import_module(FIRST)
    failure = None
except BaseException as exc:
    failure = type(exc).__name__
builtins.__build_class__ = build_class

from korvel.ta_func import _smoothing, corevals, dmtrend, pxspread, smoother
corevals.TA_SetUnstablePeriod(corevals.smootherType.EXPONENTIAL, 2)
x = 100 + np.cumsum(np.random.default_rng(3).normal(size=60))
beg, nb, temp, out = np.zeros(1, np.intp), np.zeros(1, np.intp), np.zeros(60), np.zeros(60)
code = pxspread.TA_INT_APO(0, 59, x, 5, 12, 1, 1, beg, nb, out, temp)
answers = {
    "APO": [pxspread.APO(x), pxspread.APO(x, 5, 12, 1)],
    "TA_INT_APO": [[code, int(beg[0]), int(nb[0])], out],
    "MA": [smoother.MA(x, 7, 0), smoother.MA(x, 7, 1)],
    "ADX": [dmtrend.ADX(x + 1, x - 1, x, 5)],
}
answers = {name: [a.tolist() if isinstance(a, np.ndarray) else a for a in values]
           for name, values in answers.items()}
answers = json.loads(json.dumps(answers).replace("NaN", "null"))
one = sys.modules["korvel.ta_func.corevals"]
held = [module.corevals is one for module in (_smoothing,)]
held += [module.TA_GLOBALS_UNSTABLE_PERIOD is one.TA_GLOBALS_UNSTABLE_PERIOD for module in (dmtrend, pxspread)]
with open(OUT, "w") as f:
    json.dump([failure, held, answers], f)
"""


def first_import_then_all(tmp_path, first, cls, error):
    case = f"FIRST, CLASS, ERROR = {first!r}, {cls!r}, {error}\n"
    return run_python(case + FIRST_IMPORT_THEN_ALL, tmp_path)


@pytest.fixture(scope="module")
def undisturbed(tmp_path_factory):
    failure, held, answers = first_import_then_all(
        tmp_path_factory.mktemp("undisturbed"), "korvel.ta_func.pxspread", None, "None")
    assert failure is None and all(held)
    return answers


@pytest.mark.parametrize("first, cls, error", [
    ("korvel.ta_func.pxspread", "smootherType", "KeyboardInterrupt"),
    ("korvel.ta_func.pxspread", "TA_FuncUnstId", "MemoryError"),
    ("korvel.ta_func.dmtrend", "smootherType", "MemoryError"),
    # The averages' own load imports corevals for the first time.
    ("korvel.ta_func.smoother", "smootherType", "KeyboardInterrupt"),
    ("korvel.ta_func._smoothing", "TA_outcomes", "KeyboardInterrupt"),
])
def test_failed_first_import_leaves_a_working_package(tmp_path, undisturbed, first, cls, error):
    failure, held, answers = first_import_then_all(tmp_path, first, cls, error)
    assert failure == error
    assert all(held)
    assert answers == undisturbed


# --- smoother: values -------------------------------------------------------

@pytest.mark.parametrize("start, end, period", [
    (0, 39, 1), (0, 39, 5), (3, 39, 5), (10, 10, 4), (0, 39, 40), (20, 30, 7),
])
def test_simple_average_matches_windows(series, start, end, period):
    code, beg, nb, out = run(start, end, series, period, 0)
    assert code is TA_outcomes.TA_SUCCESS
    assert beg == max(start, period - 1) and nb == end - beg + 1
    expected = [sma_ref(series, period, t) for t in range(beg, end + 1)]
    assert out[:nb].tolist() == expected


def test_simple_average_accurate_on_long_series():
    # A running total over many large inputs loses the digits of short windows.
    x = 1e6 + np.cumsum(np.random.default_rng(1).normal(size=200_000))
    code, beg, nb, out = run(0, x.shape[0] - 1, x, 3, 0)
    assert code is TA_outcomes.TA_SUCCESS
    windows = np.lib.stride_tricks.sliding_window_view(x, 3).sum(axis=1) / 3
    np.testing.assert_allclose(out[:nb], windows, rtol=1e-13)


@pytest.mark.parametrize("period", [1, 3, 26, 200])
def test_simple_average_tracks_exact_window_means(period):
    x = walk(50_000)
    code, beg, nb, out = run(0, x.shape[0] - 1, x, period, 0)
    assert code is TA_outcomes.TA_SUCCESS and (beg, nb) == (period - 1, x.shape[0] - period + 1)
    assert np.array_equal(out[:nb], window_means(x, period))


@pytest.mark.parametrize("at", [5, 30_000])            # early or late in the series
def test_simple_average_recovers_after_a_huge_input(at):
    period = 4
    x = walk(40_000)
    x[at] = 1e300
    code, beg, nb, out = run(0, x.shape[0] - 1, x, period, 0)
    assert np.array_equal(out[:nb], window_means(x, period))


@pytest.mark.filterwarnings("error")
@pytest.mark.parametrize("x, period, last", [
    ([1e300, 0.0, 0.0, 1.0], 2, 0.5),                   # 1 was absorbed beside 1e300
    ([1.0, 1e300, 0.0, 0.0], 2, 0.0),
    ([8.98846567431158e307, 0.0, 0.0], 2, 0.0),         # no overflow to -inf
    ([-1e300, 1.0, 1e300, 0.0, 0.0, 2.0], 3, 2.0 / 3),
    ([1e300, 1e16, 1.0, 1.0], 2, 1.0),                  # then 1 was absorbed beside 1e16
    ([1e20, 1e4, 1e-12, 1e-12], 2, 1e-12),
    ([1.797e308, 0.0, -1e300, 5.0, 5.0, 5.0], 2, 5.0),  # the first step overflows
    ([1.0, 1.7e308, 1.7e308], 2, 1.7e308),              # a sum beyond the double range
    ([1.0, 1e-20, 1e-40], 1, 1e-40),
])
def test_simple_average_of_huge_inputs(x, period, last):
    out = MA(np.array(x), period)
    assert out[-1] == last
    assert np.array_equal(out[period - 1:], window_means(x, period))


@pytest.mark.filterwarnings("error")
@pytest.mark.parametrize("x, fast, slow, last", [
    ([1e300, 0.0, 0.0, 1.0], 2, 3, 0.5 - 1 / 3),
    ([-1.797e308, 0.0, 0.0, 1e300, 0.0, 0.0, 0.0, 1.0], 2, 4, 0.25),
])
def test_oscillator_over_huge_inputs(x, fast, slow, last):
    assert APO(np.array(x), fast, slow)[-1] == last


SPIKES = st.builds(lambda exponent, sign: sign * 10.0 ** exponent,
                   st.floats(12, 300), st.sampled_from([-1.0, 1.0]))
# Inputs that trouble a running sum otherwise: tiny ones that its compensation
# rounds away, zeros, and ones whose differences overflow.
ODD_INPUTS = st.sampled_from([5e-324, -2.5e-308, 1e-300, 0.0, 1.7976931348623157e308,
                              -1.7976931348623157e308])


@st.composite
def spiky_walks(draw):
    """A random walk (around 0, 100 or 1e6, in steps of about 1 or 1e-9) with
    a few inputs replaced by spikes or odd inputs."""
    n = draw(st.integers(1, 300))
    rng = np.random.default_rng(draw(st.integers(0, 2**32 - 1)))
    level = draw(st.sampled_from([0.0, 100.0, 1e6]))
    step = draw(st.sampled_from([1.0, 1e-9]))
    x = level + step * np.cumsum(rng.normal(size=n))
    for _ in range(draw(st.integers(0, 6))):
        x[draw(st.integers(0, n - 1))] = draw(st.one_of(SPIKES, ODD_INPUTS))
    return x


@hypothesis.settings(derandomize=True, database=None, deadline=None, max_examples=300)
@given(x=spiky_walks(), period=st.integers(1, 40))
def test_simple_average_is_the_exact_window_mean(x, period):
    out = MA(x, period)
    assert np.isnan(out[:period - 1]).all()
    for t in range(period - 1, len(x)):
        window = x[t - period + 1:t + 1].tolist()
        assert out[t] == exact_mean(window), (t, window)


@pytest.mark.parametrize("n, at", [(12, 4), (1000, 300), (1000, 700)])
@pytest.mark.parametrize("bad", [math.inf, -math.inf, math.nan])
def test_simple_average_after_non_finite_input(n, at, bad):
    period = 3
    x = walk(n)
    x[at] = bad
    code, beg, nb, out = run(0, n - 1, x, period, 0)
    before, holding, after = out[:at - 2], out[at - 2:at + 1], out[at + 1:nb]
    assert np.isfinite(before).all()
    if math.isnan(bad):
        assert np.isnan(holding).all()
    else:
        assert (holding == bad).all()                   # infinite while in the window
    assert np.isnan(after).all()                        # NaN once it has left


@pytest.mark.parametrize("n, at", [(12, 4), (1000, 300)])
def test_simple_average_with_infinities_of_both_signs(n, at):
    x = walk(n)
    x[at], x[at + 1] = math.inf, -math.inf
    code, beg, nb, out = run(0, n - 1, x, 3, 0)
    assert np.isfinite(out[:at - 2]).all() and out[at - 2] == math.inf
    assert np.isnan(out[at - 1:nb]).all()               # from the second one on


@pytest.mark.parametrize("period, u", [(1, 0), (5, 0), (26, 3), (129, 0), (300, 7)])
def test_exponential_average_is_the_numpy_form(unstable, period, u):
    # Bit for bit: the seed sum as np.sum takes it, then the same recurrence.
    unstable(TA_FuncUnstId.TA_FUNC_UNST_EMA, u)
    x = walk(2000)
    for start in (0, 400):
        code, beg, nb, out = run(start, 1999, x, period, 1)
        assert beg == max(start, period - 1 + u)
        np.testing.assert_array_equal(out[:nb], ema_numpy(x, period, u, beg, 1999))


@pytest.mark.parametrize("start, end, period, u", [
    (0, 39, 5, 0), (7, 39, 5, 0), (0, 39, 5, 4), (12, 39, 3, 6),
    (0, 39, 1, 0), (0, 39, 40, 0), (0, 39, 30, 10),
])
def test_exponential_average_matches_direct(unstable, series, start, end,
                                            period, u):
    unstable(TA_FuncUnstId.TA_FUNC_UNST_EMA, u)
    code, beg, nb, out = run(start, end, series, period, 1)
    assert code is TA_outcomes.TA_SUCCESS
    assert beg == max(start, period - 1 + u) and nb == end - beg + 1
    expected = [ema_ref(series, period, u, beg, t) for t in range(beg, end + 1)]
    np.testing.assert_allclose(out[:nb], expected, rtol=1e-12)


def test_unstable_period_read_at_each_call(unstable, series):
    assert run(0, 39, series, 5, 1)[1] == 4
    unstable(TA_FuncUnstId.TA_FUNC_UNST_EMA, 3)
    assert run(0, 39, series, 5, 1)[1] == 7
    assert run(0, 39, series, 5, 0)[1] == 4      # the simple average has none


def test_kind_asked_of_the_enumeration_at_each_call(unstable, monkeypatch, series):
    unstable(smootherType.EXPONENTIAL, 3)
    APO(series, 5, 12, 1)
    beg, nb, out = _idx(), _idx(), np.zeros(40)
    with monkeypatch.context() as m:
        # Kind 1 now answers the member of kind 0, which has no unstable period.
        new = smootherType.__new__
        m.setattr(smootherType, "__new__", lambda cls, v: new(cls, 0 if v == 1 else v))
        assert pxspread(0, 39, series, 5, 12, 1, beg, nb, out) == TA_outcomes.TA_SUCCESS
        assert beg[0] == pxspread_Lookback(5, 12, 1) == 11
    unstable(smootherType.EXPONENTIAL, 0)
    np.testing.assert_array_equal(out[:nb[0]], APO(series, 5, 12, 1)[11:])


@pytest.mark.parametrize("kind", [0, 1])
@pytest.mark.parametrize("u", [0, 3])
@pytest.mark.parametrize("period", [1, 2, 12, 26])
def test_begin_index_is_lookback(unstable, series, kind, u, period):
    unstable(TA_FuncUnstId.TA_FUNC_UNST_EMA, u)
    code, beg, nb, _ = run(0, 39, series, period, kind)
    lookback = period - 1 + TA_GLOBALS_UNSTABLE_PERIOD(smootherType(kind))
    assert code is TA_outcomes.TA_SUCCESS
    assert beg == lookback == period - 1 + (u if kind == 1 else 0)
    assert nb == 40 - lookback


@pytest.mark.parametrize("kind", [0, 1])
@pytest.mark.parametrize("u", [0, 4])
@pytest.mark.parametrize("start, end", [(0, 39), (9, 39), (30, 33), (0, 15)])
@pytest.mark.parametrize("fast, slow", [(2, 12), (5, 5), (12, 26)])
def test_longer_run_lies_inside_shorter(unstable, series, kind, u, start, end,
                                        fast, slow):
    unstable(TA_FuncUnstId.TA_FUNC_UNST_EMA, u)
    fcode, fbeg, fnb, _ = run(start, end, series, fast, kind)
    scode, sbeg, snb, _ = run(start, end, series, slow, kind)
    assert fcode is scode is TA_outcomes.TA_SUCCESS
    assert 0 <= fnb <= end - start + 1 and 0 <= snb <= end - start + 1
    if snb:
        assert fbeg <= sbeg and sbeg + snb <= fbeg + fnb


# --- smoother: refusals and buffers -----------------------------------------

E = TA_outcomes


@pytest.mark.parametrize("start, end, period, kind, out_len, code", [
    (-1, 5, 3, 0, 7, E.TA_OUT_OF_RANGE_START_INDEX),
    (-1, -5, 0, 9, 7, E.TA_OUT_OF_RANGE_START_INDEX),
    (5, 4, 3, 0, 7, E.TA_OUT_OF_RANGE_END_INDEX),
    (0, -1, 3, 0, 7, E.TA_OUT_OF_RANGE_END_INDEX),
    (0, 10, 3, 0, 11, E.TA_OUT_OF_RANGE_END_INDEX),   # input holds 10
    (0, 9, 0, 0, 10, E.TA_BAD_PARAM),
    (0, 9, -3, 1, 10, E.TA_BAD_PARAM),
    (0, 9, 3, 0, 7, E.TA_BAD_PARAM),                  # 8 values, room for 7
    (0, 9, 3, 1, 0, E.TA_BAD_PARAM),
    (0, 9, 3, 2, 10, E.TA_MA_KIND_NOT_OFFERED),
    (0, 9, 3, 8, 10, E.TA_MA_KIND_NOT_OFFERED),
    (0, 9, 3, -1, 10, E.TA_MA_KIND_NOT_OFFERED),
    (0, 9, 3, 99, 10, E.TA_MA_KIND_NOT_OFFERED),
])
def test_refusals_write_nothing(start, end, period, kind, out_len, code):
    x = np.arange(10.0)
    got, beg, nb, out = run(start, end, x, period, kind, out_len=out_len)
    assert got is code
    assert beg == nb == SENTINEL_IDX
    assert (out == SENTINEL).all()
    assert (x == np.arange(10.0)).all()


@pytest.mark.parametrize("start, end, period, kind, code", [
    # Integers beyond 64 bits answer the codes their values call for.
    (2**65, 2**64, 0, 0, E.TA_OUT_OF_RANGE_END_INDEX),    # end < start, both that large
    (2**64, 2**65, 0, 0, E.TA_BAD_PARAM),
    (-2**70, 5, 3, 0, E.TA_OUT_OF_RANGE_START_INDEX),
    (0, 2**70, 3, 0, E.TA_OUT_OF_RANGE_END_INDEX),       # input too short
    (0, 9, -2**70, 0, E.TA_BAD_PARAM),
    (0, 9, 3, 2**70, E.TA_MA_KIND_NOT_OFFERED),
])
def test_refusals_of_very_large_integers(start, end, period, kind, code):
    x = np.arange(10.0)
    got, beg, nb, out = run(start, end, x, period, kind, out_len=10)
    assert got is code
    assert beg == nb == SENTINEL_IDX and (out == SENTINEL).all()


@pytest.mark.parametrize("kind", [0, 1])
def test_period_beyond_64_bits_leaves_no_value(kind):
    assert run(0, 9, np.arange(10.0), 2**70, kind, out_len=10)[:3] == (E.TA_SUCCESS, 0, 0)


@pytest.mark.parametrize("kind", [0, 1])
@pytest.mark.parametrize("start, end, period", [(0, 9, 11), (2, 3, 5)])
def test_empty_range(kind, start, end, period):
    got, beg, nb, out = run(start, end, np.arange(10.0), period, kind)
    assert got is TA_outcomes.TA_SUCCESS
    assert beg == nb == 0
    assert (out == SENTINEL).all()


@pytest.mark.parametrize("kind", [0, 1])
def test_read_only_input_and_long_output(series, kind):
    x = series.copy()
    x.flags.writeable = False
    code, beg, nb, out = run(3, 30, x, 4, kind, out_len=60)
    assert code is TA_outcomes.TA_SUCCESS and nb == 28
    assert (out[nb:] == SENTINEL).all()                # only nb values written
    assert np.isfinite(out[:nb]).all()
    assert (x == series).all()
    # Same values as from a writable input, which is left unchanged too.
    w = series.copy()
    assert (run(3, 30, w, 4, kind, out_len=60)[3] == out).all()
    assert (w == series).all()


@pytest.mark.parametrize("fmt", ["l", "n", "q"])
def test_index_buffer_formats(series, fmt):
    assert run(0, 39, series, 5, 0, idx_fmt=fmt)[:3] == \
        (TA_outcomes.TA_SUCCESS, 4, 36)


@pytest.mark.parametrize("index", [
    lambda: np.full(1, SENTINEL_IDX, ">i8"),
    lambda: (ctypes.c_int64.__ctype_be__ * 1)(SENTINEL_IDX),
], ids=["numpy", "ctypes"])
@pytest.mark.parametrize("period, written", [(5, (4, 36)), (41, (0, 0))])   # values, none
def test_big_endian_index_buffers_written_in_their_order(series, index, period, written):
    beg, nb = index(), index()
    code = smoother(0, 39, memoryview(series), period, 0, beg, nb, np.zeros(40))
    assert code is TA_outcomes.TA_SUCCESS
    assert (int(np.asarray(beg)[0]), int(np.asarray(nb)[0])) == written


def test_writes_land_in_a_slice_of_the_callers_array(series):
    # As the array-level road passes it: a view starting inside the result.
    result = np.full(40, np.nan)
    beg = np.zeros(1, dtype=np.intp)
    nb = np.zeros(1, dtype=np.intp)
    code = smoother(0, 39, memoryview(series), 5, 0, memoryview(beg),
                    memoryview(nb), memoryview(result[4:]))
    assert code == TA_outcomes.TA_SUCCESS
    assert np.isnan(result[:4]).all()
    np.testing.assert_allclose(result[4:], [sma_ref(series, 5, t)
                                            for t in range(4, 40)], rtol=1e-13)


@pytest.mark.parametrize("in_real, out_real, error", [
    (np.arange(5.0), [0.0] * 5, TypeError),                      # no buffer
    (np.arange(5.0), np.zeros(5, dtype=np.float32), TypeError),
    (np.arange(5, dtype=np.int64), np.zeros(5), TypeError),
    (np.arange(5.0), np.zeros((5, 1)), TypeError),
    (np.arange(5.0), None, TypeError),
    ([0.0] * 5, np.zeros(5), TypeError),
])
def test_unfit_buffers_raise_before_writing(in_real, out_real, error):
    beg, nb = sentinel_index(), sentinel_index()
    with pytest.raises(error):
        smoother(0, 4, in_real, 2, 0, memoryview(beg), memoryview(nb), out_real)
    assert beg[0] == nb[0] == SENTINEL_IDX


def _idx(dtype=np.intp, writable=True):
    a = sentinel_index(1, dtype)
    a.flags.writeable = writable
    return a


@pytest.mark.parametrize("args, error, message", [
    ((np.zeros(5, dtype=">f8"), _idx(), _idx(), np.zeros(5)), TypeError,
     "inReal must be a one-dimensional float64 buffer, got 1 dimension(s) of >f8"),
    ((np.zeros((5, 1)), _idx(), _idx(), np.zeros(5)), TypeError,
     "inReal must be a one-dimensional float64 buffer, got 2 dimension(s) of float64"),
    ((np.zeros(5), _idx(np.int32), _idx(), np.zeros(5)), TypeError,
     "outBegIdx must be a one-dimensional buffer of pointer-sized integers, "
     "got 1 dimension(s) of int32"),
    ((np.zeros(5), _idx(), np.zeros(1), np.zeros(5)), TypeError,
     "outNBElement must be a one-dimensional buffer of pointer-sized integers, "
     "got 1 dimension(s) of float64"),
    ((np.zeros(5), _idx(), _idx(), np.zeros(5, dtype=np.float32)), TypeError,
     "outReal must be a one-dimensional float64 buffer, got 1 dimension(s) of float32"),
    ((np.zeros(5), _idx(), _idx(), [0.0] * 5), TypeError,
     "memoryview: a bytes-like object is required, not 'list'"),
    ((np.zeros(5), _idx(), _idx(writable=False), np.zeros(5)), ValueError,
     "outNBElement must be a writable buffer"),
    ((np.zeros(5), _idx(), _idx(), read_only(np.zeros(5))), ValueError,
     "outReal must be a writable buffer"),
])
def test_unfit_buffer_messages(args, error, message):
    in_real, beg, nb, out_real = args
    raises(error, message, smoother, 0, 4, in_real, 2, 0, beg, nb, out_real)
    assert beg[0] == SENTINEL_IDX
    assert not isinstance(out_real, np.ndarray) or (out_real == 0).all()


@pytest.mark.parametrize("argument", [0, 1, 3, 4])
def test_integer_arguments_refuse_floats(argument):
    args = [0, 4, np.zeros(5), 2, 0, _idx(), _idx(), np.zeros(5)]
    args[argument] = 2.0
    raises(TypeError, "'float' object cannot be interpreted as an integer", smoother, *args)


def test_read_only_output_refused():
    out = np.zeros(5)
    out.flags.writeable = False
    beg = np.zeros(1, dtype=np.intp)
    with pytest.raises(ValueError):
        smoother(0, 4, np.arange(5.0), 2, 0, beg, np.zeros(1, dtype=np.intp),
                 memoryview(out))
    with pytest.raises(TypeError):
        smoother(0, 4, np.arange(5.0), 2, 0, np.zeros(1, dtype=np.int32),
                 beg, np.zeros(5))


@pytest.mark.parametrize("kind", [0, 1])
@pytest.mark.parametrize("n", [40, 1000])
def test_strided_and_shared_buffers(kind, n):
    x = walk(n)
    period, last = 5, n - 1
    expected = run(0, last, x, period, kind)[3][:n - period + 1]
    beg, nb = _idx(), _idx()
    # Every other element of a larger array, read backwards; written into every third.
    spaced = np.zeros(2 * n)
    spaced[1::2] = x[::-1]
    out = sentinel_doubles(3 * n)
    code = smoother(0, last, memoryview(spaced[::-2]), period, kind, memoryview(beg),
                    memoryview(nb), memoryview(out[::3]))
    assert code is E.TA_SUCCESS
    np.testing.assert_array_equal(out[::3][:nb[0]], expected)
    assert (out[::3][nb[0]:] == SENTINEL).all() and (np.delete(out, np.s_[::3]) == SENTINEL).all()
    # The output buffer over the input itself, from its first element on.
    shared = x.copy()
    code = smoother(0, last, memoryview(shared), period, kind, memoryview(beg), memoryview(nb),
                    memoryview(shared))
    np.testing.assert_array_equal(shared[:nb[0]], expected)
    np.testing.assert_array_equal(shared[nb[0]:], x[nb[0]:])


def test_buffers_released_on_every_path():
    x, out, beg, nb = np.arange(40.0), np.zeros(40), _idx(), _idx()
    before = [sys.getrefcount(a) for a in (x, out, beg, nb)]
    for _ in range(50):
        smoother(0, 39, x, 5, 0, beg, nb, out)                  # success
        smoother(0, 39, x, 50, 1, beg, nb, out)                 # nothing to compute
        smoother(0, 39, x, 5, 0, beg, np.zeros(0, np.intp), out)  # code after buffers
        with pytest.raises(TypeError):
            smoother(0, 39, x, 5, 0, beg, nb, out.astype(np.float32))
    assert [sys.getrefcount(a) for a in (x, out, beg, nb)] == before


def test_unstable_period_getter_rebound(monkeypatch, series):
    monkeypatch.setattr(corevals, "TA_GLOBALS_UNSTABLE_PERIOD", lambda key: 3)
    assert run(0, 39, series, 5, 1)[1] == 7
    assert run(0, 39, series, 5, 0)[1] == 7
    monkeypatch.setattr(corevals, "TA_GLOBALS_UNSTABLE_PERIOD", lambda key: -1)
    raises(ValueError, "unstable period must be >= 0, got -1", run, 0, 39, series, 5, 1)


# --- MA ---------------------------------------------------------------------

@pytest.mark.parametrize("kind", [0, 1])
def test_ma_is_nan_led_smoother(unstable, series, kind):
    unstable(TA_FuncUnstId.TA_FUNC_UNST_EMA, 2)
    x = np.concatenate([[np.nan] * 3, series])
    got = MA(x, timeperiod=6, matype=kind)
    lookback = 5 + (2 if kind == 1 else 0)
    code, beg, nb, out = run(0, 39, series, 6, kind)
    assert got.shape == x.shape
    assert np.isnan(got[:3 + lookback]).all()
    assert (got[3 + lookback:] == out[:nb]).all()
    assert np.isnan(MA([np.nan] * 4)).all() and MA([]).shape == (0,)


def test_ma_raises_on_failure_code():
    with pytest.raises(ValueError, match="TA_MA_KIND_NOT_OFFERED"):
        MA(np.arange(10.0), 3, 2)
    with pytest.raises(ValueError, match="TA_BAD_PARAM"):
        MA(np.arange(10.0), 0)
