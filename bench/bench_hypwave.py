"""Time ``TANH`` beside what it cannot avoid and beside the alternatives, in one
run, for 10, 10**3 and 10**6 inputs:

- ``TANH(x)``;
- the bare loop: a native loop calling the maths library's ``tanh`` once per
  element into a NaN-filled output, built here from a small C file with the
  system compiler and called through ctypes on the arrays' data pointers (the
  output is filled once, outside the timing); beside it the same loop plus
  ``np.full_like(x, np.nan)``, which ``TANH`` also has to make;
- ``np.tanh(x)``, NumPy's own tangent (its rounding may differ);
- for 10 inputs, TANH's road written as a plain Python function with NumPy.

Targets: at 10**6 inputs TANH within 1.1x of the bare loop; at 10 inputs
TANH faster than the Python road. Nothing is subtracted from any figure.

Run (after `bash scripts/setup.sh`): .venv/bin/python bench/bench_hypwave.py
"""

import ctypes
import sys
import tempfile
import timeit

import numpy as np

import bare_loop

from korvel.ta_func.argcheck import check_array, check_begidx1
from korvel.ta_func.hypwave import TANH

SIZES = (10, 10**3, 10**6)
REPEAT = 7
BUDGET = 0.2  # seconds per repeat

BARE_LOOP = r"""
#include <math.h>
#include <stddef.h>

void tanh_loop(const double *in, double *out, ptrdiff_t n) {
    for (ptrdiff_t i = 0; i < n; ++i) {
        out[i] = tanh(in[i]);
    }
}
"""


def python_road(real):
    """TANH's road in Python; every step is kept, used or not."""
    real = check_array(real)
    outReal = np.full_like(real, np.nan)
    length = real.shape[0]
    startIdx = check_begidx1(real)
    endIdx = length - startIdx - 1
    lookback = startIdx + 0
    outBegIdx = np.zeros(1, dtype=np.intp)
    outNBElement = np.zeros(1, dtype=np.intp)
    np.tanh(real[startIdx:], out=outReal[lookback:])
    return outReal


def best(call):
    """Seconds per call: the best of REPEAT repeats of about BUDGET each."""
    timer = timeit.Timer(call)
    once = max(timer.timeit(1), 1e-7)
    number = max(1, int(BUDGET / once))
    return min(timer.repeat(repeat=REPEAT, number=number)) / number


def show(label, seconds, reference=None, against=""):
    ratio = f"   {seconds / reference:6.2f} x {against}" if reference else ""
    print(f"  {label:<34}{seconds * 1e6:12.2f} us{ratio}")


def main():
    rng = np.random.default_rng(0)
    with tempfile.TemporaryDirectory() as directory:
        loop = bare_loop.build(directory, BARE_LOOP, "tanh_loop",
                               (ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ssize_t))
        print(f"best of {REPEAT} repeats, python {sys.version.split()[0]}, numpy {np.__version__}")
        verdicts = []
        for n in SIZES:
            x = rng.normal(scale=3.0, size=n)
            out = np.full_like(x, np.nan)
            x_ptr, out_ptr = x.ctypes.data, out.ctypes.data

            def bare():
                loop(x_ptr, out_ptr, n)

            def bare_with_result():
                made = np.full_like(x, np.nan)
                loop(x_ptr, made.ctypes.data, n)

            bare()
            assert np.array_equal(TANH(x), out), "TANH differs from the bare loop"
            t_tanh = best(lambda: TANH(x))
            t_bare = best(bare)
            t_bare_made = best(bare_with_result)
            t_numpy = best(lambda: np.tanh(x))
            print(f"{n} inputs")
            show("TANH(x)", t_tanh, t_bare, "bare loop")
            show("bare loop (ctypes)", t_bare)
            show("bare loop + np.full_like", t_bare_made, t_bare, "bare loop")
            show("np.tanh(x)", t_numpy, t_bare, "bare loop")
            if n == 10:
                assert np.array_equal(python_road(x), np.tanh(x))
                t_road = best(lambda: python_road(x))
                show("Python road with NumPy", t_road, t_tanh, "TANH")
                verdicts.append(f"10 inputs: TANH {t_road / t_tanh:.2f}x faster than the Python road "
                                f"(target > 1): {'met' if t_tanh < t_road else 'MISSED'}")
            if n == 10**6:
                verdicts.append(f"10**6 inputs: TANH at {t_tanh / t_bare:.3f}x the bare loop "
                                f"(target <= 1.1): {'met' if t_tanh <= 1.1 * t_bare else 'MISSED'}")
        for verdict in verdicts:
            print(verdict)


if __name__ == "__main__":
    main()
