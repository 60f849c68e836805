"""Time ``ADX`` over 10**6 bars, period 14, beside, in the same run:

- a plain-Python loop of the same recurrence on floats, the peer a user could
  write (timed on 10**5 bars and scaled to 10**6: its cost is linear);
- the bare cost of the calls ``ADX`` is obliged to make through the
  interpreter: ``TA_IS_ZERO`` twice per bar from the second warm-up phase on,
  made from a Python loop (``for v in values: TA_IS_ZERO(v)``);
- ``ADX`` with ``dmtrend.round_pos`` rebound to a Python function (the
  identity), which makes four interpreter calls more per bar;
- for the record, ``ADX`` with ``dmtrend.TA_IS_ZERO`` rebound to a builtin
  that answers False (``math.isinf``): what the rest of the computation costs.

Targets: ADX at least 10x faster than the plain-Python loop, and at most 2x
the bare cost of the obliged calls. The obliged calls alone bound the first
ratio: no implementation that makes them can be faster than they are, so the
script also prints that ceiling (plain-Python loop / obliged calls).

Run (after `bash scripts/setup.sh`): .venv/bin/python bench/bench_dmtrend.py
"""

import math
import timeit

import numpy as np

from korvel.ta_func import dmtrend
from korvel.ta_func.corevals import TA_IS_ZERO

N = 10**6
PEER_N = 10**5
PERIOD = 14
REPEAT = 5


def best(function, number=1):
    return min(timeit.repeat(function, number=number, repeat=REPEAT)) / number


def series(n):
    rng = np.random.default_rng(0)
    close = 100 + np.cumsum(rng.normal(size=n))
    return close + rng.uniform(0, 2, n), close - rng.uniform(0, 2, n), close


def python_adx(high, low, close, period):
    """The same recurrence in plain Python on lists of floats."""
    out = [float("nan")] * len(high)
    minus = plus = rng = 0.0
    dx_total = adx = 0.0
    last_high, last_low, last_close = high[0], low[0], close[0]
    first = 2 * period - 1   # the lookback: the bar of the first value
    for i in range(1, len(high)):
        h, lo = high[i], low[i]
        up, down = h - last_high, last_low - lo
        last_high, last_low = h, lo
        warm = i < period
        if not warm:
            minus -= minus / period
            plus -= plus / period
        if down > 0 and up < down:
            minus += down
        elif up > 0 and up > down:
            plus += up
        tr = max(h - lo, abs(h - last_close), abs(lo - last_close))
        rng = rng + tr if warm else (rng - rng / period) + tr
        last_close = close[i]
        if warm or -1e-8 < rng < 1e-8:
            pass
        else:
            di_minus = 100.0 * (minus / rng)
            di_plus = 100.0 * (plus / rng)
            di_sum = di_minus + di_plus
            if not -1e-8 < di_sum < 1e-8:
                dx = 100.0 * (abs(di_minus - di_plus) / di_sum)
                if i <= first:
                    dx_total += dx
                else:
                    adx = ((adx * (period - 1)) + dx) / period
        if i == first:
            adx = dx_total / period
        if i >= first:
            out[i] = adx
    return out


def obliged_calls(values):
    for v in values:
        TA_IS_ZERO(v)


def main():
    high, low, close = series(N)
    zero_tests = (2 * (N - PERIOD)) * [1.5]
    peer = [a.tolist() for a in series(PEER_N)]

    t_adx = best(lambda: dmtrend.ADX(high, low, close, PERIOD))
    t_calls = best(lambda: obliged_calls(zero_tests))
    t_peer = best(lambda: python_adx(*peer, PERIOD), number=1) * (N / PEER_N)

    own = dmtrend.round_pos
    dmtrend.round_pos = lambda x: x
    try:
        t_rebound = best(lambda: dmtrend.ADX(high, low, close, PERIOD))
    finally:
        dmtrend.round_pos = own
    dmtrend.TA_IS_ZERO = math.isinf
    try:
        t_builtin_test = best(lambda: dmtrend.ADX(high, low, close, PERIOD))
    finally:
        dmtrend.TA_IS_ZERO = TA_IS_ZERO

    check = dmtrend.ADX(*(np.array(a) for a in peer), PERIOD)
    agree = np.allclose(check, python_adx(*peer, PERIOD), equal_nan=True, rtol=1e-12)

    print(f"bars {N}, period {PERIOD}, best of {REPEAT} repeats (peer loop on {PEER_N} bars, scaled)")
    print(f"{'ADX':<44}{t_adx * 1e3:9.1f} ms")
    print(f"{'plain-Python loop (scaled)':<44}{t_peer * 1e3:9.1f} ms   ADX {t_peer / t_adx:5.1f}x faster"
          f"   (target >= 10x; peer values agree: {agree})")
    print(f"{'obliged TA_IS_ZERO calls from Python':<44}{t_calls * 1e3:9.1f} ms   ADX {t_adx / t_calls:5.2f}x"
          f" that   (target <= 2x; ceiling of the first ratio: {t_peer / t_calls:4.1f}x)")
    print(f"{'ADX, round_pos rebound to a Python function':<44}{t_rebound * 1e3:9.1f} ms   "
          f"{t_rebound / t_adx:5.2f}x ADX")
    print(f"{'ADX, TA_IS_ZERO rebound to math.isinf':<44}{t_builtin_test * 1e3:9.1f} ms   "
          f"{t_builtin_test / t_adx:5.2f}x ADX")


if __name__ == "__main__":
    main()
