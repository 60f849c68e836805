"""Time ``APO`` with its default options, side by side in one run:

- at 10**6 inputs, against the two ``smoother`` runs it makes (called directly
  with the same arguments: memoryviews over the same kind of buffers) and
  against a NumPy oscillator of the same values (two simple averages from one
  ``np.cumsum``); APO's own work is its time beyond the two runs;
- at 10 and 100 inputs, against the same road written as plain Python, calling
  the same ``argcheck``, NumPy and ``smoother`` functions (the oscillator step
  done with NumPy slices, its fastest plain form).

Run (after `bash scripts/setup.sh`): .venv/bin/python bench/bench_pxspread.py
"""

import timeit

import numpy as np

from korvel.outcomes import TA_outcomes
from korvel.settings import TA_FUNC_NO_RANGE_CHECK
from korvel.ta_func.argcheck import check_array, check_begidx1, check_timeperiod
from korvel.ta_func.corevals import (TA_GLOBALS_UNSTABLE_PERIOD, TA_INTEGER_DEFAULT,
                                     smootherType)
from korvel.ta_func import pxspread
from korvel.ta_func.pxspread import APO
from korvel.ta_func.smoother import smoother

FAST, SLOW, KIND = 12, 26, 0
REPEAT = 15
SHARE_TARGET = 0.20


def best(stmt, number):
    return min(timeit.repeat(stmt, number=number, repeat=REPEAT)) / number


# --- the road in plain Python -----------------------------------------------------

def _settle(option, default, low, high):
    if option == TA_INTEGER_DEFAULT:
        return default
    return option if low <= option <= high else None


def _settle_all(fast, slow, kind):
    """The options with defaults substituted, or None for an invalid one."""
    fast = _settle(fast, 12, 2, 100000)
    if fast is None:
        return None
    slow = _settle(slow, 26, 2, 100000)
    if slow is None:
        return None
    kind = _settle(kind, 0, 0, 8)
    if kind is None:
        return None
    return fast, slow, kind


def py_lookback(fast, slow, kind):
    if not TA_FUNC_NO_RANGE_CHECK:
        options = _settle_all(fast, slow, kind)
        if options is None:
            return -1
        fast, slow, kind = options
    return max(fast, slow) - 1 + TA_GLOBALS_UNSTABLE_PERIOD(smootherType(kind))


def py_int_apo(start, end, in_real, fast, slow, kind, out_beg, out_nb, out_real, temp):
    slow_beg = np.zeros(1, dtype=np.intp)
    slow_nb = np.zeros(1, dtype=np.intp)
    fast_beg = np.zeros(1, dtype=np.intp)
    fast_nb = np.zeros(1, dtype=np.intp)
    if slow < fast:
        fast, slow = slow, fast
    code = smoother(start, end, memoryview(in_real).toreadonly(), fast, kind,
                    memoryview(fast_beg), memoryview(fast_nb), memoryview(temp))
    if code == TA_outcomes.TA_SUCCESS:
        code = smoother(start, end, memoryview(in_real).toreadonly(), slow, kind,
                        memoryview(slow_beg), memoryview(slow_nb), memoryview(out_real))
        if code == TA_outcomes.TA_SUCCESS:
            offset = int(slow_beg[0]) - int(fast_beg[0])
            n = int(slow_nb[0])
            if n > 0:
                out_real[:n] = temp[offset:offset + n] - out_real[:n]
            out_beg[0] = slow_beg[0]
            out_nb[0] = slow_nb[0]
    if code != TA_outcomes.TA_SUCCESS:
        out_beg[0] = 0
        out_nb[0] = 0
    return int(code)


def py_pxspread(start, end, in_real, fast, slow, kind, out_beg, out_nb, out_real):
    if not TA_FUNC_NO_RANGE_CHECK:
        if start < 0:
            return int(TA_outcomes.TA_OUT_OF_RANGE_START_INDEX)
        if end < 0 or end < start:
            return int(TA_outcomes.TA_OUT_OF_RANGE_END_INDEX)
        options = _settle_all(fast, slow, kind)
        if options is None:
            return int(TA_outcomes.TA_BAD_PARAM)
        fast, slow, kind = options
    temp = np.full(end - start + 1, np.nan, dtype=np.double)
    return py_int_apo(start, end, in_real, fast, slow, kind, out_beg, out_nb, out_real, temp)


def py_apo(real, fastperiod=12, slowperiod=26, matype=0, percentage=False):
    real = check_array(real)
    check_timeperiod(fastperiod)
    check_timeperiod(slowperiod)
    length = real.shape[0]
    startIdx = check_begidx1(real)
    endIdx = length - startIdx - 1
    lookback = py_lookback(fastperiod, slowperiod, matype)
    outReal = np.full_like(real, np.nan)
    outBegIdx = np.zeros(1, dtype=np.intp)
    outNBElement = np.zeros(1, dtype=np.intp)
    py_pxspread(0, endIdx, real[startIdx:], fastperiod, slowperiod, matype,
                outBegIdx, outNBElement, outReal[startIdx + lookback:])
    return outReal


# --- the NumPy oscillator ---------------------------------------------------------------

def numpy_apo(x):
    sums = np.concatenate(([0.0], np.cumsum(x)))
    fast = (sums[FAST:] - sums[:-FAST]) / FAST
    slow = (sums[SLOW:] - sums[:-SLOW]) / SLOW
    out = np.full_like(x, np.nan)
    out[SLOW - 1:] = fast[SLOW - FAST:] - slow
    return out


# --- the runs -------------------------------------------------------------------------------

def series(n):
    return 100.0 + np.cumsum(np.random.default_rng(0).normal(size=n))


def large():
    n = 10**6
    x = series(n)
    # The two runs APO makes, with the buffers and views it hands over.
    temp = np.full(n, np.nan)
    out = np.full(n, np.nan)
    indices = [np.zeros(1, dtype=np.intp) for _ in range(4)]

    def two_runs():
        view = memoryview(x).toreadonly()
        smoother(0, n - 1, view, FAST, KIND, memoryview(indices[0]), memoryview(indices[1]),
                 memoryview(temp))
        smoother(0, n - 1, view, SLOW, KIND, memoryview(indices[2]), memoryview(indices[3]),
                 memoryview(out[SLOW - 1:]))

    # A stand-in for the two runs that only reports their begin indices and
    # counts: APO's own work measured directly (allocations, views, the loop).
    def counts_only(start, end, in_real, period, kind, begin, count, out):
        begin[0] = period - 1
        count[0] = end - period + 2
        return 0

    assert np.allclose(APO(x), numpy_apo(x), equal_nan=True, rtol=0, atol=1e-6)
    t_apo = best(lambda: APO(x), 20)
    t_runs = best(two_runs, 20)
    t_numpy = best(lambda: numpy_apo(x), 20)
    pxspread.smoother = counts_only
    try:
        t_own = best(lambda: APO(x), 20)
    finally:
        pxspread.smoother = smoother
    share = (t_apo - t_runs) / t_apo
    print(f"inputs {n}, fast {FAST}, slow {SLOW}, kind {KIND}, best of {REPEAT} repeats")
    print(f"{'APO(x)':<34}{t_apo * 1e3:9.2f} ms")
    print(f"{'two smoother runs, direct':<34}{t_runs * 1e3:9.2f} ms")
    print(f"{'NumPy oscillator (np.cumsum)':<34}{t_numpy * 1e3:9.2f} ms"
          f"   APO is {t_apo / t_numpy:4.2f} x")
    print(f"{'APO own work beyond the runs':<34}{(t_apo - t_runs) * 1e3:9.2f} ms"
          f"   {share:6.1%} of APO (target <= {SHARE_TARGET:.0%}: "
          f"{'met' if share <= SHARE_TARGET else 'MISSED'})")
    print(f"{'APO with runs that only count':<34}{t_own * 1e3:9.2f} ms"
          f"   {t_own / t_apo:6.1%} of APO")


def small():
    for n in (10, 100):
        x = series(n)
        assert np.array_equal(APO(x), py_apo(x), equal_nan=True)
        number = 20000
        t_apo = best(lambda: APO(x), number)
        t_py = best(lambda: py_apo(x), number)
        verdict = "met" if t_apo < t_py else "MISSED"
        print(f"inputs {n:>7}: APO {t_apo * 1e6:8.2f} us, plain-Python road {t_py * 1e6:8.2f} us"
              f"   {t_py / t_apo:4.2f} x faster ({verdict})")


if __name__ == "__main__":
    large()
    small()
