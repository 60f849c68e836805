"""Time ``WMA`` over 10**6 inputs at the periods 30 and 3000, in one run beside
the NumPy baseline (a convolution with the same linear weights), beside the
memory traffic a NaN-led result cannot avoid (``np.full_like`` of the input
plus one ``np.copyto`` of the same array), and beside the bare loop: the same
running sums as a plain C loop over the arrays' data pointers, built here from
a small C file with the system compiler and called through ctypes into a
ready output (beside it the same loop plus the ``np.full_like`` that ``WMA``
also has to make).

Targets: period 30 at least 10x faster than the baseline; period 3000 within
1.2x of period 30; both within 3x of the full_like + copyto floor; at period
30, ``linramp`` into a ready buffer within 1.1x of the bare loop, and ``WMA``
within 1.1x of the bare loop plus ``np.full_like`` (the result array alone
costs about a fifth of the loop, so ``WMA`` cannot come within 1.1x of the
bare loop itself).

The running sums are exact to the rounding of every operation, so each output
waits for two dependent double additions: on a machine whose addition latency
is L, 10**6 outputs cannot take less than 2 * L * 10**6, whatever the period.

Run (after `bash scripts/setup.sh`): .venv/bin/python bench/bench_linramp.py
"""

import ctypes
import tempfile
import timeit

import numpy as np

import bare_loop

from korvel.ta_func.linramp import WMA, linramp

N = 10**6
PERIODS = (30, 3000)
REPEAT = 7


# The running sums of linramp, operation for operation: outputs for the inputs
# period - 1 .. n - 1 go to out[0 ..].
BARE_LOOP = r"""
#include <stddef.h>

void wma_loop(const double *in, double *out, ptrdiff_t n, ptrdiff_t period) {
    const double weight = (double)period;
    const double divisor = (double)(period * (period + 1) / 2);
    double periodSub = 0.0, periodSum = 0.0, trailingValue = 0.0;
    ptrdiff_t inIdx = 0, trailingIdx = 0, outIdx = 0;
    for (double i = 1.0; inIdx < period - 1; i += 1.0) {
        const double tempReal = in[inIdx++];
        periodSub = periodSub + tempReal;
        periodSum = periodSum + tempReal * i;
    }
    while (inIdx < n) {
        const double tempReal = in[inIdx++];
        periodSub = periodSub + tempReal;
        periodSub = periodSub - trailingValue;
        periodSum = periodSum + tempReal * weight;
        trailingValue = in[trailingIdx++];
        out[outIdx++] = periodSum / divisor;
        periodSum = periodSum - periodSub;
    }
}
"""


def best(stmt, number):
    return min(timeit.repeat(stmt, number=number, repeat=REPEAT)) / number


def baseline(x, period):
    """The weighted average by convolution: the newest input weighs ``period``."""
    w = np.arange(1.0, period + 1.0)
    return np.convolve(x, w[::-1], "valid") / w.sum()


def floor(x):
    out = np.full_like(x, np.nan)
    np.copyto(out, x)
    return out


def main():
    x = 100.0 + np.cumsum(np.random.default_rng(0).normal(size=N))
    for period in PERIODS:
        got = WMA(x, period)[period - 1:]
        # The running sums drift a little from the per-window sums.
        np.testing.assert_allclose(got, baseline(x, period), rtol=1e-9, atol=1e-6)

    with tempfile.TemporaryDirectory() as directory:
        # No fused multiply-add, as in the modules' build: the sums keep their rounding.
        loop = bare_loop.build(directory, BARE_LOOP, "wma_loop",
                               (ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ssize_t, ctypes.c_ssize_t),
                               flags=["-ffp-contract=off"])
        measure(x, loop)


def measure(x, loop):
    period = PERIODS[0]
    lead = (period - 1) * x.itemsize  # the bytes before the first output
    bare_out = np.full_like(x, np.nan)
    x_ptr, bare_ptr = x.ctypes.data, bare_out.ctypes.data + lead
    loop(x_ptr, bare_ptr, N, period)
    assert np.array_equal(WMA(x, period), bare_out, equal_nan=True), "WMA differs from the bare loop"

    def bare_with_result():
        made = np.full_like(x, np.nan)
        loop(x_ptr, made.ctypes.data + lead, N, period)

    t_bare = best(lambda: loop(x_ptr, bare_ptr, N, period), 20)
    t_bare_made = best(bare_with_result, 20)
    t_floor = best(lambda: floor(x), 20)
    # Where WMA's time goes: the result array, and the running sums alone.
    t_full_like = best(lambda: np.full_like(x, np.nan), 20)
    out, beg, nb = np.empty(N), np.zeros(1, np.intp), np.zeros(1, np.intp)
    t_kernel = best(lambda: linramp(0, N - 1, x, period, beg, nb, out), 20)
    t_wma = {p: best(lambda p=p: WMA(x, p), 20) for p in PERIODS}
    t_base = {p: best(lambda p=p: baseline(x, p), 3 if p < 1000 else 1) for p in PERIODS}

    print(f"inputs {N}, best of {REPEAT} repeats")
    print(f"{'full_like + copyto (floor)':<30}{t_floor * 1e3:10.2f} ms")
    for p in PERIODS:
        print(f"{f'np.convolve baseline, {p}':<30}{t_base[p] * 1e3:10.2f} ms")
    print(f"{'np.full_like alone':<30}{t_full_like * 1e3:10.2f} ms")
    print(f"{'bare loop (ctypes), period 30':<30}{t_bare * 1e3:10.2f} ms   (into a ready buffer)")
    print(f"{'bare loop + np.full_like':<30}{t_bare_made * 1e3:10.2f} ms   {t_bare_made / t_bare:5.2f}x bare loop")
    print(f"{'linramp alone, period 30':<30}{t_kernel * 1e3:10.2f} ms   (into a ready buffer)"
          f"   {t_kernel / t_bare:5.2f}x bare loop")
    for p in PERIODS:
        print(f"{f'WMA, period {p}':<30}{t_wma[p] * 1e3:10.2f} ms"
              f"   {t_base[p] / t_wma[p]:7.1f}x faster than baseline"
              f"   {t_wma[p] / t_floor:5.2f}x floor")

    speedup = t_base[30] / t_wma[30]
    spread = t_wma[3000] / t_wma[30]
    worst = max(t_wma.values()) / t_floor
    kernel = t_kernel / t_bare
    against_bare = t_wma[period] / t_bare_made
    print()
    print(f"period 30 vs baseline   {speedup:7.1f}x   (target >= 10x)  {'ok' if speedup >= 10 else 'MISSED'}")
    print(f"period 3000 vs 30       {spread:7.2f}x   (target <= 1.2x) {'ok' if spread <= 1.2 else 'MISSED'}")
    print(f"WMA vs floor, worst     {worst:7.2f}x   (target <= 3x)   {'ok' if worst <= 3 else 'MISSED'}")
    print(f"linramp vs bare loop    {kernel:7.2f}x   (target <= 1.1x) {'ok' if kernel <= 1.1 else 'MISSED'}")
    print(f"WMA vs bare + full_like {against_bare:7.2f}x   (target <= 1.1x) "
          f"{'ok' if against_bare <= 1.1 else 'MISSED'}")


if __name__ == "__main__":
    main()
