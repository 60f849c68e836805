import builtins
import ctypes
import re
import types

import numpy as np
import pytest

from korvel import outcomes, settings
from korvel.outcomes import TA_outcomes
from korvel.ta_func import argcheck, corevals, pxspread
from korvel.ta_func import smoother as smoother_module
from korvel.ta_func.corevals import TA_FuncUnstId, TA_INTEGER_DEFAULT, smootherType

from support import (SENTINEL, SENTINEL_IDX, BufferView, Buffers, native_entry, read_only,
                     run_python, sentinel_doubles, sentinel_index, traceback_names, unstable,
                     view_of)  # unstable: a fixture

D = TA_INTEGER_DEFAULT
SUCCESS = int(TA_outcomes.TA_SUCCESS)
BAD_PARAM = int(TA_outcomes.TA_BAD_PARAM)
START_INDEX = int(TA_outcomes.TA_OUT_OF_RANGE_START_INDEX)
END_INDEX = int(TA_outcomes.TA_OUT_OF_RANGE_END_INDEX)
BOUNDS = re.escape("Out of bounds on buffer access (axis 0)")
INDEX_FORMAT = memoryview(np.zeros(1, dtype=np.intp)).format
PERIOD_ERROR = re.escape("function failed with error code 2: Bad Parameter (TA_BAD_PARAM)")


def address(buffer):
    return np.asarray(buffer).__array_interface__["data"][0]


def prices(n, seed=3):
    return 50.0 + np.cumsum(np.random.default_rng(seed).normal(size=n))


class FakeSmoother:
    """Stands in for the outside moving average: records what each call
    receives and writes the planned run (code, begin, count, values)."""

    def __init__(self, *runs):
        self.runs = list(runs)
        self.calls = []

    def __call__(self, *args, **kwargs):
        assert not kwargs
        start, end, in_real, period, kind, begin, count, out = args
        views = (in_real, begin, count, out)
        self.calls.append(types.SimpleNamespace(
            args=args,
            types=[type(a) for a in args],
            values=(start, end, period, kind),
            readonly=[v.readonly for v in views],
            formats=[v.format for v in views],
            addresses=[address(v) for v in views],
            index_contents=(np.asarray(begin).tolist(), np.asarray(count).tolist()),
            out_contents=np.asarray(out).copy(),
        ))
        run = self.runs[len(self.calls) - 1]
        if "raise" in run:
            raise run["raise"]
        values = np.asarray(run.get("values", []), dtype=float)
        np.asarray(out)[:values.shape[0]] = values
        if "begin" in run:
            np.asarray(begin)[0] = run["begin"]
            np.asarray(count)[0] = run["count"]
        return run["code"]


def run_core(smoother=None, monkeypatch=None, fast=3, slow=5, kind=0, percentage=0,
             n_in=10, n_out=6, n_temp=10, start=0, end=None):
    """TA_INT_APO over sentinel-filled buffers; returns them with the code."""
    if smoother is not None:
        monkeypatch.setattr(pxspread, "smoother", smoother)
    b = Buffers(prices(n_in), out_len=n_out, temp_len=n_temp)
    b.code = b.call(pxspread.TA_INT_APO, start, n_in - 1 if end is None else end, fast, slow, kind,
                    percentage)
    return b


def sma(x, period):
    out = np.full(x.shape[0], np.nan)
    for i in range(period - 1, x.shape[0]):
        out[i] = np.mean(x[i - period + 1:i + 1])
    return out


def ema(x, period):
    out = np.full(x.shape[0], np.nan)
    k = 2.0 / (period + 1)
    value = np.mean(x[:period])
    out[period - 1] = value
    for i in range(period, x.shape[0]):
        value = (x[i] - value) * k + value
        out[i] = value
    return out


# --- the load ------------------------------------------------------------------------

@pytest.mark.parametrize("home, name, error", [
    ("korvel.ta_func.corevals", "TA_FuncUnstId", "ImportError: cannot import name TA_FuncUnstId"),
    ("korvel.ta_func.smoother", "MA", "ImportError: cannot import name MA"),
    ("builtins", "range", "NameError: name range is not defined"),
])
def test_import_fails_without_a_name(home, name, error):
    # Names bound at load and never used afterwards are still required; a
    # later import runs the load again from the start.
    out = run_python(f"""
        import importlib, traceback
        home = importlib.import_module({home!r})
        saved = getattr(home, {name!r})
        delattr(home, {name!r})
        try:
            import korvel.ta_func.pxspread
        except Exception as error:
            print(type(error).__name__ + ":", str(error).replace("'", ""))
            print([e.name for e in traceback.extract_tb(error.__traceback__)][-1])
        setattr(home, {name!r}, saved)
        from korvel.ta_func import pxspread
        print(pxspread.pxspread_Lookback(12, 26, 0))
    """)
    assert out.splitlines() == [error, "init korvel.ta_func.pxspread", "25"]


def test_loop_uses_the_builtins_held_at_load():
    # zip and range replaced before the load: the loop goes through them, and
    # each pair they produce is bounds-tested.
    out = run_python("""
        import builtins
        real_zip, real_range = builtins.zip, builtins.range
        seen, plan = [], {}
        def my_range(*a):
            seen.append(("range", a))
            return real_range(*a)
        def my_zip(*a):
            seen.append(("zip", len(a)))
            return iter(plan["pairs"]) if "pairs" in plan else real_zip(*a)
        builtins.zip, builtins.range = my_zip, my_range
        import numpy as np
        from korvel.ta_func import pxspread
        from korvel.ta_func.smoother import MA
        builtins.zip, builtins.range = real_zip, real_range
        seen.clear()

        x = 50.0 + np.arange(12.0) ** 1.5
        beg, nb = np.zeros(1, np.intp), np.zeros(1, np.intp)
        out, temp = np.zeros(12), np.zeros(12)
        print(pxspread.TA_INT_APO(0, 11, x, 3, 5, 0, 0, beg, nb, out, temp), seen)
        print(np.allclose(out[:8], (MA(x, 3) - MA(x, 5))[4:]), beg[0], nb[0])

        plan["pairs"] = [(0, 2), (1, 99)]
        try:
            pxspread.TA_INT_APO(0, 11, x, 3, 5, 0, 0, beg, nb, out, temp)
        except IndexError as error:
            print(error, out[0] == temp[2] - MA(x, 5)[4], out[1] == MA(x, 5)[5], beg[0], nb[0])
        plan["pairs"] = [(0, 2, 3)]
        try:
            pxspread.TA_INT_APO(0, 11, x, 3, 5, 0, 0, beg, nb, out, temp)
        except ValueError as error:
            print(error)
    """)
    assert out.splitlines() == [
        "0 [('range', (8,)), ('range', (2, 10)), ('zip', 2)]",
        "True 4 8",
        "Out of bounds on buffer access (axis 0) True True 4 8",
        "too many values to unpack (expected 2)",
    ]


def test_later_rebinding_of_builtins_changes_nothing(monkeypatch):
    def refuse(*args):
        raise AssertionError("rebound builtin used")
    x = prices(40)
    with monkeypatch.context() as m:
        m.setattr(builtins, "zip", refuse)
        m.setattr(builtins, "range", refuse)
        result = pxspread.APO(x)
    expected = smoother_module.MA(x, 12) - smoother_module.MA(x, 26)
    np.testing.assert_allclose(result, expected, rtol=1e-13)


# --- pxspread_Lookback and the option checks of pxspread -------------------------------

OPTION_CASES = [
    # fast, slow, kind, lookback, (fast, slow, kind) reaching the core or None
    (D, D, D, 25, (12, 26, 0)),
    (26, 12, 0, 25, (12, 26, 0)),
    (12, 12, 0, 11, (12, 12, 0)),
    (2, 2, 0, 1, (2, 2, 0)),
    (2, 100000, 8, 99999, (2, 100000, 8)),
    (100000, D, D, 99999, (26, 100000, 0)),
    (1, 26, 0, -1, None),
    (100001, 26, 0, -1, None),
    (12, 1, 0, -1, None),
    (12, 100001, 0, -1, None),
    (12, 26, -1, -1, None),
    (12, 26, 9, -1, None),
    (1, 26, 99, -1, None),
    (2.9, 26.5, 0.7, 25, (2, 26, 0)),
]


@pytest.mark.parametrize("fast, slow, kind, lookback, reaching", OPTION_CASES)
def test_options(monkeypatch, fast, slow, kind, lookback, reaching):
    assert pxspread.pxspread_Lookback(fast, slow, kind) == lookback
    fake = FakeSmoother({"code": 0, "begin": 0, "count": 0}, {"code": 0, "begin": 0, "count": 0})
    b = Buffers(prices(5))
    monkeypatch.setattr(pxspread, "smoother", fake)
    code = b.call(pxspread.pxspread, 0, 4, fast, slow, kind)
    if reaching is None:
        assert code == BAD_PARAM and fake.calls == []
        assert b.untouched()
    else:
        assert code == SUCCESS
        assert [c.values[2:] for c in fake.calls] == [(reaching[0], reaching[2]),
                                                      (reaching[1], reaching[2])]


def test_lookback_adds_the_unstable_period(unstable):
    unstable(TA_FuncUnstId.TA_FUNC_UNST_EMA, 5)
    assert pxspread.pxspread_Lookback(12, 26, 1) == 30
    assert pxspread.pxspread_Lookback(12, 26, D) == 25


def test_marker_compared_first_in_order_with_int_on_the_left(monkeypatch):
    class Marker:
        def __init__(self, matches):
            self.matches, self.seen = matches, []

        def __eq__(self, other):  # reached through int.__eq__ returning NotImplemented
            self.seen.append(other)
            return other == self.matches

    marker = Marker(matches=1)
    monkeypatch.setattr(pxspread, "TA_INTEGER_DEFAULT", marker)
    # 1 is out of range but equals the marker: the default wins.
    assert pxspread.pxspread_Lookback(1, 30, 0) == 29
    assert marker.seen == [1, 30, 0] and all(type(v) is int for v in marker.seen)
    marker.seen.clear()
    assert pxspread.pxspread_Lookback(0, 26, 99) == -1
    assert marker.seen == [0]

    # The index tests come before any option.
    marker.seen.clear()
    out = sentinel_doubles(3)
    assert pxspread.pxspread(-1, 2, out, 0, 0, 99, sentinel_index(), sentinel_index(),
                             out) == START_INDEX
    assert pxspread.pxspread(5, 4, out, 0, 0, 99, sentinel_index(), sentinel_index(),
                             out) == END_INDEX
    assert pxspread.pxspread(0, -1, out, 0, 0, 99, sentinel_index(), sentinel_index(),
                             out) == END_INDEX
    assert marker.seen == [] and (out == SENTINEL).all()

    monkeypatch.setattr(pxspread, "TA_INTEGER_DEFAULT", 7)
    assert pxspread.pxspread_Lookback(7, 30, 7) == 29
    assert pxspread.pxspread_Lookback(D, 26, 0) == -1
    monkeypatch.setattr(pxspread, "TA_INTEGER_DEFAULT", -2**70)
    assert pxspread.pxspread_Lookback(12, 26, -1) == -1


def test_index_checks_write_nothing(monkeypatch):
    fake = FakeSmoother()
    monkeypatch.setattr(pxspread, "smoother", fake)
    beg, nb, out = sentinel_index(), sentinel_index(), sentinel_doubles(5)
    for start, end, code in [(-1, 4, START_INDEX), (-1, -5, START_INDEX), (5, 4, END_INDEX),
                             (0, -1, END_INDEX)]:
        assert pxspread.pxspread(start, end, prices(5), 12, 26, 0, beg, nb, out) == code
    assert fake.calls == [] and beg[0] == nb[0] == SENTINEL_IDX and (out == SENTINEL).all()


def test_range_checks_off(monkeypatch):
    monkeypatch.setattr(pxspread, "TA_FUNC_NO_RANGE_CHECK", True)
    assert pxspread.pxspread_Lookback(1, 1, 0) == 0
    assert pxspread.pxspread_Lookback(100001, 2, 0) == 100000
    with pytest.raises(ValueError) as excinfo:
        pxspread.pxspread_Lookback(12, 26, 99)  # smootherType refuses the kind
    assert "korvel.ta_func.pxspread.pxspread_Lookback" in traceback_names(excinfo)

    # Options and indices reach the core unchanged; the stand-in answers them.
    fake = FakeSmoother({"code": 0, "begin": 0, "count": 0}, {"code": 0, "begin": 0, "count": 0})
    monkeypatch.setattr(pxspread, "smoother", fake)
    code = pxspread.pxspread(-1, 4, prices(5), 1, D, 99, sentinel_index(), sentinel_index(),
                             np.zeros(5))
    assert code == SUCCESS
    assert [c.values for c in fake.calls] == [(-1, 4, D, 99), (-1, 4, 1, 99)]
    with pytest.raises(ValueError, match="negative dimensions"):
        pxspread.pxspread(5, 2, prices(5), 12, 26, 0, sentinel_index(), sentinel_index(),
                          np.zeros(5))


@pytest.mark.parametrize("switch, checks", [(1, False), ("yes", False), ([], True), (0, True)])
def test_switch_by_truth(monkeypatch, switch, checks):
    monkeypatch.setattr(pxspread, "TA_FUNC_NO_RANGE_CHECK", switch)
    assert pxspread.pxspread_Lookback(1, 1, 0) == (-1 if checks else 0)


def test_switch_failures_propagate(monkeypatch):
    class Broken:
        def __bool__(self):
            raise RuntimeError("no truth")

    monkeypatch.setattr(pxspread, "TA_FUNC_NO_RANGE_CHECK", Broken())
    with pytest.raises(RuntimeError, match="no truth"):
        pxspread.pxspread_Lookback(12, 26, 0)
    with pytest.raises(RuntimeError, match="no truth") as excinfo:
        pxspread.pxspread(0, 4, prices(5), 12, 26, 0, sentinel_index(), sentinel_index(),
                          np.zeros(5))
    assert "korvel.ta_func.pxspread.pxspread" in traceback_names(excinfo)
    monkeypatch.delattr(pxspread, "TA_FUNC_NO_RANGE_CHECK")
    with pytest.raises(NameError, match="name 'TA_FUNC_NO_RANGE_CHECK' is not defined"):
        pxspread.pxspread_Lookback(12, 26, 0)


def test_lookback_asks_the_unstable_period_of_the_kind(monkeypatch):
    seen = []

    def unstable_period(key):
        seen.append(key)
        return answer

    monkeypatch.setattr(pxspread, "TA_GLOBALS_UNSTABLE_PERIOD", unstable_period)
    answer = np.int64(3)
    assert pxspread.pxspread_Lookback(12, 26, D) == 28
    assert seen == [smootherType.SIMPLE] and type(seen[0]) is smootherType
    answer = 2.5
    with pytest.raises(TypeError, match="cannot be interpreted as an integer"):
        pxspread.pxspread_Lookback(12, 26, 0)
    monkeypatch.setattr(pxspread, "smootherType", lambda kind: f"kind {kind}")
    answer = 1
    assert pxspread.pxspread_Lookback(12, 26, 8) == 26 and seen[-1] == "kind 8"


def test_pxspread_scratch_buffer(monkeypatch):
    fake = FakeSmoother({"code": 0, "begin": 4, "count": 0}, {"code": 0, "begin": 0, "count": 0})
    monkeypatch.setattr(pxspread, "smoother", fake)
    assert pxspread.pxspread(2, 8, prices(10), 12, 26, 0, sentinel_index(), sentinel_index(),
                             np.zeros(7)) == SUCCESS
    fast = fake.calls[0]
    assert fast.out_contents.shape == (7,) and np.isnan(fast.out_contents).all()
    assert fast.readonly[3] is False and fast.formats[3] == "d"


def test_pxspread_refuses_none_from_the_interpreter():
    x = prices(5)
    with pytest.raises(TypeError, match="Argument 'outBegIdx' must not be None"):
        pxspread.pxspread(0, 4, x, 12, 26, 0, None, sentinel_index(), None)
    with pytest.raises(TypeError, match="an integer is required"):
        pxspread.pxspread(0, 4, None, "12", 26, 0, None, None, None)


# --- TA_INT_APO ------------------------------------------------------------------------------

def test_core_calls_smoother_fast_run_first(monkeypatch):
    fast_values, slow_values = [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], [10.0, 20.0, 30.0]
    fake = FakeSmoother({"code": 0, "begin": 2, "count": 6, "values": fast_values},
                        {"code": TA_outcomes.TA_SUCCESS, "begin": 5, "count": 3,
                         "values": slow_values})
    # Periods given the wrong way round, the kind as a NumPy scalar.
    b = run_core(fake, monkeypatch, fast=5, slow=3, kind=np.int64(1), start=1, end=9)
    assert b.code == SUCCESS and type(b.code) is int
    fast, slow = fake.calls
    for call in fake.calls:
        assert call.types == [int, int, memoryview, int, int, memoryview, memoryview, memoryview]
        assert call.readonly == [True, False, False, False]
        assert call.formats == ["d", INDEX_FORMAT, INDEX_FORMAT, "d"]
        assert call.index_contents == ([0], [0])
        assert call.addresses[0] == address(b.inReal)
    assert fast.values == (1, 9, 3, 1) and slow.values == (1, 9, 5, 1)
    assert fast.addresses[3] == address(b.tempBuffer) and slow.addresses[3] == address(b.outReal)
    scratch = fast.addresses[1:3] + slow.addresses[1:3]
    assert len(set(scratch)) == 4
    assert not {address(b.outBegIdx), address(b.outNBElement)} & set(scratch)

    # begOffset 3: outReal[k] = tempBuffer[k + 3] - outReal[k].
    np.testing.assert_array_equal(b.outReal[:3], np.array(fast_values[3:6]) - slow_values)
    assert (b.outReal[3:] == SENTINEL).all()
    assert b.outBegIdx[0] == 5 and b.outNBElement[0] == 3


def test_core_scratch_buffers_made_in_order(monkeypatch):
    made = []

    def zeros(shape, dtype):
        made.append(np.zeros(shape, dtype=dtype))
        return made[-1]

    monkeypatch.setattr(pxspread, "np", types.SimpleNamespace(zeros=zeros, intp=np.intp))
    fake = FakeSmoother({"code": 0, "begin": 0, "count": 0}, {"code": 0, "begin": 0, "count": 0})
    run_core(fake, monkeypatch)
    slow_begin, slow_count, fast_begin, fast_count = map(address, made)
    assert [a.shape for a in made] == [(1,)] * 4
    assert fake.calls[0].addresses[1:3] == [fast_begin, fast_count]
    assert fake.calls[1].addresses[1:3] == [slow_begin, slow_count]


@pytest.mark.parametrize("periods", [(3, 5), (5, 3)])
def test_core_with_the_stand_in(periods):
    b = run_core(fast=periods[0], slow=periods[1], n_in=12, n_out=12, n_temp=12)
    x = b.inReal
    assert b.code == SUCCESS and b.outBegIdx[0] == 4 and b.outNBElement[0] == 8
    np.testing.assert_allclose(b.outReal[:8], (sma(x, 3) - sma(x, 5))[4:], rtol=1e-13)


def test_core_equal_periods_give_zeros():
    b = run_core(fast=4, slow=4, n_out=10)
    assert b.outNBElement[0] == 7 and (b.outReal[:7] == 0.0).all()


@pytest.mark.parametrize("failing, code", [(0, TA_outcomes.TA_MA_KIND_NOT_OFFERED),
                                           (0, 2), (1, TA_outcomes.TA_OUT_OF_RANGE_END_INDEX)])
def test_core_failed_run(monkeypatch, failing, code):
    runs = [{"code": 0, "begin": 1, "count": 4, "values": [1.0] * 4},
            {"code": 0, "begin": 3, "count": 2, "values": [5.0, 6.0]}]
    runs[failing]["code"] = code
    fake = FakeSmoother(*runs)
    b = run_core(fake, monkeypatch)
    assert b.code == int(code) and type(b.code) is int
    assert len(fake.calls) == failing + 1
    assert b.outBegIdx[0] == 0 and b.outNBElement[0] == 0
    expected = [SENTINEL] * 6 if failing == 0 else [5.0, 6.0] + [SENTINEL] * 4
    np.testing.assert_array_equal(b.outReal, expected)


def test_core_slow_run_without_values(monkeypatch):
    fake = FakeSmoother({"code": 0, "begin": 3, "count": 2, "values": [1.0, 2.0]},
                        {"code": 0, "begin": 7, "count": 0})
    b = run_core(fake, monkeypatch)
    assert (b.code, b.outBegIdx[0], b.outNBElement[0]) == (SUCCESS, 7, 0)
    assert (b.outReal == SENTINEL).all()


@pytest.mark.parametrize("run, error, message", [
    ({"code": "0"}, TypeError, "an integer is required"),
    ({"code": 2**31}, OverflowError, "value too large to convert to int"),
    ({"raise": RuntimeError("smoother broke")}, RuntimeError, "smoother broke"),
])
def test_core_errors_leave_index_buffers(monkeypatch, run, error, message):
    fake = FakeSmoother(run)
    with pytest.raises(error, match=message) as excinfo:
        run_core(fake, monkeypatch)
    assert "korvel.ta_func.pxspread.TA_INT_APO" in traceback_names(excinfo)
    # Through pxspread, its own entry follows.
    beg = sentinel_index()
    fake.calls.clear()
    with pytest.raises(error) as excinfo:
        pxspread.pxspread(0, 9, prices(10), 3, 5, 0, beg, beg, np.zeros(10))
    names = traceback_names(excinfo)
    assert names.index("korvel.ta_func.pxspread.TA_INT_APO") > names.index(
        "korvel.ta_func.pxspread.pxspread")
    assert beg[0] == SENTINEL_IDX


@pytest.mark.parametrize("flag", [1, 2, -1])
def test_core_percentage_form(monkeypatch, flag):
    asked = []

    def is_zero(x):
        asked.append(x)
        return corevals.TA_IS_ZERO(x)

    monkeypatch.setattr(pxspread, "TA_IS_ZERO", is_zero)
    slow = [7.91, 1e-9, 4.0, np.nan, -0.5]
    fake = FakeSmoother({"code": 0, "begin": 0, "count": 5, "values": [6.52, 5.0, 2.0, 1.0, 0.5]},
                        {"code": 0, "begin": 0, "count": 5, "values": slow})
    b = run_core(fake, monkeypatch, percentage=flag)
    # Subtract, divide, multiply, in that order: (6.52 - 7.91) * 100 / 7.91 rounds otherwise.
    expected = [-17.572692793931736, 0.0, -50.0, np.nan, -200.0]
    np.testing.assert_array_equal(b.outReal[:5], expected)
    assert np.copysign(1.0, b.outReal[1]) == 1.0
    assert asked[:3] == slow[:3] and np.isnan(asked[3]) and asked[4] == -0.5
    assert all(type(x) is float for x in asked)


def test_core_percentage_exact_zero(monkeypatch):
    monkeypatch.setattr(pxspread, "TA_IS_ZERO", lambda x: False)
    monkeypatch.setattr(pxspread, "smoother", FakeSmoother(
        {"code": 0, "begin": 0, "count": 3, "values": [3.0, 5.0, 2.0]},
        {"code": 0, "begin": 0, "count": 3, "values": [2.0, -0.0, 4.0]}))
    out, begin, count = sentinel_doubles(3), sentinel_index(), sentinel_index()
    with pytest.raises(ZeroDivisionError, match="^float division$") as excinfo:
        pxspread.TA_INT_APO(0, 2, prices(3), 3, 5, 0, 1, begin, count, out, np.zeros(3))
    assert "korvel.ta_func.pxspread.TA_INT_APO" in traceback_names(excinfo)
    # Earlier outputs converted, later ones still the slow average, indices untouched.
    np.testing.assert_array_equal(out, [50.0, -0.0, 4.0])
    assert begin[0] == count[0] == SENTINEL_IDX


def test_core_difference_form_never_asks_zero(monkeypatch):
    def refuse(x):
        raise AssertionError("TA_IS_ZERO called")
    monkeypatch.setattr(pxspread, "TA_IS_ZERO", refuse)
    assert run_core(n_out=10).code == SUCCESS


BROKEN_RUNS = [
    # (fast begin, fast count, slow begin, slow count, outReal, tempBuffer)
    pytest.param(0, 10, 4, 6, 3, 10, id="slow count beyond outReal"),
    pytest.param(5, 5, 3, 2, 6, 10, id="slow run begins before the fast run"),
    pytest.param(0, 4, 2, 3, 6, 4, id="slow run ends past tempBuffer"),
    pytest.param(0, 4, 10, 1, 6, 4, id="slow run begins past tempBuffer"),
]


@pytest.mark.parametrize("fast_begin, fast_count, slow_begin, slow_count, n_out, n_temp",
                         BROKEN_RUNS)
@pytest.mark.parametrize("percentage", [0, 1])
def test_core_refuses_runs_outside_its_buffers(monkeypatch, fast_begin, fast_count, slow_begin,
                                               slow_count, n_out, n_temp, percentage):
    def refuse(x):
        raise AssertionError("TA_IS_ZERO called")
    monkeypatch.setattr(pxspread, "TA_IS_ZERO", refuse)
    slow_values = [7.0] * min(slow_count, n_out)
    fake = FakeSmoother({"code": 0, "begin": fast_begin, "count": fast_count},
                        {"code": 0, "begin": slow_begin, "count": slow_count,
                         "values": slow_values})
    with pytest.raises(IndexError, match=BOUNDS):
        run_core(fake, monkeypatch, n_out=n_out, n_temp=n_temp, percentage=percentage)
    assert len(fake.calls) == 2
    # Nothing was oscillated: outReal holds what the slow run wrote.
    out = fake.calls[1].args[7]
    np.testing.assert_array_equal(np.asarray(out)[:len(slow_values)], slow_values)


@pytest.mark.parametrize("empty", ["outBegIdx", "outNBElement"])
def test_core_refuses_empty_index_buffers(monkeypatch, empty):
    fake = FakeSmoother()
    monkeypatch.setattr(pxspread, "smoother", fake)
    buffers = {"outBegIdx": sentinel_index(), "outNBElement": sentinel_index()}
    buffers[empty] = np.zeros(0, dtype=np.intp)
    with pytest.raises(IndexError, match=BOUNDS):
        pxspread.TA_INT_APO(0, 9, prices(10), 3, 5, 0, 0, buffers["outBegIdx"],
                            buffers["outNBElement"], np.zeros(10), np.zeros(10))
    assert fake.calls == []


def test_core_refuses_empty_scratch_buffers(monkeypatch):
    monkeypatch.setattr(pxspread, "np", types.SimpleNamespace(
        zeros=lambda shape, dtype: np.zeros(0, dtype=dtype), intp=np.intp))
    fake = FakeSmoother({"code": 0}, {"code": 0})
    with pytest.raises(IndexError, match=BOUNDS):
        run_core(fake, monkeypatch)
    # A failing run reads no scratch buffer and answers its code.
    fake = FakeSmoother({"code": 4})
    assert run_core(fake, monkeypatch).code == 4


def test_core_refuses_none_and_converts_in_order():
    x = prices(10)
    with pytest.raises(TypeError, match="Argument 'inReal' must not be None"):
        pxspread.TA_INT_APO(0, 9, None, 3, 5, 0, 0, None, None, None, None)
    with pytest.raises(TypeError, match="Argument 'tempBuffer' must not be None"):
        pxspread.TA_INT_APO(0, 9, x, 3, 5, 0, 0, sentinel_index(), sentinel_index(), x, None)
    with pytest.raises(TypeError):
        pxspread.TA_INT_APO(0.0, 9, x, 3, 5, 0, 0, sentinel_index(), sentinel_index(), x, x)


# --- names read at each use, here and not in their home modules ---------------------------

@pytest.mark.parametrize("home, name", [
    (smoother_module, "smoother"), (corevals, "TA_IS_ZERO"), (corevals, "TA_INTEGER_DEFAULT"),
    (corevals, "TA_GLOBALS_UNSTABLE_PERIOD"), (settings, "TA_FUNC_NO_RANGE_CHECK"), (outcomes, "TA_outcomes"), (argcheck, "check_array"),
])
def test_home_modules_do_not_matter(monkeypatch, home, name):
    x = prices(40)
    expected = pxspread.APO(x)
    percent = run_core(percentage=1, n_out=10).outReal
    monkeypatch.setattr(home, name, object())
    assert pxspread.pxspread_Lookback(D, 26, 0) == 25
    if name == "TA_GLOBALS_UNSTABLE_PERIOD":
        return  # the stand-in smoother reads this one from corevals itself
    np.testing.assert_array_equal(pxspread.APO(x), expected)
    np.testing.assert_array_equal(run_core(percentage=1, n_out=10).outReal, percent)


def test_outcomes_read_here(monkeypatch):
    class Codes:
        TA_SUCCESS = 5
        TA_BAD_PARAM = 6
        TA_OUT_OF_RANGE_START_INDEX = 7
        TA_OUT_OF_RANGE_END_INDEX = 8

    monkeypatch.setattr(pxspread, "TA_outcomes", Codes)
    fake = FakeSmoother({"code": 5, "begin": 1, "count": 2, "values": [2.0, 3.0]},
                        {"code": 5, "begin": 2, "count": 1, "values": [0.5]})
    b = run_core(fake, monkeypatch)
    assert (b.code, b.outBegIdx[0], b.outNBElement[0], b.outReal[0]) == (5, 2, 1, 2.5)
    x = np.zeros(3)
    assert pxspread.pxspread(-1, 2, x, 12, 26, 0, sentinel_index(), sentinel_index(), x) == 7
    assert pxspread.pxspread(0, 2, x, 1, 26, 0, sentinel_index(), sentinel_index(), x) == 6
    monkeypatch.setattr(pxspread, "TA_outcomes", types.SimpleNamespace())
    with pytest.raises(AttributeError):
        pxspread.pxspread(-1, 2, x, 12, 26, 0, sentinel_index(), sentinel_index(), x)


@pytest.mark.parametrize("name, error, message", [
    ("smoother", NameError, "name 'smoother' is not defined"),
    ("np", NameError, "name 'np' is not defined"),
    ("TA_outcomes", NameError, "name 'TA_outcomes' is not defined"),
    ("TA_IS_ZERO", NameError, "name 'TA_IS_ZERO' is not defined"),
])
def test_core_names_missing(monkeypatch, name, error, message):
    monkeypatch.delattr(pxspread, name)
    with pytest.raises(error, match=message):
        run_core(percentage=1)


def test_np_rebound_here(monkeypatch):
    monkeypatch.setattr(pxspread, "np", types.SimpleNamespace(intp=np.intp))
    with pytest.raises(AttributeError, match="zeros"):
        run_core()


# --- APO --------------------------------------------------------------------------------------

def test_apo_thirty_values():
    x = prices(30)
    result = pxspread.APO(x)
    assert result.dtype == np.float64 and result.shape == (30,)
    assert np.isnan(result[:25]).all()
    np.testing.assert_allclose(result[25:], (sma(x, 12) - sma(x, 26))[25:], rtol=1e-12)
    assert np.isnan(pxspread.APO(prices(25))).all()


@pytest.mark.parametrize("kind, average, unstable_period", [(0, sma, 0), (1, ema, 0), (1, ema, 3)])
@pytest.mark.parametrize("leading", [0, 3])
def test_apo_against_direct_computation(unstable, kind, average, unstable_period, leading):
    unstable(TA_FuncUnstId.TA_FUNC_UNST_EMA, unstable_period)
    x = prices(60)
    real = np.concatenate([np.full(leading, np.nan), x])
    result = pxspread.APO(real, 5, 17, kind)
    first = leading + 16 + (unstable_period if kind == 1 else 0)
    assert result.shape == real.shape and np.isnan(result[:first]).all()
    expected = (average(x, 5) - average(x, 17))[first - leading:]
    np.testing.assert_allclose(result[first:], expected, rtol=1e-12)
    np.testing.assert_array_equal(pxspread.APO(real, 17, 5, kind), result)


@pytest.mark.parametrize("options", [dict(fastperiod=200000), dict(slowperiod=100001),
                                     dict(matype=9), dict(matype=-1), dict(matype=D + 1)])
def test_apo_bad_options_give_nan(monkeypatch, options):
    def refuse(*args):
        raise AssertionError("smoother called")
    monkeypatch.setattr(pxspread, "smoother", refuse)
    result = pxspread.APO(prices(40), **options)
    assert result.shape == (40,) and np.isnan(result).all()


def test_apo_default_marker_asks_for_defaults():
    x = prices(40)
    np.testing.assert_array_equal(pxspread.APO(x, matype=D), pxspread.APO(x))


def test_apo_percentage_is_ignored():
    x = prices(40)
    expected = pxspread.APO(x)
    for percentage in (True, None, "yes"):
        np.testing.assert_array_equal(pxspread.APO(x, percentage=percentage), expected)


def test_apo_inputs():
    x = prices(40)
    kept = x.copy()
    result = pxspread.APO(x)
    np.testing.assert_array_equal(x, kept)
    np.testing.assert_array_equal(pxspread.APO(x.tolist()), result)
    strided = np.repeat(x, 2)[::2]
    np.testing.assert_array_equal(pxspread.APO(strided), result)


ALL_NAN = np.full(40, np.nan)
TWO_D = np.zeros((40, 2))


@pytest.mark.parametrize("args, kwargs, error, message", [
    ((), {}, TypeError, r"APO\(\) takes at least 1 positional argument \(0 given\)"),
    ((ALL_NAN, 12, 26, 0, False, 1), {}, TypeError,
     r"APO\(\) takes at most 5 positional arguments \(6 given\)"),
    ((TWO_D,), {"fastperiod": 12.0}, TypeError,
     r"Argument 'fastperiod' has incorrect type \(expected int, got float\)"),
    ((TWO_D,), {"slowperiod": True}, TypeError, "Argument 'slowperiod' has incorrect type"),
    ((TWO_D,), {"matype": np.int64(0)}, TypeError, "Argument 'matype' has incorrect type"),
    ((TWO_D,), {"fastperiod": 1}, Exception, "input array has wrong dimensions"),
    ((np.float64(3.0),), {}, Exception, "input array has wrong dimensions"),
    ((np.zeros(40, np.float32),), {}, Exception, "input array type is not double"),
    ((ALL_NAN,), {"fastperiod": 1}, Exception, PERIOD_ERROR),
    ((prices(40),), {"slowperiod": 1}, Exception, PERIOD_ERROR),
    ((prices(40),), {"fastperiod": 2**31}, OverflowError, None),
    ((ALL_NAN,), {"matype": 2**31}, Exception, "inputs are all NaN"),
    ((np.zeros(0),), {}, Exception, "inputs are all NaN"),
    ((read_only(prices(40)),), {}, ValueError, "read-only"),
    ((prices(40),), {"matype": 2**31}, OverflowError, "value too large to convert to int"),
])
def test_apo_errors_in_order(args, kwargs, error, message):
    with pytest.raises(error, match=message) as excinfo:
        pxspread.APO(*args, **kwargs)
    assert type(excinfo.value) is error


def test_apo_exact_int_note():
    with pytest.raises(TypeError) as excinfo:
        pxspread.APO(TWO_D, fastperiod=True)
    assert len(excinfo.value.__notes__) == 1
    with pytest.raises(Exception) as excinfo:
        pxspread.APO(TWO_D)
    assert "korvel.ta_func.pxspread.APO" in traceback_names(excinfo)


def test_apo_reads_argcheck_names_here(monkeypatch):
    seen = []

    def check_array(real):
        seen.append("check_array")
        return argcheck.check_array(real)

    monkeypatch.setattr(pxspread, "check_array", check_array)
    x = prices(40)
    pxspread.APO(x)
    assert seen == ["check_array"]
    monkeypatch.delattr(pxspread, "check_begidx1")
    with pytest.raises(NameError, match="name 'check_begidx1' is not defined") as excinfo:
        pxspread.APO(x)
    assert "korvel.ta_func.pxspread.APO" in traceback_names(excinfo)


def test_apo_reads_its_input_through_a_read_only_view(monkeypatch):
    # Only check_begidx1 asks for a writable input; past it, a read-only one serves.
    x = prices(40)
    expected = pxspread.APO(x)
    monkeypatch.setattr(pxspread, "check_begidx1", lambda real: 0)
    np.testing.assert_array_equal(pxspread.APO(read_only(x)), expected)


def test_apo_calls_its_own_functions_natively(monkeypatch):
    x = prices(40)
    expected = pxspread.APO(x)

    def refuse(*args):
        raise AssertionError("namespace function called")

    for name in ("pxspread", "pxspread_Lookback", "TA_INT_APO"):
        monkeypatch.setattr(pxspread, name, refuse)
    np.testing.assert_array_equal(pxspread.APO(x), expected)


def test_apo_failures_inside_propagate(monkeypatch):
    monkeypatch.setattr(pxspread, "smootherType", lambda kind: 1 / 0)
    with pytest.raises(ZeroDivisionError) as excinfo:
        pxspread.APO(prices(40))
    names = traceback_names(excinfo)
    assert "korvel.ta_func.pxspread.pxspread_Lookback" in names
    assert "korvel.ta_func.pxspread.APO" in names


def test_apo_with_a_smoother_writing_too_much(monkeypatch):
    # A smoother that claims more slow values than APO's output view holds.
    real = smoother_module.smoother

    def greedy(start, end, in_real, period, kind, begin, count, out):
        code = real(start, end, in_real, period, kind, begin, count, out)
        if period == 26:
            count[0] += 1
        return code

    monkeypatch.setattr(pxspread, "smoother", greedy)
    with pytest.raises(IndexError, match=BOUNDS):
        pxspread.APO(prices(40))


# --- the native entry points through their capsules ---------------------------------------------

def entry(name, result, *params):
    return native_entry(pxspread, name, result, *params)


I, S, V = ctypes.c_int, ctypes.c_ssize_t, BufferView


def test_capsules(monkeypatch):
    lookback = entry("pxspread_Lookback", S, I, I, I)
    assert lookback(12, 26, 0, 0) == 25 and lookback(1, 26, 0, 0) == -1

    index_range = entry("pxspread", I, S, S, V, I, I, I, V, V, V)
    x = read_only(prices(40))
    beg, nb, out = sentinel_index(), sentinel_index(), sentinel_doubles(40)
    assert index_range(0, 39, view_of(None), 12, 26, 0, view_of(beg), view_of(nb),
                       view_of(out), 0) == BAD_PARAM
    assert index_range(0, 39, view_of(x), 12, 26, 0, view_of(beg), view_of(nb),
                       view_of(None), 0) == BAD_PARAM
    assert beg[0] == nb[0] == SENTINEL_IDX and (out == SENTINEL).all()

    assert index_range(0, 39, view_of(x), 12, 26, 0, view_of(beg), view_of(nb),
                       view_of(out), 1) == SUCCESS
    expected = pxspread.APO(x.copy())
    np.testing.assert_array_equal(out[:15], expected[25:])
    assert (beg[0], nb[0]) == (25, 15)

    core = entry("TA_INT_APO", I, S, S, V, I, I, I, I, V, V, V, V)
    with pytest.raises(IndexError, match=BOUNDS):
        core(0, 39, view_of(x), 12, 26, 0, 0, view_of(None), view_of(nb), view_of(out),
             view_of(np.zeros(40)), 0)
    # Unchecked, a missing output reaches the core, which cannot hand it on.
    monkeypatch.setattr(pxspread, "TA_FUNC_NO_RANGE_CHECK", True)
    with pytest.raises(TypeError, match="memoryview"):
        index_range(0, 39, view_of(x), 12, 26, 0, view_of(beg), view_of(nb), view_of(None), 0)


def test_capsule_view_covering_part_of_its_owner(monkeypatch):
    """A native record that covers only part of its owner's buffer reaches
    smoother as exactly its own elements."""
    seen = []

    def smoother(startIdx, endIdx, inReal, period, kind, begIdx, nbElement, out):
        seen.append(np.asarray(inReal).copy())
        begIdx[0], nbElement[0] = 0, 0
        return SUCCESS

    monkeypatch.setattr(pxspread, "smoother", smoother)
    core = entry("TA_INT_APO", I, S, S, V, I, I, I, I, V, V, V, V)
    x = prices(20)
    part = view_of(x)
    part.data = x.ctypes.data + 5 * 8
    part.shape[0] = 10
    beg, nb = sentinel_index(), sentinel_index()
    assert core(0, 9, part, 2, 3, 0, 0, view_of(beg), view_of(nb), view_of(np.zeros(10)),
                view_of(np.zeros(10)), 0) == SUCCESS
    assert len(seen) == 2
    for received in seen:
        np.testing.assert_array_equal(received, x[5:15])

    outside = view_of(x)
    outside.data = x.ctypes.data + 15 * 8
    outside.shape[0] = 10
    with pytest.raises(ValueError, match="does not lie inside"):
        core(0, 9, outside, 2, 3, 0, 0, view_of(beg), view_of(nb), view_of(np.zeros(10)),
             view_of(np.zeros(10)), 0)


def _record(owner, start=0, extent=10):
    """A native record over `owner` whose data starts `start` bytes into it."""
    record = view_of(None)
    record.owner = owner
    record.data = owner.ctypes.data + start
    record.shape[0] = extent
    record.strides[0] = 8
    return record


@pytest.mark.parametrize("make_record", [
    # Same start and length as the owner: the layout is tested all the same.
    lambda: _record(np.zeros(10, np.uint8)),
    lambda: _record(np.zeros(20)[::2]),
    lambda: _record(np.zeros((2, 5))),
    lambda: _record(np.zeros(20), start=4, extent=5),     # between two elements
    lambda: _record(np.zeros(20)[4:], start=-8),          # before the owner's buffer
    lambda: _record(np.zeros(20), start=8 * 20, extent=1),
], ids=["bytes", "strided", "two-dimensional", "misaligned", "before", "past-end"])
def test_capsule_view_its_owner_cannot_back(monkeypatch, make_record):
    """A record the owner's buffer cannot back element for element is refused
    before smoother sees anything."""
    seen = []
    monkeypatch.setattr(pxspread, "smoother", lambda *args: seen.append(args))
    core = entry("TA_INT_APO", I, S, S, V, I, I, I, I, V, V, V, V)
    record = make_record()
    beg, nb = sentinel_index(), sentinel_index()
    with pytest.raises(ValueError, match="does not lie inside"):
        core(0, record.shape[0] - 1, record, 2, 3, 0, 0, view_of(beg), view_of(nb),
             view_of(np.zeros(10)), view_of(np.zeros(10)), 0)
    assert seen == []
