"""Time the stand-in moving averages and zero test, and the indicators that
spend their time in them, side by side in one run at 10**6 inputs with the
default periods:

- ``smoother`` alone, both kinds, beside ``np.cumsum`` of the same array,
  and kind 0 over the same walk with a spike (1e300) every 1000 inputs,
  whose windows are summed afresh as each spike leaves;
- ``APO(x, matype=1)`` and ``APO(x)`` beside the two ``smoother`` runs each
  makes (called directly, with the buffers and views APO hands over); APO's
  own work is its time beyond the two runs, and also its time with runs that
  only report their begin index and count;
- ``APO`` on 100 inputs, per call;
- ``ADX`` beside the bare cost of the zero tests it must make (``TA_IS_ZERO``
  twice per bar from the second warm-up phase on), priced from a Python loop
  and from C (``deque(map(...), maxlen=0)``), and beside ``ADX`` with its zero
  test rebound to a builtin of the same shape (``math.isinf``);
- one call of ``TA_IS_ZERO`` beside builtins taking one float (``abs``,
  ``math.isinf``) and a frame function taking one float (``hypwave.tanh``).

The script uses the public names only, so it runs unchanged on an older
tree: ``--save FILE`` keeps the figures of a run as JSON, ``--against FILE``
prints the figures of this run beside them with the targets:

- ``APO(x, matype=1)`` at least 15x faster than the saved run, its own work
  at most 20% of its time;
- ``APO(x)``: the two runs together no slower than ``np.cumsum`` done twice;
  100-input calls at most a third of the saved run's;
- ``ADX`` at most half the saved run's time, and at most 2x the bare cost of
  its zero tests.

Run (after `bash scripts/setup.sh`): .venv/bin/python bench/bench_smoother.py [--save FILE | --against FILE]
"""

import argparse
import collections
import json
import math
import timeit

import numpy as np

from korvel.ta_func import dmtrend, hypwave, pxspread
from korvel.ta_func.corevals import TA_IS_ZERO
from korvel.ta_func.pxspread import APO
from korvel.ta_func.smoother import smoother

N = 10**6
FAST, SLOW = 12, 26       # APO's default periods
ADX_PERIOD = 14
REPEAT = 7


def best(function, number=1, repeat=REPEAT):
    return min(timeit.repeat(function, number=number, repeat=repeat)) / number


def walk(n, seed=0):
    return 100.0 + np.cumsum(np.random.default_rng(seed).normal(size=n))


def bars(n):
    rng = np.random.default_rng(0)
    close = 100 + np.cumsum(rng.normal(size=n))
    return close + rng.uniform(0, 2, n), close - rng.uniform(0, 2, n), close


def two_runs(x, kind):
    """The two smoother runs APO makes over x, with the views it hands over."""
    n = x.shape[0]
    temp = np.full(n, np.nan)
    out = np.full(n, np.nan)
    indices = [np.zeros(1, dtype=np.intp) for _ in range(4)]

    def runs():
        view = memoryview(x).toreadonly()
        smoother(0, n - 1, view, FAST, kind, memoryview(indices[0]), memoryview(indices[1]),
                 memoryview(temp))
        smoother(0, n - 1, view, SLOW, kind, memoryview(indices[2]), memoryview(indices[3]),
                 memoryview(out[SLOW - 1:]))
    return runs


def measure():
    t = {}
    x = walk(N)
    x_read_only = x.copy()
    x_read_only.flags.writeable = False
    out = np.empty(N)
    beg = np.zeros(1, dtype=np.intp)
    nb = np.zeros(1, dtype=np.intp)
    views = (memoryview(x_read_only), memoryview(beg), memoryview(nb), memoryview(out))
    spiky = x.copy()
    spiky[::1000] = 1e300

    def alone(kind, inputs=views[0]):
        _, vbeg, vnb, vout = views
        smoother(0, N - 1, inputs, SLOW, kind, vbeg, vnb, vout)

    # The exponential average was a Python loop: few repeats of it are enough.
    slow_ema = best(lambda: alone(1), repeat=1) > 0.02
    ema_repeat = 5 if slow_ema else REPEAT

    t["cumsum"] = best(lambda: np.cumsum(x), 10)
    t["smoother_0"] = best(lambda: alone(0), 10)
    t["smoother_0_spikes"] = best(lambda: alone(0, memoryview(spiky)), 10)
    t["smoother_1"] = best(lambda: alone(1), 1 if slow_ema else 10, ema_repeat)

    t["apo_1"] = best(lambda: APO(x, matype=1), 1 if slow_ema else 10, ema_repeat)
    t["runs_1"] = best(two_runs(x, 1), 1 if slow_ema else 10, ema_repeat)
    # APO's own work measured directly: runs that only report begin and count.
    def counts_only(start, end, in_real, period, kind, begin, count, out):
        begin[0] = period - 1
        count[0] = end - period + 2
        return 0

    pxspread.smoother = counts_only
    try:
        t["apo_counts_only"] = best(lambda: APO(x, matype=1), 10)
    finally:
        pxspread.smoother = smoother
    t["apo_0"] = best(lambda: APO(x), 10)
    t["runs_0"] = best(two_runs(x, 0), 10)

    small = walk(100)
    t["apo_100"] = best(lambda: APO(small), 20000)

    high, low, close = bars(N)
    zero_tests = (2 * (N - ADX_PERIOD)) * [1.5]

    def from_python(values):
        for v in values:
            TA_IS_ZERO(v)

    t["adx"] = best(lambda: dmtrend.ADX(high, low, close, ADX_PERIOD), 1, 5)
    t["zero_tests_python"] = best(lambda: from_python(zero_tests), 1, 5)
    t["zero_tests_c"] = best(lambda: collections.deque(map(TA_IS_ZERO, zero_tests), maxlen=0), 1, 5)
    dmtrend.TA_IS_ZERO = math.isinf
    try:
        t["adx_builtin_zero_test"] = best(lambda: dmtrend.ADX(high, low, close, ADX_PERIOD), 1, 5)
    finally:
        dmtrend.TA_IS_ZERO = TA_IS_ZERO

    values = 10**6 * [1.5]
    for name, function in [("TA_IS_ZERO", TA_IS_ZERO), ("abs", abs), ("math.isinf", math.isinf),
                           ("hypwave.tanh", hypwave.tanh)]:
        t["call " + name] = best(lambda: collections.deque(map(function, values), maxlen=0), 1, 5) / 10**6
    return t


def show(t, saved):
    def row(label, key, scale=1e3, unit="ms", note=""):
        line = f"{label:<46}{t[key] * scale:10.2f} {unit}"
        if saved is not None and key in saved:
            line += f"   before {saved[key] * scale:9.2f} {unit} ({saved[key] / t[key]:6.1f}x faster)"
        print(line + note)

    def verdict(ok):
        return "met" if ok else "MISSED"

    print(f"inputs {N}, APO periods {FAST}/{SLOW}, ADX period {ADX_PERIOD}; best of repeats")
    row("np.cumsum", "cumsum")
    row(f"smoother kind 0, period {SLOW}", "smoother_0", note=f"   {t['smoother_0'] / t['cumsum']:.2f} x cumsum")
    row("  the same, a spike every 1000 inputs", "smoother_0_spikes",
        note=f"   {t['smoother_0_spikes'] / t['cumsum']:.2f} x cumsum")
    row(f"smoother kind 1, period {SLOW}", "smoother_1", note=f"   {t['smoother_1'] / t['cumsum']:.2f} x cumsum")

    share = (t["apo_1"] - t["runs_1"]) / t["apo_1"]
    note = ""
    if saved is not None:
        note = f"   (target >= 15x: {verdict(saved['apo_1'] / t['apo_1'] >= 15)})"
    row("APO(x, matype=1)", "apo_1", note=note)
    row("  its two smoother runs, direct", "runs_1")
    print(f"{'  its own work beyond the runs':<46}{(t['apo_1'] - t['runs_1']) * 1e3:10.2f} ms"
          f"   {share:6.1%} of APO (target <= 20%: {verdict(share <= 0.20)})")

    row("  APO(x, matype=1) with runs that only count", "apo_counts_only",
        note=f"   {t['apo_counts_only'] / t['apo_1']:6.1%} of APO")

    ratio = t["runs_0"] / (2 * t["cumsum"])
    apo_ratio = t["apo_0"] / t["cumsum"]
    row("APO(x)", "apo_0", note=f"   {apo_ratio:.2f} x np.cumsum (target <= 3.5: {verdict(apo_ratio <= 3.5)})")
    row("  its two smoother runs, direct", "runs_0",
        note=f"   {ratio:.2f} x np.cumsum twice (target <= 1: {verdict(ratio <= 1)})")
    note = ""
    if saved is not None:
        note = f"   (target <= 1/3: {verdict(t['apo_100'] <= saved['apo_100'] / 3)})"
    row("APO(x) on 100 inputs, per call", "apo_100", 1e6, "us", note)

    note = ""
    if saved is not None:
        note = f"   (target <= 1/2: {verdict(t['adx'] <= saved['adx'] / 2)})"
    row("ADX", "adx", note=note)
    for key, how in [("zero_tests_python", "a Python loop"), ("zero_tests_c", "C (map)")]:
        row(f"  its zero tests alone, from {how}", key,
            note=f"   ADX is {t['adx'] / t[key]:.2f} x that (target <= 2: {verdict(t['adx'] <= 2 * t[key])})")
    row("  ADX, zero test rebound to math.isinf", "adx_builtin_zero_test",
        note=f"   {t['adx_builtin_zero_test'] / t['adx']:.2f} x ADX")

    for name in ("TA_IS_ZERO", "abs", "math.isinf", "hypwave.tanh"):
        row(f"one call of {name}(1.5), from C", "call " + name, 1e9, "ns")


def main():
    parser = argparse.ArgumentParser()
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--save", help="write this run's figures to FILE as JSON")
    group.add_argument("--against", help="show this run beside the figures saved in FILE")
    args = parser.parse_args()
    t = measure()
    saved = None
    if args.against:
        with open(args.against) as f:
            saved = json.load(f)
    show(t, saved)
    if args.save:
        with open(args.save, "w") as f:
            json.dump(t, f, indent=1)


if __name__ == "__main__":
    main()
