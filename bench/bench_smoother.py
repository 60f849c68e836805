"""Time the simple and exponential averages of ``smoother`` over 10**6 inputs,
called as the oscillator core calls it (memoryviews over NumPy memory), beside
``np.cumsum`` of the same array in the same run.

Run: PYTHONPATH=. python bench/bench_smoother.py
"""

import timeit

import numpy as np

from korvel.ta_func.smoother import smoother

N = 10**6
PERIOD = 26
REPEAT = 7


def best(stmt, number):
    return min(timeit.repeat(stmt, number=number, repeat=REPEAT)) / number


def main():
    x = 100.0 + np.cumsum(np.random.default_rng(0).normal(size=N))
    x.flags.writeable = False
    out = np.empty(N)
    beg = np.zeros(1, dtype=np.intp)
    nb = np.zeros(1, dtype=np.intp)
    views = (memoryview(x), memoryview(beg), memoryview(nb), memoryview(out))

    def run(kind):
        vin, vbeg, vnb, vout = views
        smoother(0, N - 1, vin, PERIOD, kind, vbeg, vnb, vout)

    t_cumsum = best(lambda: np.cumsum(x), 20)
    t_sma = best(lambda: run(0), 20)
    t_ema = best(lambda: run(1), 3)
    print(f"inputs {N}, period {PERIOD}, best of {REPEAT} repeats")
    print(f"{'np.cumsum':<32}{t_cumsum * 1e3:9.2f} ms")
    print(f"{'smoother simple (kind 0)':<32}{t_sma * 1e3:9.2f} ms"
          f"   {t_sma / t_cumsum:5.1f} x cumsum")
    print(f"{'smoother exponential (kind 1)':<32}{t_ema * 1e3:9.2f} ms"
          f"   {t_ema / t_cumsum:5.1f} x cumsum")


if __name__ == "__main__":
    main()
