"""What an ordinary but hostile caller can do to the shared function type and
the module load: run a function's code object, keep functions of a failed
load, make a function reach itself, meet a function type of another layout,
revive a collected function, and pickle functions.  Every case that used to
kill the interpreter runs in a child process, so a signal is a failure."""

import concurrent.futures
import multiprocessing
import os
import pickle

import numpy as np
import pytest

from korvel.ta_func import _smoothing, argcheck, dmtrend, hypwave, linramp, pxspread

from support import run_python

MODULES = [argcheck, hypwave, linramp, pxspread, dmtrend, _smoothing]
FUNCTION_TYPE = type(argcheck.check_array)


def module_functions(module):
    return {name: value for name, value in vars(module).items() if type(value) is FUNCTION_TYPE}


# --- code objects ------------------------------------------------------------------


def test_running_any_code_object_raises(tmp_path):
    outcome = run_python("""
        import json, types
        from korvel.ta_func import _smoothing, argcheck, dmtrend, hypwave, linramp, pxspread
        kind = type(argcheck.check_array)
        seen = {}
        for module in (argcheck, dmtrend, hypwave, linramp, pxspread, _smoothing):
            for name, function in vars(module).items():
                if type(function) is not kind:
                    continue
                code = function.__code__
                raised = []
                for run in (lambda: exec(code),
                            lambda: types.FunctionType(code, {})(*range(code.co_argcount))):
                    try:
                        run()
                        raised.append(None)
                    except Exception as exc:
                        raised.append(type(exc).__name__)
                seen[module.__name__ + "." + name] = [code.co_argcount] + raised
        with open(OUT, "w") as f:
            json.dump(seen, f)
    """, tmp_path)
    assert len(outcome) >= 20
    assert any(argcount == 0 for argcount, _, _ in outcome.values())
    for name, (argcount, by_exec, by_call) in outcome.items():
        # exec() of a code object with parameters stops at the missing arguments.
        assert by_exec == ("TypeError" if argcount else "AssertionError"), name
        assert by_call == "AssertionError", name


# --- functions that outlive a failed load ------------------------------------------

# A key that collides with "__test__" and refuses to be compared makes the load
# fail after every function is bound, at the step that binds __test__.
FAILED_LOAD = """
import importlib, importlib.util, json, sys
import numpy as np

class Clash(str):
    def __hash__(self):
        return hash("__test__")
    def __eq__(self, other):
        raise LookupError("load stopped after the definitions")
    __ne__ = __eq__

def fail_load(name):
    spec = importlib.util.find_spec(name)
    module = importlib.util.module_from_spec(spec)
    vars(module)[Clash("clash")] = None
    try:
        spec.loader.exec_module(module)
    except LookupError as exc:
        failure = str(exc)
    del sys.modules[name]
    return module, failure

def own_namespace(*args):
    raise KeyError("looked up in the failed module's namespace")

def outcome(call):
    try:
        value = call()
        return ["value", np.asarray(value).tolist()]
    except Exception as exc:
        return [type(exc).__name__, str(exc)]
"""


@pytest.mark.parametrize("module, function, rebound, args", [
    ("hypwave", "TANH", "check_array", "np.array([0.0, 0.5])"),
    ("linramp", "WMA", "check_begidx1", "np.arange(5.0), 2"),
    # round_pos is read through dmtrend's remembered lookups.
    ("dmtrend", "ADX", "round_pos", "np.arange(2.0, 12.0), np.arange(10.0), np.arange(1.0, 11.0), 2"),
])
def test_functions_of_a_failed_load_use_their_own_globals(tmp_path, module, function, rebound, args):
    name = f"korvel.ta_func.{module}"
    result = run_python(FAILED_LOAD + f"""
failed, failure = fail_load({name!r})
survivor = failed.{function}
first = outcome(lambda: survivor({args}))
loaded = importlib.import_module({name!r})
survivor.__globals__[{rebound!r}] = own_namespace
fresh = outcome(lambda: loaded.{function}({args}))
after = outcome(lambda: survivor({args}))
with open(OUT, "w") as f:
    json.dump([failure, loaded is not failed, survivor.__globals__ is vars(failed),
               first, fresh, after], f)
""", tmp_path)
    failure, distinct, own, first, fresh, after = result
    assert failure == "load stopped after the definitions"
    assert distinct and own
    assert first[0] == "value" and first == fresh
    assert after == ["KeyError", '"looked up in the failed module\'s namespace"']


def test_entry_points_of_a_failed_load_look_names_up_in_its_namespace(tmp_path):
    tests = os.path.dirname(os.path.abspath(__file__))
    result = run_python(FAILED_LOAD + f"""
import ctypes
sys.path.insert(0, {tests!r})
from support import BufferView, native_entry, view_of
failed, failure = fail_load("korvel.ta_func.hypwave")
entry = native_entry(failed, "hypwave", ctypes.c_int, ctypes.c_ssize_t, ctypes.c_ssize_t,
                     BufferView, BufferView, BufferView, BufferView)
real, out = np.array([0.0, 0.5]), np.zeros(2)
begin, count = np.zeros(1, np.intp), np.zeros(1, np.intp)
code = entry(0, 1, view_of(real), view_of(begin), view_of(count), view_of(out), 0)
with open(OUT, "w") as f:
    json.dump([code, out.tolist(), int(count[0])], f)
""", tmp_path)
    assert result == [0, np.tanh([0.0, 0.5]).tolist(), 2]


# --- recursion through a rebound name ----------------------------------------------

BARS = "np.array([10, 11, 12, 11, 13, 14.0]), np.array([9, 10, 10, 9, 11, 12.5]), " \
       "np.array([9.5, 10.5, 11, 10, 12, 13.0])"
DMTREND_CALL = "module.dmtrend(0, 5, *BARS, 2, np.zeros(1, np.intp), np.zeros(1, np.intp), np.zeros(6))"


@pytest.mark.parametrize("module, rebound, replacement, call", [
    ("hypwave", "check_array", "module.TANH", "module.TANH(np.ones(3))"),
    ("hypwave", "check_begidx1", "module.TANH", "module.TANH(np.ones(3))"),
    ("linramp", "check_array", "module.WMA", "module.WMA(np.ones(3))"),
    ("pxspread", "check_array", "module.APO", "module.APO(np.ones(3))"),
    ("dmtrend", "check_array", "lambda real: module.ADX(real, real, real)", "module.ADX(*BARS, 2)"),
    # Reached again from inside the computations, each level holding its views:
    # APO, pxspread and TA_INT_APO theirs, dmtrend its arguments', ADX its own.
    ("pxspread", "smoother", "lambda *args: module.APO(np.arange(40.0))", "module.APO(np.arange(40.0))"),
    ("dmtrend", "TA_IS_ZERO", f"lambda x: {DMTREND_CALL}", DMTREND_CALL),
    ("dmtrend", "TA_IS_ZERO", "lambda x: module.ADX(*BARS, 2)", "module.ADX(*BARS, 2)"),
], ids=["TANH check_array", "TANH check_begidx1", "WMA check_array", "APO check_array", "ADX check_array",
        "APO smoother", "dmtrend TA_IS_ZERO", "ADX TA_IS_ZERO"])
def test_reaching_itself_through_a_rebound_name_is_a_recursion_error(tmp_path, module, rebound, replacement, call):
    # In a thread with half the usual stack: the interpreter's recursion limit
    # must come before the end of the C stack with room to spare.
    result = run_python(f"""
        import json, threading
        import numpy as np
        from korvel.ta_func import {module} as module
        BARS = ({BARS})
        before = np.asarray({call}).tolist()
        original = module.{rebound}
        module.{rebound} = {replacement}
        outcome = []
        def call():
            try:
                {call}
                outcome.append("returned")
            except RecursionError as exc:
                outcome.append(str(exc))
        # The deepest of these takes 2.2 MiB of stack in the release build, and
        # 3.9 MiB built for AddressSanitizer (unoptimised, every frame with
        # redzones), which therefore gets twice that; bench/bench_callstack.py
        # measures both.
        sanitized = "libasan" in open("/proc/self/maps").read()
        threading.stack_size((8 if sanitized else 4) * 2**20)
        thread = threading.Thread(target=call)
        thread.start()
        thread.join()
        module.{rebound} = original
        with open(OUT, "w") as f:
            json.dump([outcome, before, np.asarray({call}).tolist()], f)
    """, tmp_path)
    outcome, before, after = result
    assert len(outcome) == 1 and outcome[0].startswith("maximum recursion depth exceeded")
    assert after == before  # the function works again once the name is put back


# --- the shared function type -------------------------------------------------------

INTERPRETER_DICT = """
import ctypes, json
api = ctypes.pythonapi
api.PyInterpreterState_Get.restype = ctypes.c_void_p
api.PyInterpreterState_GetDict.restype = ctypes.py_object
api.PyInterpreterState_GetDict.argtypes = [ctypes.c_void_p]
shared = api.PyInterpreterState_GetDict(api.PyInterpreterState_Get())
"""


@pytest.fixture(scope="module")
def shared_entry(tmp_path_factory):
    """The key and layout under which a normal load leaves the function type."""
    entries = run_python(INTERPRETER_DICT + """
import korvel.ta_func.argcheck
with open(OUT, "w") as f:
    json.dump([[key, list(value[1])] for key, value in shared.items()
               if isinstance(key, str) and key.startswith("korvel.")], f)
""", tmp_path_factory.mktemp("shared"))
    assert len(entries) == 1
    key, layout = entries[0]
    return key, layout


def tampered_load(tmp_path, tamper):
    return run_python(INTERPRETER_DICT + tamper + """
try:
    import korvel.ta_func.argcheck
    outcome = "loaded"
except ImportError as exc:
    outcome = [type(exc).__name__, str(exc)]
with open(OUT, "w") as f:
    json.dump(outcome, f)
""", tmp_path)


def test_type_of_another_layout_version_fails_the_load(tmp_path, shared_entry):
    key, layout = shared_entry
    version = layout[0]
    assert key.endswith(f".{version}")
    other = key[:-len(str(version))] + str(version + 7)
    outcome = tampered_load(tmp_path, f"shared[{other!r}] = (type('korvel_function', (), {{}}), ())\n")
    assert outcome == ["ImportError", f"the korvel function type in this interpreter has layout "
                                      f"version {version + 7}, this library needs layout version {version}"]


@pytest.mark.parametrize("tamper", [
    # Same size, two fields swapped: reusing it would show the doc as the name.
    "layout[7], layout[10] = layout[10], layout[7]\nshared[KEY] = (type('t', (), {}), tuple(layout))\n",
    "layout[1] += 8\nshared[KEY] = (type('t', (), {}), tuple(layout))\n",
    "shared[KEY] = (object(), tuple(layout))\n",   # the right layout, but no type
    "shared[KEY] = type('korvel_function', (), {})\n",
    # A class of the same name and size with the right layout: its objects
    # would be made and then read as functions (by the collector first).
    "slots = tuple(f's{i}' for i in range((layout[1] - object.__basicsize__) // 8))\n"
    "impostor = type('korvel_function', (), {'__slots__': slots})\n"
    "assert impostor.__basicsize__ == layout[1]\n"
    "shared[KEY] = (impostor, tuple(layout))\n",
], ids=["swapped fields", "other size", "not a type", "bare type", "class of the same size"])
def test_type_of_another_layout_fails_the_load(tmp_path, shared_entry, tamper):
    key, layout = shared_entry
    outcome = tampered_load(tmp_path, f"KEY = {key!r}\nlayout = {layout!r}\n" + tamper)
    assert outcome == ["ImportError", "the korvel function type in this interpreter has another "
                                      f"layout than layout version {layout[0]} of this library"]


# --- a function cleared by the collector and revived ----------------------------------


def test_function_revived_after_the_collector_cleared_it(tmp_path):
    # The function's __dict__ closes a cycle. Its finaliser leaves behind a
    # weak reference and an object that takes the function back through it
    # when the collector's clearing of the function frees that object.
    result = run_python("""
        import gc, json, weakref
        import numpy as np
        from korvel.ta_func import linramp

        series = np.arange(40.0)
        function = linramp.WMA
        expected = [function(series, 3).tolist(), function(series).tolist()]
        del linramp.WMA
        revived = []

        class Reviver:
            def __init__(self, ref):
                self.ref = ref
            def __del__(self):
                revived.append(self.ref())

        class Cycle:
            def __init__(self, function):
                self.function = function
            def __del__(self):
                self.function.__dict__["reviver"] = Reviver(weakref.ref(self.function))

        gc.collect()
        function.__dict__["cycle"] = Cycle(function)
        function.__doc__ = "set by the caller"
        del function
        gc.collect()
        (again,) = revived
        with open(OUT, "w") as f:
            json.dump([repr(again), again.__name__, again.__qualname__, again.__doc__,
                       again.__code__.co_name, again.__dict__,
                       again(real=series, timeperiod=3).tolist(), again(series).tolist(),
                       expected], f)
    """, tmp_path)
    text, name, qualname, doc, code_name, attributes, by_keyword, by_default, expected = result
    assert text.startswith("<korvel function WMA at ")
    assert name == qualname == code_name == "WMA"
    assert doc is None and attributes == {}   # cleared: the revival came after the clearing
    assert [by_keyword, by_default] == expected


# --- pickling ------------------------------------------------------------------------


@pytest.mark.parametrize("module", MODULES, ids=lambda m: m.__name__.rsplit(".", 1)[1])
def test_functions_pickle_by_reference(module):
    functions = module_functions(module)
    assert functions
    for name, function in functions.items():
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            assert pickle.loads(pickle.dumps(function, protocol)) is function, (name, protocol)


def test_functions_run_in_a_process_pool():
    rng = np.random.default_rng(7)
    close = 100.0 + np.cumsum(rng.normal(size=60))
    high = close + rng.uniform(0.1, 1.0, size=60)
    low = close - rng.uniform(0.1, 1.0, size=60)
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(max_workers=2, mp_context=context) as pool:
        wma = pool.submit(linramp.WMA, close, 5)
        adx = pool.submit(dmtrend.ADX, high, low, close, 5)
        np.testing.assert_array_equal(wma.result(timeout=120), linramp.WMA(close, 5))
        np.testing.assert_array_equal(adx.result(timeout=120), dmtrend.ADX(high, low, close, 5))
