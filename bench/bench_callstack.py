"""Measure the C stack a function takes when it reaches itself again through
a rebound module name, until the interpreter's recursion check stops it:

- for each road, the levels reached, the stack used at the deepest point and
  the stack per level;
- beside them the interpreter's own ``sorted(key=...)`` recursing through
  its key function, the peer any Python program can write.

Each road runs in a fresh child interpreter, in a thread of 64 MiB whose
stack is fresh memory: the stack used is the part of it that is no longer
zero once the recursion has unwound.

Target: every road within 2.5 MiB, so it raises RecursionError in a thread
of 4 MiB with room to spare.

Run (after `bash scripts/setup.sh`): .venv/bin/python bench/bench_callstack.py
"""

import json
import subprocess
import sys

TARGET = 2.5 * 2**20

MEASURE = r"""
import ctypes, json, sys, threading
import numpy as np
from korvel.ta_func import dmtrend, hypwave, linramp, pxspread

libc = ctypes.CDLL(None)
libc.pthread_self.restype = ctypes.c_ulong
libc.pthread_getattr_np.argtypes = [ctypes.c_ulong, ctypes.c_void_p]
libc.pthread_attr_getstack.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p),
                                       ctypes.POINTER(ctypes.c_size_t)]
libc.pthread_attr_destroy.argtypes = [ctypes.c_void_p]


def stack_used():
    attributes = ctypes.create_string_buffer(256)
    assert libc.pthread_getattr_np(libc.pthread_self(), attributes) == 0
    low, size = ctypes.c_void_p(), ctypes.c_size_t()
    assert libc.pthread_attr_getstack(attributes, ctypes.byref(low), ctypes.byref(size)) == 0
    libc.pthread_attr_destroy(attributes)
    # The stack grows down from the top: what lies above the first byte not zero.
    return len(ctypes.string_at(low.value, size.value).lstrip(b"\0"))


BARS = (np.array([10, 11, 12, 11, 13, 14.0]), np.array([9, 10, 10, 9, 11, 12.5]),
        np.array([9.5, 10.5, 11, 10, 12, 13.0]))


# A Python function that makes the call: each level is one of its frames.
def again(call):
    def again(*args):
        return call()
    return again


def dmtrend_call():
    return dmtrend.dmtrend(0, 5, *BARS, 2, np.zeros(1, np.intp), np.zeros(1, np.intp), np.zeros(6))


def sorted_call():
    return sorted([1, 2], key=again(sorted_call))


# road: (module, name rebound, what it is rebound to, the call, the traceback name of a level)
ROADS = {
    "TANH via check_array": (hypwave, "check_array", hypwave.TANH, lambda: hypwave.TANH(np.ones(3)),
                             "korvel.ta_func.hypwave.TANH"),
    "WMA via check_array": (linramp, "check_array", linramp.WMA, lambda: linramp.WMA(np.ones(3)),
                            "korvel.ta_func.linramp.WMA"),
    "APO via check_array": (pxspread, "check_array", pxspread.APO, lambda: pxspread.APO(np.ones(3)),
                            "korvel.ta_func.pxspread.APO"),
    "ADX via check_array": (dmtrend, "check_array", again(lambda: dmtrend.ADX(*BARS, 2)),
                            lambda: dmtrend.ADX(*BARS, 2), "again"),
    "APO via smoother": (pxspread, "smoother", again(lambda: pxspread.APO(np.arange(40.0))),
                         lambda: pxspread.APO(np.arange(40.0)), "again"),
    "dmtrend via TA_IS_ZERO": (dmtrend, "TA_IS_ZERO", again(dmtrend_call), dmtrend_call, "again"),
    "ADX via TA_IS_ZERO": (dmtrend, "TA_IS_ZERO", again(lambda: dmtrend.ADX(*BARS, 2)),
                           lambda: dmtrend.ADX(*BARS, 2), "again"),
    "sorted via its key (peer)": (None, None, None, sorted_call, "again"),
}
module, name, replacement, call, level_name = ROADS[sys.argv[1]]
if module is not None:
    setattr(module, name, replacement)
outcome = {}


def run():
    try:
        call()
    except RecursionError as exc:
        levels = 0
        entry = exc.__traceback__
        while entry is not None:
            levels += entry.tb_frame.f_code.co_name == level_name
            entry = entry.tb_next
        outcome["levels"] = levels
    outcome["used"] = stack_used()


threading.stack_size(64 * 2**20)
thread = threading.Thread(target=run)
thread.start()
thread.join()
print(json.dumps(outcome))
"""

ROADS = ["TANH via check_array", "WMA via check_array", "APO via check_array", "ADX via check_array",
         "APO via smoother", "dmtrend via TA_IS_ZERO", "ADX via TA_IS_ZERO", "sorted via its key (peer)"]


def measure(road):
    done = subprocess.run([sys.executable, "-P", "-c", MEASURE, road], capture_output=True, text=True,
                          check=True)
    return json.loads(done.stdout)


def main():
    print(f"{'road':<28}{'levels':>8}{'stack used':>14}{'per level':>12}")
    for road in ROADS:
        outcome = measure(road)
        used = outcome["used"]
        verdict = "" if road.endswith("(peer)") else ("ok" if used <= TARGET else "MISSED")
        print(f"{road:<28}{outcome['levels']:>8}{used / 2**20:>10.2f} MiB{used / outcome['levels']:>8.0f} B"
              f"   (target <= {TARGET / 2**20} MiB) {verdict}")


if __name__ == "__main__":
    main()
