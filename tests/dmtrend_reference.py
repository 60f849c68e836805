"""A plain-Python statement of dmtrend's index-range computation, every name
looked up where the native code looks it up, and the helpers that run the
native function and the statement side by side."""

import builtins
import operator
from types import SimpleNamespace

import numpy as np

from korvel.ta_func import dmtrend

from support import Buffers

AXIS0 = "Out of bounds on buffer access (axis 0)"

HIGH = [10, 11, 12, 11, 13, 14]
LOW = [9, 10, 10, 9, 11, 12.5]
CLOSE = [9.5, 10.5, 11, 10, 12, 13]


def bars(n=300, seed=3):
    """A random walk of n bars: high >= close >= low, with flat stretches."""
    rng = np.random.default_rng(seed)
    close = 100 + np.cumsum(rng.normal(size=n))
    close[n // 3:n // 3 + 5] = close[n // 3]
    high = close + rng.uniform(0, 2, n)
    low = close - rng.uniform(0, 2, n)
    return high, low, close


def wrap32(value):
    return (value + 2**31) % 2**32 - 2**31


# --- a plain-Python statement of the index-range computation ------------------

class Globals:
    """Module-level names as a function body finds them: the namespace, then the builtins."""

    def __init__(self, module):
        self.names = vars(module)

    def __getattr__(self, name):
        if name in self.names:
            return self.names[name]
        try:
            return getattr(builtins, name)
        except AttributeError:
            raise NameError(f"name '{name}' is not defined") from None


def true_range(th, tl, yc):
    result = th - tl
    candidate = abs(th - yc)
    if candidate > result:
        result = candidate
    candidate = abs(tl - yc)
    if candidate > result:
        result = candidate
    return result


def reference_dmtrend(ns, start, end, high, low, close, p, beg, nb, out):
    """The computation on interpreter numbers, step by step, every name looked
    up in ``ns`` (the module) where the native code looks it up."""
    def code(member):
        return int(getattr(ns.TA_outcomes, member))

    def unstable():
        return ns.TA_GLOBALS_UNSTABLE_PERIOD(ns.TA_FuncUnstId.TA_FUNC_UNST_ADX)

    def ssize(value):
        value = operator.index(value)
        if not -2**63 <= value < 2**63:
            raise OverflowError("Python int too large to convert to C ssize_t")
        return value

    def get(buf, i):
        i = ssize(i)
        if buf is None or not 0 <= i < len(buf):
            raise IndexError(AXIS0)
        return float(buf[i])

    def put(buf, i, value):
        if buf is None or not 0 <= i < len(buf):
            raise IndexError(AXIS0)
        buf[i] = value

    if not ns.TA_FUNC_NO_RANGE_CHECK:
        if start < 0:
            return code("TA_OUT_OF_RANGE_START_INDEX")
        if end < 0 or end < start:
            return code("TA_OUT_OF_RANGE_END_INDEX")
        if p == 0:
            p = 14
        elif p < 2 or p > 100000:
            return code("TA_BAD_PARAM")
        if high is None or low is None or close is None or out is None:
            return code("TA_BAD_PARAM")
    total = wrap32(2 * p) + unstable() - 1
    if start < total:
        start = ssize(total)
    if start > end:
        put(beg, 0, 0)
        put(nb, 0, 0)
        return code("TA_SUCCESS")
    put(beg, 0, start)
    s = SimpleNamespace(minus=0.0, plus=0.0, range=0.0, bar=start - total,
                        dx_total=0.0, adx=None)
    s.high, s.low, s.close = get(high, s.bar), get(low, s.bar), get(close, s.bar)

    def step(form):
        s.bar += 1
        bar_high = get(high, s.bar)
        up = bar_high - s.high
        s.high = bar_high
        bar_low = get(low, s.bar)
        down = s.low - bar_low
        s.low = bar_low
        if form > 1:
            s.minus -= s.minus / p
            s.plus -= s.plus / p
        if down > 0 and up < down:
            s.minus += down
        elif up > 0 and up > down:
            s.plus += up
        bar_range = true_range(s.high, s.low, s.close)
        if form == 1:
            s.range = s.range + bar_range
        else:
            if p == 0:
                raise ZeroDivisionError("float division")
            s.range = (s.range - s.range / p) + bar_range
        s.close = get(close, s.bar)
        if form == 1 or ns.TA_IS_ZERO(s.range):
            return
        di_minus = ns.round_pos(100.0 * (s.minus / s.range))
        di_plus = ns.round_pos(100.0 * (s.plus / s.range))
        di_sum = di_minus + di_plus
        if ns.TA_IS_ZERO(di_sum):
            return
        dx = ns.round_pos(100.0 * (abs(float(di_minus - di_plus)) / di_sum))
        if form == 2:
            s.dx_total += dx
        else:
            s.adx = ns.round_pos(((s.adx * wrap32(p - 1)) + dx) / p)

    remaining = wrap32(p - 1)
    while remaining > 0:
        remaining -= 1
        step(1)
    remaining = p
    while remaining > 0:
        remaining -= 1
        step(2)
    s.adx = ns.round_pos(s.dx_total / p)
    remaining = unstable()
    while remaining > 0:
        remaining -= 1
        step(3)
    put(out, 0, float(s.adx))
    written = 1
    while s.bar < end:
        step(3)
        put(out, written, float(s.adx))
        written += 1
    put(nb, 0, written)
    return code("TA_SUCCESS")


def outcome(function, *args):
    """What a call answers, or the type and message of what it raises."""
    try:
        return "answer", function(*args)
    except Exception as error:  # noqa: BLE001 - the error itself is compared
        return type(error), str(error)


def run_both(start, end, high, low, close, p, out_len=None, before_reference=None):
    """Runs the native function and the reference on equal buffers; both
    answers (or errors) and the bit patterns of everything written."""
    n = out_len if out_len is not None else max(len(high), 1)
    results = []
    for function in (dmtrend.dmtrend, lambda *a: reference_dmtrend(Globals(dmtrend), *a)):
        if before_reference is not None and results:
            before_reference()
        b = Buffers(high, low, close, out_len=n)
        answer = outcome(b.call, function, start, end, p)
        results.append((answer, *b.counts, b.outReal.tobytes()))
    return results


def run(start, end, p, high=HIGH, low=LOW, close=CLOSE, out_len=6):
    b = Buffers(high, low, close, out_len=out_len)
    return b.call(dmtrend.dmtrend, start, end, p), *b.counts, b.outReal


# --- number types a rebound round_pos may answer ----------------------------------------

class Whole(int):
    pass


class Real(float):
    pass
