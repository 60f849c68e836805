"""Time argcheck's calls beside their peers, in one run:

- ``check_array`` on an array that is already valid, against the same steps
  written as a plain Python function;
- ``check_begidx1`` on an array whose first element is a number, against a
  plain Python scan;
- the cost of one call, ``check_timeperiod(14)``, against ``abs(14)``.

Targets: each argcheck call faster than its Python peer, and
``check_timeperiod(14)`` within 1.5 x ``abs(14)``.

Run (after `bash scripts/setup.sh`): .venv/bin/python bench/bench_argcheck.py
"""

import timeit

import numpy as np

from korvel.ta_func.argcheck import check_array, check_begidx1, check_timeperiod

REPEAT = 7
NUMBER = 200_000


def py_check_array(real):
    if not isinstance(real, np.ndarray):
        real = np.array(real, dtype=np.float64)
    if real.dtype != np.float64:
        raise Exception("input array type is not double")
    if real.ndim != 1:
        raise Exception("input array has wrong dimensions")
    if not real.data.c_contiguous:
        real = np.ascontiguousarray(real)
    return real


def py_check_begidx1(a1):
    for i in range(a1.shape[0]):
        if not np.isnan(a1[i]):
            return i
    raise Exception("inputs are all NaN")


def best(stmt, env, number=NUMBER):
    """Best time of one run of the statement, in nanoseconds."""
    return min(timeit.repeat(stmt, globals=env, number=number, repeat=REPEAT)) / number * 1e9


def row(label, ours, peer, peer_label, target):
    ratio = ours / peer
    verdict = "ok" if ratio < target else "MISSED"
    print(f"{label:<34}{ours:8.1f} ns   {peer_label:<24}{peer:8.1f} ns"
          f"   {ratio:5.2f} x  (target < {target}) {verdict}")


def main():
    real = 100.0 + np.cumsum(np.random.default_rng(0).normal(size=1000))
    assert check_array(real) is real and py_check_array(real) is real
    assert check_begidx1(real) == 0 == py_check_begidx1(real)
    assert check_timeperiod(14) is None

    env = {"check_array": check_array, "py_check_array": py_check_array,
           "check_begidx1": check_begidx1, "py_check_begidx1": py_check_begidx1,
           "check_timeperiod": check_timeperiod, "real": real}
    print(f"best of {REPEAT} repeats of {NUMBER} calls, per call")
    row("check_array(valid array)", best("check_array(real)", env),
        best("py_check_array(real)", env), "Python peer", 1.0)
    row("check_begidx1(real[0] a number)", best("check_begidx1(real)", env),
        best("py_check_begidx1(real)", env), "Python peer", 1.0)
    many = NUMBER * 10
    row("check_timeperiod(14)", best("check_timeperiod(14)", env, many),
        best("abs(14)", env, many), "abs(14)", 1.5)

if __name__ == "__main__":
    main()
