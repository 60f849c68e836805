"""The shared module frame, seen through argcheck: binding, conversion and
buffer acquisition with their messages, function objects, traceback entries,
the module load and its one-interpreter rule."""

import array
import gc
import importlib
import os
import re
import shutil
import subprocess
import sys
import traceback
import types
import warnings

import numpy as np
import pytest

from korvel.ta_func import argcheck
from korvel.ta_func.argcheck import (check_array, check_begidx1, check_begidx2,
                                     check_begidx3, check_begidx4,
                                     check_length2, check_length3,
                                     check_length4, check_timeperiod,
                                     make_double_array)

from support import entries, raises, read_only, run_python

MODULE = "korvel.ta_func.argcheck"
BAD_PARAM = "function failed with error code 2: Bad Parameter (TA_BAD_PARAM)"
FUNCTIONS = [check_array, check_timeperiod, check_begidx1, check_begidx2,
             check_begidx3, check_begidx4, check_length2, check_length3,
             check_length4, make_double_array]
A = np.array([1.0, 2.0])
B = np.array([3.0, 4.0])


# --- binding -------------------------------------------------------------------

BINDING_ERRORS = [
    # (function, positional, keywords, message)
    (check_timeperiod, (), {},
     "check_timeperiod() takes exactly 1 positional argument (0 given)"),
    (check_timeperiod, (14, 2), {},
     "check_timeperiod() takes exactly 1 positional argument (2 given)"),
    (check_begidx2, (A,), {},
     "check_begidx2() takes exactly 2 positional arguments (1 given)"),
    (check_begidx4, (A, A, A, A, A), {},
     "check_begidx4() takes exactly 4 positional arguments (5 given)"),
    (make_double_array, (), {},
     "make_double_array() takes exactly 2 positional arguments (0 given)"),
    # With keywords the number given is the position of the first missing parameter.
    (check_begidx2, (), {"a2": A},
     "check_begidx2() takes exactly 2 positional arguments (0 given)"),
    (check_begidx3, (A,), {"a3": A},
     "check_begidx3() takes exactly 3 positional arguments (1 given)"),
    (check_begidx4, (A, A), {"a4": A},
     "check_begidx4() takes exactly 4 positional arguments (2 given)"),
    # Too many positional arguments are counted before any keyword.
    (check_begidx2, (A, A, A), {"a1": A},
     "check_begidx2() takes exactly 2 positional arguments (3 given)"),
    (check_begidx2, (A,), {"a1": A},
     "check_begidx2() got multiple values for keyword argument 'a1'"),
    (check_begidx2, (A, B), {"a2": A},
     "check_begidx2() got multiple values for keyword argument 'a2'"),
    (check_begidx2, (A,), {"a3": A},
     "check_begidx2() got an unexpected keyword argument 'a3'"),
    (check_begidx2, (A,), {"A2": A},
     "check_begidx2() got an unexpected keyword argument 'A2'"),
    (check_timeperiod, (), {"timeperiod": 14, "period": 1},
     "check_timeperiod() got an unexpected keyword argument 'period'"),
    # Keywords are handled in the order given: the first fault is reported.
    (make_double_array, (5,), {"size": 3, "length": 2},
     "make_double_array() got an unexpected keyword argument 'size'"),
    (make_double_array, (5,), {"length": 2, "size": 3},
     "make_double_array() got multiple values for keyword argument 'length'"),
]


@pytest.mark.parametrize("function, args, kwargs, message", BINDING_ERRORS)
def test_binding_errors(function, args, kwargs, message):
    exc = raises(TypeError, message, function, *args, **kwargs)
    assert entries(exc) == [f"{MODULE}.{function.__name__}"]


def test_binding_does_not_look_at_values_first():
    # A count error wins over arguments that would not convert.
    raises(TypeError, "check_begidx2() takes exactly 2 positional arguments (3 given)",
           check_begidx2, None, "x", 1.5)


def test_keywords_fill_parameters_by_name():
    a1 = np.array([np.nan, 1.0, 2.0])
    a2 = np.array([5.0, np.nan, 7.0])
    assert check_begidx2(a2=a2, a1=a1) == 2
    assert check_begidx2(a1, a2=a2) == 2
    assert check_timeperiod(timeperiod=14) is None
    made = make_double_array(lookback=1, length=3)
    assert made.shape == (3,) and np.isnan(made[0])


def test_keywords_matched_by_text_when_not_interned():
    runtime_name = "".join(["time", "period"])

    class Text(str):
        pass

    assert check_timeperiod(**{runtime_name: 14}) is None
    assert check_timeperiod(**{Text("timeperiod"): 14}) is None
    raises(Exception, BAD_PARAM, check_timeperiod, **{Text("timeperiod"): 1})


def test_non_text_keywords():
    testcapi = pytest.importorskip("_testcapi")
    # Through vector calls the function names itself ...
    raises(TypeError, "check_timeperiod() keywords must be strings",
           testcapi.pyobject_vectorcall, check_timeperiod, (14,), (1,))
    # ... a dict through the interpreter's generic call is refused before the function.
    raises(TypeError, "keywords must be strings", lambda: check_timeperiod(**{1: 14}))


def test_calls_arrive_through_vectorcall():
    testcapi = pytest.importorskip("_testcapi")
    assert testcapi.has_vectorcall_flag(type(check_array))
    a1 = np.array([np.nan, 1.0])
    assert testcapi.pyobject_vectorcall(check_begidx2, (a1, B), None) == 1
    assert testcapi.pyobject_vectorcall(check_begidx2, (a1, B), ("a2",)) == 1
    assert testcapi.pyvectorcall_call(check_begidx2, (a1,), {"a2": B}) == 1


# --- the 32-bit integer kind (check_timeperiod's timeperiod) ----------------------

class IntSub(int):
    pass


class ToInt:
    def __init__(self, value):
        self.value = value

    def __int__(self):
        return self.value


class Failing:
    def __int__(self):
        raise ZeroDivisionError("from __int__")


@pytest.mark.parametrize("value, passes", [
    (2.9, True), (1.9, False), (-2.9, False),         # floats truncate toward zero
    (True, False), (IntSub(14), True), (IntSub(1), False),
    (np.int64(14), True), (np.int32(1), False), (np.uint8(2), True),
    (np.float64(2.5), True), (np.float32(1.5), False), (np.bool_(True), False),
    (ToInt(14), True), (ToInt(1), False),
])
def test_int32_accepts(value, passes):
    if passes:
        assert check_timeperiod(value) is None
    else:
        raises(Exception, BAD_PARAM, check_timeperiod, value)


@pytest.mark.parametrize("value, exc_type, message", [
    ("3", TypeError, "an integer is required"),
    (None, TypeError, "an integer is required"),
    (b"3", TypeError, "an integer is required"),
    ([2], TypeError, "an integer is required"),
    (2**31, OverflowError, "value too large to convert to int"),
    (-2**31 - 1, OverflowError, "value too large to convert to int"),
    (ToInt(2**40), OverflowError, "value too large to convert to int"),
    (2**64, OverflowError, "Python int too large to convert to C long"),
    (float("nan"), ValueError, "cannot convert float NaN to integer"),
    (np.float64("nan"), ValueError, "cannot convert float NaN to integer"),
    (float("inf"), OverflowError, "cannot convert float infinity to integer"),
    (float("-inf"), OverflowError, "cannot convert float infinity to integer"),
    (ToInt("14"), TypeError, "__int__ returned non-int (type str)"),
    (ToInt(14.0), TypeError, "__int__ returned non-int (type float)"),
    (Failing(), ZeroDivisionError, "from __int__"),
])
def test_int32_refuses(value, exc_type, message):
    exc = raises(exc_type, message, check_timeperiod, value)
    assert entries(exc) == [f"{MODULE}.check_timeperiod"]


DEPRECATED_INT = ("__int__ returned non-int (type IntSub).  The ability to return an "
                  "instance of a strict subclass of int is deprecated, and may be "
                  "removed in a future version of Python.")


def test_int32_int_subclass_from_conversion_warns():
    with pytest.warns(DeprecationWarning, match=re.escape(DEPRECATED_INT)):
        assert check_timeperiod(ToInt(IntSub(14))) is None
    with pytest.warns(DeprecationWarning, match=re.escape(DEPRECATED_INT)):
        raises(Exception, BAD_PARAM, check_timeperiod, ToInt(IntSub(1)))


def test_int32_deprecation_as_error():
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        exc = raises(DeprecationWarning, DEPRECATED_INT, check_timeperiod,
                     ToInt(IntSub(14)))
    assert entries(exc) == [f"{MODULE}.check_timeperiod"]


# --- the exact-int kind (make_double_array's length and lookback) ------------------

NOTED = object()


@pytest.mark.parametrize("length, lookback, parameter, type_name, note", [
    (5.0, 2, "length", "float", False),
    (5.0, 2.0, "length", "float", False),   # length is tested first
    (5, 2.0, "lookback", "float", False),
    (True, 2, "length", "bool", True),
    (5, False, "lookback", "bool", True),
    (IntSub(5), 2, "length", "IntSub", True),
    (None, 2, "length", "NoneType", False),
    (5, None, "lookback", "NoneType", False),
    (np.int64(5), 2, "length", "numpy.int64", False),
    (5, "2", "lookback", "str", False),
])
def test_exact_int_refusals(length, lookback, parameter, type_name, note):
    exc = raises(TypeError,
                 f"Argument '{parameter}' has incorrect type (expected int, got {type_name})",
                 make_double_array, length, lookback)
    notes = getattr(exc, "__notes__", [])
    if note:
        assert len(notes) == 1 and "ubclass" in notes[0]
    else:
        assert notes == []
    assert entries(exc) == []


def test_exact_int_tests_follow_defaults_and_keywords():
    raises(TypeError, "Argument 'lookback' has incorrect type (expected int, got bool)",
           make_double_array, lookback=True, length=5)


# --- buffer acquisition (the writable double buffer kind) ----------------------------

BUFFER_ERRORS = [
    # (argument, exception type, message)
    (np.zeros(3, np.float32), ValueError,
     "Buffer dtype mismatch, expected 'double' but got 'float'"),
    (np.zeros(3, np.intp), ValueError,
     "Buffer dtype mismatch, expected 'double' but got 'long'"),
    (np.zeros((3, 2)), ValueError,
     "Buffer has wrong number of dimensions (expected 1, got 2)"),
    (np.zeros((2, 2, 2)), ValueError,
     "Buffer has wrong number of dimensions (expected 1, got 3)"),
    (np.zeros(()), ValueError,
     "Buffer has wrong number of dimensions (expected 1, got 0)"),
    (np.zeros((0, 3)), ValueError,
     "Buffer has wrong number of dimensions (expected 1, got 2)"),
    (np.zeros(3, np.dtype(">f8")), ValueError,
     "Big-endian buffer not supported on little-endian compiler"),
    # The exporter's own refusals pass unchanged.
    (np.arange(6.0)[::2], ValueError, "ndarray is not C-contiguous"),
    (np.arange(6.0)[::-1], ValueError, "ndarray is not C-contiguous"),
    (read_only([1.0, 2.0]), ValueError, "buffer source array is read-only"),
    (np.float64(1.0), BufferError, "scalar buffer is readonly"),
    (b"\0" * 8, BufferError, "Object is not writable."),
    ([1.0, 2.0], TypeError, "a bytes-like object is required, not 'list'"),
    (array.array("f", [1.0]), ValueError,
     "Buffer dtype mismatch, expected 'double' but got 'float'"),
    (bytearray(8), ValueError,
     "Buffer dtype mismatch, expected 'double' but got 'unsigned char'"),
]


@pytest.mark.parametrize("argument, exc_type, message", BUFFER_ERRORS)
def test_buffer_refusals(argument, exc_type, message):
    exc = raises(exc_type, message, check_begidx1, argument)
    assert entries(exc) == [f"{MODULE}.check_begidx1"]
    # Every parameter position acquires the same way.
    raises(exc_type, message, check_length3, A, A, argument)


@pytest.mark.parametrize("dtype, described", [
    (np.bool_, "'bool'"), (np.int8, "'signed char'"), (np.uint8, "'unsigned char'"),
    (np.int16, "'short'"), (np.uint16, "'unsigned short'"), (np.int32, "'int'"),
    (np.uint32, "'unsigned int'"), (np.int64, "'long'"), (np.uint64, "'unsigned long'"),
    (np.longlong, "'long long'"), (np.ulonglong, "'unsigned long long'"),
    (np.float32, "'float'"), (np.longdouble, "'long double'"),
    (np.complex64, "'complex float'"), (np.complex128, "'complex double'"),
    (np.clongdouble, "'complex long double'"), (object, "Python object"),
    ([("a", "f8")], "a struct"), ("S4", "a string"), ("S1", "a string"),
    (np.float16, "unparsable format string"), ("U1", "unparsable format string"),
])
def test_dtype_mismatch_describes_the_format(dtype, described):
    raises(ValueError, f"Buffer dtype mismatch, expected 'double' but got {described}",
           check_begidx1, np.zeros(2, dtype))


@pytest.mark.parametrize("code, described", [("c", "'char'"), ("P", "a pointer"),
                                             ("?", "'bool'"), ("q", "'long long'")])
def test_dtype_mismatch_of_other_exporters(code, described):
    raises(ValueError, f"Buffer dtype mismatch, expected 'double' but got {described}",
           check_begidx1, memoryview(bytearray(16)).cast(code))


@pytest.mark.parametrize("argument", [
    np.array([np.nan, 1.0]),
    np.array([np.nan, 1.0], np.dtype("<f8")),
    np.array([np.nan, 1.0], np.dtype("=f8")),
    array.array("d", [float("nan"), 1.0]),
    memoryview(np.array([np.nan, 1.0])),
    memoryview(bytearray(np.array([np.nan, 1.0]).tobytes())).cast("d"),
], ids=["ndarray", "little", "native", "array.array", "memoryview", "cast"])
def test_buffers_accepted(argument):
    assert check_begidx1(argument) == 1
    assert check_length2(argument, argument) == 2


def test_one_element_view_with_any_stride_and_empty_buffer():
    single = np.arange(10.0)[::5][:1]
    assert single.strides == (40,)
    assert check_begidx1(single) == 0
    assert check_length2(np.empty(0), np.empty(0)[::-1]) == 0


@pytest.mark.parametrize("function, args, exc_type, message", [
    # A conversion error of any parameter wins over None, before or after it.
    (check_begidx2, (None, np.zeros(2, np.float32)), ValueError,
     "Buffer dtype mismatch, expected 'double' but got 'float'"),
    (check_begidx2, (np.zeros(2, np.float32), None), ValueError,
     "Buffer dtype mismatch, expected 'double' but got 'float'"),
    (check_length3, (None, A, np.zeros((2, 2))), ValueError,
     "Buffer has wrong number of dimensions (expected 1, got 2)"),
    # Only Nones left: the first in parameter order is named.
    (check_begidx3, (A, None, None), TypeError, "Argument 'a2' must not be None"),
    (check_begidx4, (None, A, A, None), TypeError, "Argument 'a1' must not be None"),
    (check_length4, (A, B, A, None), TypeError, "Argument 'a4' must not be None"),
])
def test_none_refused_after_all_conversions(function, args, exc_type, message):
    exc = raises(exc_type, message, function, *args)
    assert entries(exc) == ([] if exc_type is TypeError else [f"{MODULE}.{function.__name__}"])


def test_views_released_on_every_path():
    # array.array refuses to grow while a buffer of it is exported.
    series = array.array("d", [float("nan"), 1.0])
    calls = [
        lambda: check_begidx1(series),
        lambda: check_begidx2(series, np.zeros(2, np.float32)),
        lambda: check_begidx3(series, series, None),
        lambda: check_length2(series, np.zeros(3)),
        lambda: check_begidx2(series, series, series),
        lambda: check_begidx1(array.array("d", [float("nan")])),
    ]
    for call in calls:
        try:
            call()
        except Exception:
            pass
        series.append(1.0)
        series.pop()


# --- function objects as callers change them ---------------------------------------------

def test_signature_reads_like_a_function():
    import inspect
    assert str(inspect.signature(check_begidx2)) == "(a1: 'float64[::1]', a2: 'float64[::1]')"
    assert (str(inspect.signature(make_double_array))
            == "(length: 'int', lookback: 'int') -> 'np.ndarray'")


def plain(a1):
    pass


@pytest.mark.parametrize("attribute, value", [
    ("__name__", 1), ("__name__", None), ("__qualname__", b"x"),
    ("__defaults__", [1]), ("__defaults__", 1), ("__kwdefaults__", [("a1", 1)]),
    ("__annotations__", [1]), ("__code__", 1), ("__code__", None), ("__dict__", 1),
])
def test_setters_follow_the_interpreters_type_rules(attribute, value):
    with pytest.raises(TypeError) as expected:
        setattr(plain, attribute, value)
    raises(TypeError, str(expected.value), setattr, check_begidx1, attribute, value)


@pytest.mark.parametrize("attribute", ["__name__", "__qualname__", "__code__", "__dict__"])
def test_deleting_follows_the_interpreters_rules(attribute):
    with pytest.raises(TypeError) as expected:
        delattr(plain, attribute)
    raises(TypeError, str(expected.value), delattr, check_begidx1, attribute)


@pytest.mark.parametrize("attribute", ["__globals__", "__closure__"])
def test_read_only_attributes(attribute):
    with pytest.raises(AttributeError):
        setattr(check_begidx1, attribute, None)


def test_writable_attributes_read_back(monkeypatch):
    code = (lambda a1: 0).__code__
    for attribute, value in [("__name__", "renamed"), ("__qualname__", "Q.renamed"),
                             ("__module__", "elsewhere"), ("__doc__", "text"),
                             ("__code__", code)]:
        monkeypatch.setattr(check_timeperiod, attribute, value)
        assert getattr(check_timeperiod, attribute) is value
    monkeypatch.setattr(check_timeperiod, "marker", 1, raising=False)
    assert check_timeperiod.__dict__ == {"marker": 1}
    # None of it changes what a call does or says.
    assert check_timeperiod(14) is None
    raises(TypeError, "check_timeperiod() takes exactly 1 positional argument (0 given)",
           check_timeperiod)


def test_annotations_reset_to_none_give_a_kept_empty_dict(monkeypatch):
    monkeypatch.setattr(check_begidx1, "__annotations__", None)
    first = check_begidx1.__annotations__
    assert first == {} and check_begidx1.__annotations__ is first
    replacement = {"a1": "other"}
    check_begidx1.__annotations__ = replacement
    assert check_begidx1.__annotations__ is replacement


@pytest.fixture
def restore_defaults():
    yield
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        make_double_array.__defaults__ = None
        make_double_array.__kwdefaults__ = None


@pytest.mark.usefixtures("restore_defaults")
def test_assigned_defaults_warn_and_do_not_change_calls():
    with pytest.warns(RuntimeWarning, match="__defaults__"):
        make_double_array.__defaults__ = (0,)
    with pytest.warns(RuntimeWarning, match="__kwdefaults__"):
        make_double_array.__kwdefaults__ = {"lookback": 0}
    assert make_double_array.__defaults__ == (0,)
    assert make_double_array.__kwdefaults__ == {"lookback": 0}
    raises(TypeError, "make_double_array() takes exactly 2 positional arguments (1 given)",
           make_double_array, 5)
    with pytest.warns(RuntimeWarning):
        make_double_array.__defaults__ = None
    assert make_double_array.__defaults__ is None


@pytest.mark.usefixtures("restore_defaults")
def test_defaults_warning_as_error_leaves_the_attribute():
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning):
            make_double_array.__defaults__ = (1, 2)
        with pytest.raises(RuntimeWarning):
            make_double_array.__kwdefaults__ = {}
    assert make_double_array.__defaults__ is None
    assert make_double_array.__kwdefaults__ is None


def test_binds_as_a_method_on_a_class():
    class Period(int):
        check = check_timeperiod

    assert Period.check is check_timeperiod
    bound = Period(14).check
    assert isinstance(bound, types.MethodType) and bound.__func__ is check_timeperiod
    assert bound() is None
    raises(Exception, BAD_PARAM, Period(1).check)
    raises(TypeError, "check_timeperiod() takes exactly 1 positional argument (2 given)",
           Period(14).check, 3)


def test_function_type_is_not_instantiable():
    with pytest.raises(TypeError):
        type(check_array)()


# --- traceback entries -------------------------------------------------------------------

@pytest.mark.parametrize("call, names", [
    (lambda: check_timeperiod(), ["check_timeperiod"]),             # binding
    (lambda: check_timeperiod("x"), ["check_timeperiod"]),          # conversion
    (lambda: check_timeperiod(1), ["check_timeperiod"]),            # body
    (lambda: check_array(np.zeros(2, int)), ["check_array"]),
    (lambda: check_length2(A, np.zeros(3)), ["check_length2", "check_length2"]),  # native entry too
    (lambda: check_begidx1(np.full(2, np.nan)), ["check_begidx1", "check_begidx1"]),
    (lambda: check_begidx1(None), []),                              # None refusal
    (lambda: make_double_array(5, 2.0), []),                        # exact-int refusal
    (lambda: make_double_array(-1, 0), ["make_double_array"]),      # NumPy's error
])
def test_traceback_entries(call, names):
    with pytest.raises(Exception) as info:
        call()
    assert entries(info.value) == [f"{MODULE}.{name}" for name in names]
    tb = info.value.__traceback__
    while tb is not None:
        if tb.tb_frame.f_code.co_name.startswith("korvel."):
            assert tb.tb_frame.f_code.co_filename.startswith("korvel/ta_func/argcheck")
        tb = tb.tb_next


INTS = np.zeros(3, dtype=int)
INDEX = np.zeros(1, dtype=np.intp)


@pytest.mark.parametrize("module, name, call", [
    ("argcheck", "check_timeperiod", lambda m: m.check_timeperiod(1)),
    ("argcheck", "check_begidx1", lambda m: m.check_begidx1(np.full(2, np.nan))),
    ("hypwave", "TANH", lambda m: m.TANH(INTS)),
    ("hypwave", "hypwave", lambda m: m.hypwave(0, 5, np.zeros(3), INDEX, INDEX, np.zeros(3))),
    ("linramp", "WMA", lambda m: m.WMA(INTS, 3)),
    ("pxspread", "APO", lambda m: m.APO(INTS)),
    ("dmtrend", "ADX", lambda m: m.ADX(INTS, INTS, INTS)),
], ids=lambda value: value if isinstance(value, str) else "")
def test_traceback_entry_shows_the_line_that_names_the_function(module, name, call):
    loaded = importlib.import_module(f"korvel.ta_func.{module}")
    with pytest.raises(Exception) as info:
        call(loaded)
    tb = info.value.__traceback__
    while tb.tb_frame.f_code.co_name != f"korvel.ta_func.{module}.{name}":
        tb = tb.tb_next
    # The line a printed traceback shows, found as the traceback module finds it.
    shown = traceback.extract_tb(tb, limit=1)[0]
    assert f'.name = "{name}"' in shown.line
    # The function's own code object starts there too.
    assert getattr(loaded, name).__code__.co_firstlineno == tb.tb_lineno


# --- the module ---------------------------------------------------------------------------

def test_reimport_gives_the_same_module_and_runs_nothing(monkeypatch):
    functions = {f.__name__: f for f in FUNCTIONS}
    tests = argcheck.__test__
    replacement = object()
    monkeypatch.setattr(argcheck, "check_length4", replacement)
    monkeypatch.delitem(sys.modules, MODULE)
    again = importlib.import_module(MODULE)
    assert again is argcheck
    assert sys.modules[MODULE] is argcheck
    assert argcheck.check_length4 is replacement
    assert argcheck.__test__ is tests
    assert len(argcheck.__native_api__) == 7
    for name, function in functions.items():
        if name != "check_length4":
            assert getattr(argcheck, name) is function
    assert importlib.reload(argcheck) is argcheck
    assert argcheck.check_length4 is replacement


SUBINTERPRETER_CODE = """
import json
try:
    import korvel.ta_func.argcheck
    outcome = "loaded"
except BaseException as exc:
    outcome = type(exc).__name__ + ": " + str(exc)
with open(OUT, "w") as f:
    f.write(json.dumps(outcome))
"""


def test_second_interpreter_refused(tmp_path):
    result = run_python(f"""
        import korvel.ta_func.argcheck
        code = "OUT = " + repr(OUT) + "\\n" + {SUBINTERPRETER_CODE!r}
        try:
            import _testcapi
            _testcapi.run_in_subinterp(code)
        except ImportError:
            import _xxsubinterpreters as interpreters
            interpreters.run_string(interpreters.create(isolated=False), code)
    """, tmp_path)
    assert result == ("ImportError: Interpreter change detected - this module can only "
                      "be loaded into one interpreter per process.")


def test_failed_load_reports_init_and_starts_over(tmp_path):
    result = run_python("""
        import json, sys, types
        sys.modules["typing"] = types.ModuleType("typing")
        try:
            import korvel.ta_func.argcheck
        except ImportError as exc:
            names = []
            tb = exc.__traceback__
            while tb is not None:
                names.append(tb.tb_frame.f_code.co_name)
                tb = tb.tb_next
            failure = [type(exc).__name__, str(exc), [n for n in names if "korvel" in n]]
        del sys.modules["typing"]
        import typing
        from korvel.ta_func import argcheck
        import numpy as np
        after = [argcheck.Any is typing.Any, len(argcheck.__native_api__),
                 argcheck.check_begidx1(np.array([np.nan, 2.0]))]
        with open(OUT, "w") as f:
            json.dump([failure, after], f)
    """, tmp_path)
    failure, after = result
    assert failure == ["ImportError", "cannot import name Any",
                       ["init korvel.ta_func.argcheck"]]
    assert after == [True, 7, 1]


def test_blocked_numpy_fails_the_load_as_an_import(tmp_path):
    result = run_python("""
        import json, sys
        sys.modules["numpy"] = None
        try:
            import korvel.ta_func.argcheck
        except ImportError as exc:
            failure = [type(exc).__name__, str(exc)]
        with open(OUT, "w") as f:
            json.dump(failure, f)
    """, tmp_path)
    assert result == ["ModuleNotFoundError", "import of numpy halted; None in sys.modules"]


def test_load_reads_nothing_of_numpy(tmp_path):
    """Against a numpy without attributes the load succeeds; each check fails
    only when called, and a stand-in's own isnan is called for every value."""
    result = run_python("""
        import array, json, sys, types
        stand_in = types.ModuleType("numpy")
        sys.modules["numpy"] = stand_in
        from korvel.ta_func import argcheck
        series = array.array("d", [float("nan"), 2.0])
        failures = []
        for call, args in [(argcheck.check_array, ([1.0],)),
                           (argcheck.check_begidx1, (series,)),
                           (argcheck.make_double_array, (3, 1))]:
            try:
                call(*args)
            except AttributeError as exc:
                failures.append(str(exc))
        seen = []
        stand_in.isnan = lambda value: seen.append(value) or value != value
        begin = argcheck.check_begidx1(series)
        with open(OUT, "w") as f:
            json.dump([argcheck.np is stand_in, failures, begin, repr(seen)], f)
    """, tmp_path)
    assert result == [True,
                      ["module 'numpy' has no attribute 'ndarray'",
                       "module 'numpy' has no attribute 'isnan'",
                       "module 'numpy' has no attribute 'empty'"],
                      1, "[nan, 2.0]"]


def test_libraries_export_only_their_init():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    directory = os.path.dirname(argcheck.__file__)
    libraries = [name for name in os.listdir(directory) if name.endswith(".so")]
    assert any(name.startswith("argcheck.") for name in libraries)
    for library in libraries:
        listing = subprocess.run([nm, "-D", "--defined-only", os.path.join(directory, library)],
                                 capture_output=True, text=True, check=True).stdout
        symbols = [line.split()[-1] for line in listing.splitlines() if line.strip()]
        assert symbols == [f"PyInit_{library.split('.')[0]}"], library


# --- no leaks ----------------------------------------------------------------------------

def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_repeated_calls_leak_nothing():
    values = np.array([np.nan, 1.0, 2.0])
    other = np.array([4.0, 5.0, 6.0])
    nans = np.full(3, np.nan)
    shorter = np.array([1.0])
    strided = np.arange(6.0)[::2]
    floats32 = np.zeros(3, np.float32)
    listed = [1.0, 2.0]
    ints = np.zeros(3, int)
    period = IntSub(14)
    tracked = [values, other, nans, shorter, strided, floats32, listed, ints, period,
               np, np.nan, np.float64, np.ndarray]

    def failing(call, *args, **kwargs):
        try:
            call(*args, **kwargs)
        except Exception:
            pass
        else:
            raise AssertionError("expected a refusal")

    def round_of_calls():
        check_array(values)
        check_array(listed)
        check_array(strided)
        failing(check_array, ints)
        check_timeperiod(14)
        check_timeperiod(period)
        failing(check_timeperiod, 1)
        failing(check_timeperiod, "x")
        failing(check_timeperiod, 2**40)
        check_begidx2(values, other)
        check_begidx2(a2=other, a1=values)
        failing(check_begidx1, nans)
        failing(check_begidx2, values, shorter)
        failing(check_begidx2, values, None)
        failing(check_begidx3, values, other, floats32)
        failing(check_begidx2, values, a1=other)
        failing(check_begidx2, values, other, strided)
        check_length3(values, other, nans)
        failing(check_length2, values, shorter)
        make_double_array(5, 2)
        failing(make_double_array, True, 2)
        failing(make_double_array, -1, 0)

    for _ in range(2000):
        round_of_calls()
    gc.collect()
    counts = [sys.getrefcount(obj) for obj in tracked]
    before = resident_bytes()
    for _ in range(20000):
        round_of_calls()
    gc.collect()
    assert [sys.getrefcount(obj) for obj in tracked] == counts
    assert resident_bytes() - before < 2**20
