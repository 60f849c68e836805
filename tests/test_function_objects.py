"""Every module's function objects and load, as one table: one row per
function (parameters with their annotations, return annotation, defaults,
docstring, the code object's further variable names) and one row per module
(its imports in source order and its native entry-point table).  The tests
below read the rows; each rule holds for every module alike."""

import dataclasses
import importlib
import json
import sys

import pytest

from korvel.ta_func import argcheck

from support import capsule_name, run_python

# The one annotation string of each native parameter kind, the same in every module.
F64 = "float64"
I32 = "int32"
SSIZE = "ssize"
F64_BUF = "float64[::1]"
SSIZE_BUF = "ssize[::1]"

# A code-object local whose name the implementation chooses (the code an
# array-level function keeps from its index-range call).
OWN_NAME = object()

FUNCTION_TYPE = type(argcheck.check_array)


@dataclasses.dataclass(frozen=True)
class Function:
    module: str
    name: str                   # the name it is bound to in the module
    params: tuple = ()          # (parameter, annotation) in order; annotation None: no entry
    returns: str | None = None  # the "return" annotation; None: no entry
    defaults: tuple | None = None
    doc: str | None = None
    local_names: tuple = ()     # the code object's variable names after the parameters
    wraps: bool = False         # the C-function attribute around a maths-library function

    @property
    def id(self):
        return f"{self.module}.{self.name}"

    @property
    def parameter_names(self):
        return tuple(name for name, _ in self.params)

    @property
    def annotations(self):
        items = [(name, text) for name, text in self.params if text is not None]
        return items + ([("return", self.returns)] if self.returns is not None else [])


@dataclasses.dataclass(frozen=True)
class Module:
    name: str
    # Import statements in source order: (module, "alias") for `import module as
    # alias`, (module, (names...)) for `from module import names`.
    imports: tuple
    native: tuple | None        # (entry name, signature text) in export order; None: no table


# --- docstrings -----------------------------------------------------------------------

TANH_DOC = (
    "TANH(real)\n"
    "\n"
    "    Vector Hyperbolic Tangent (Math Transform)\n"
    "\n"
    "    Inputs:\n"
    "        real: (any ndarray)\n"
    "    Outputs:\n"
    "        real\n"
    "    ")
WMA_DOC = (
    "WMA(real[, timeperiod=?])\n"
    "\n"
    "    Weighted Moving Average (Overlap Studies)\n"
    "\n"
    "    Inputs:\n"
    "        real: (any ndarray)\n"
    "    Parameters:\n"
    "        timeperiod: 30\n"
    "    Outputs:\n"
    "        real\n"
    "    ")
APO_LOOKBACK_DOC = (
    "\n"
    "    pxspread_Lookback - Absolute Price Oscillator Lookback\n"
    "    \n"
    "    Input:\n"
    "        optInFastPeriod: (int) Number of period for the fast MA (From 2 to 100000)\n"
    "        optInSlowPeriod: (int) Number of period for the slow MA (From 2 to 100000)\n"
    "        optInMAType: (int) Type of Moving Average\n"
    "    \n"
    "    Output:\n"
    "        (int) Number of lookback periods\n"
    "    ")
APO_CORE_DOC = "Internal APO implementation without parameter checks"
APO_RANGE_DOC = (
    "pxspread - Absolute Price Oscillator\n"
    "    \n"
    "    Input  = double\n"
    "    Output = double\n"
    "    \n"
    "    Optional Parameters\n"
    "    -------------------\n"
    "    optInFastPeriod:(From 2 to 100000)\n"
    "       Number of period for the fast MA\n"
    "    optInSlowPeriod:(From 2 to 100000)\n"
    "       Number of period for the slow MA\n"
    "    optInMAType:\n"
    "       Type of Moving Average\n"
    "    doPercentageOutput:\n"
    "       If non-zero, compute percentage oscillator (PO)\n"
    "    ")
APO_DOC = (
    "APO(real[, fastperiod=12, slowperiod=26, matype=0, percentage=False])\n"
    "    \n"
    "    Absolute Price Oscillator (Overlap Studies)\n"
    "    \n"
    "    The APO is calculated by subtracting a slow moving average from a fast moving average.\n"
    "    If percentage is True, it calculates the Percentage Oscillator (PO) instead.\n"
    "    \n"
    "    Inputs:\n"
    "        real: (any ndarray) Input series\n"
    "    Parameters:\n"
    "        fastperiod: 12 Number of periods for the fast MA\n"
    "        slowperiod: 26 Number of periods for the slow MA\n"
    "        matype: 0 Type of moving average (0=SMA, 1=EMA, etc.)\n"
    "        percentage: False If True, compute PO instead of APO\n"
    "    Outputs:\n"
    "        real\n"
    "    ")
TRUE_RANGE_DOC = (
    "\n"
    "    Calculate the True Range\n"
    "\n"
    "    Input:\n"
    "        th: Today's high\n"
    "        tl: Today's low\n"
    "        yc: Yesterday's close\n"
    "\n"
    "    Output:\n"
    "        (float) True Range\n"
    "    ")
ADX_LOOKBACK_DOC = (
    "\n"
    "    dmtrend_Lookback - Average Directional Movement Index Lookback\n"
    "\n"
    "    Input:\n"
    "        optInTimePeriod: (int) Number of period (From 2 to 100000)\n"
    "\n"
    "    Output:\n"
    "        (int) Number of lookback periods\n"
    "    ")
ADX_RANGE_DOC = (
    "\n"
    "    dmtrend - Average Directional Movement Index\n"
    "\n"
    "    Input  = High, Low, Close\n"
    "    Output = double\n"
    "\n"
    "    Optional Parameters\n"
    "    -------------------\n"
    "    optInTimePeriod:(From 2 to 100000)\n"
    "        Number of period\n"
    "    ")
ADX_DOC = (
    "\n"
    "    ADX(high, low, close[, timeperiod=14])\n"
    "\n"
    "    Average Directional Movement Index (Overlap Studies)\n"
    "\n"
    "    Inputs:\n"
    "        high: (any ndarray) High prices\n"
    "        low: (any ndarray) Low prices\n"
    "        close: (any ndarray) Close prices\n"
    "    Parameters:\n"
    "        timeperiod: 14\n"
    "    Outputs:\n"
    "        real: ADX values\n"
    "    ")
WRAP_DOC = "wrap(x: float) -> float"

# --- the table --------------------------------------------------------------------------

ARGCHECK = "korvel.ta_func.argcheck"
ARRAY_LOCALS = ("outReal", "length", "startIdx", "endIdx", "lookback", "outBegIdx", "outNBElement")


def double_buffers(*names):
    return tuple((name, F64_BUF) for name in names)


MODULES = [
    Module("argcheck", imports=(("typing", ("Any",)), ("numpy", "np")), native=(
        ("check_begidx1", "int (BufferView, int dispatch)"),
        ("check_begidx2", "int (BufferView, BufferView, int dispatch)"),
        ("check_begidx3", "int (BufferView, BufferView, BufferView, int dispatch)"),
        ("check_begidx4", "int (BufferView, BufferView, BufferView, BufferView, int dispatch)"),
        ("check_length2", "PyObject *(BufferView, BufferView, int dispatch)"),
        ("check_length3", "PyObject *(BufferView, BufferView, BufferView, int dispatch)"),
        ("check_length4", "PyObject *(BufferView, BufferView, BufferView, BufferView, int dispatch)"),
    )),
    Module("hypwave", imports=(
        ("numpy", "np"),
        (ARGCHECK, ("check_array", "check_begidx1")),
        ("korvel.outcomes", ("TA_outcomes",)),
    ), native=(
        ("hypwave_Lookback", "Py_ssize_t (int dispatch)"),
        ("hypwave", "int (Py_ssize_t, Py_ssize_t, BufferView, BufferView, BufferView, BufferView, "
                    "int dispatch)"),
    )),
    Module("linramp", imports=(
        ("numpy", "np"),
        (ARGCHECK, ("check_array", "check_begidx1", "check_timeperiod")),
        ("korvel.outcomes", ("TA_outcomes",)),
    ), native=None),
    Module("pxspread", imports=(
        ("numpy", "np"),
        (ARGCHECK, ("check_array", "check_timeperiod", "check_begidx1")),
        ("korvel.outcomes", ("TA_outcomes",)),
        ("korvel.ta_func.corevals", ("TA_GLOBALS_UNSTABLE_PERIOD", "TA_FuncUnstId", "TA_IS_ZERO",
                                     "TA_INTEGER_DEFAULT", "smootherType")),
        ("korvel.settings", ("TA_FUNC_NO_RANGE_CHECK",)),
        ("korvel.ta_func.smoother", ("smoother", "MA")),
    ), native=(
        ("pxspread_Lookback", "Py_ssize_t (int, int, int, int dispatch)"),
        ("TA_INT_APO", "int (Py_ssize_t, Py_ssize_t, BufferView, int, int, int, int, BufferView, "
                       "BufferView, BufferView, BufferView, int dispatch)"),
        ("pxspread", "int (Py_ssize_t, Py_ssize_t, BufferView, int, int, int, BufferView, BufferView, "
                     "BufferView, int dispatch)"),
    )),
    Module("dmtrend", imports=(
        ("numpy", "np"),
        (ARGCHECK, ("check_array", "check_timeperiod", "check_begidx1")),
        ("korvel.outcomes", ("TA_outcomes",)),
        ("korvel.ta_func.corevals", ("TA_GLOBALS_UNSTABLE_PERIOD", "TA_FuncUnstId", "TA_IS_ZERO",
                                     "TA_INTEGER_DEFAULT")),
        ("korvel.settings", ("TA_FUNC_NO_RANGE_CHECK",)),
    ), native=(
        ("TRUE_RANGE", "double (double, double, double, int dispatch)"),
        ("dmtrend_Lookback", "Py_ssize_t (int, int dispatch)"),
        ("dmtrend", "int (Py_ssize_t, Py_ssize_t, BufferView, BufferView, BufferView, int, BufferView, "
                    "BufferView, BufferView, int dispatch)"),
    )),
]

# In each module's order of creation; a C-function attribute comes last.
FUNCTIONS = [
    Function("argcheck", "check_array", (("real", "Any"),), returns="np.ndarray"),
    Function("argcheck", "check_timeperiod", (("timeperiod", I32),), returns="None"),
    Function("argcheck", "check_begidx1", double_buffers("a1")),
    Function("argcheck", "check_begidx2", double_buffers("a1", "a2")),
    Function("argcheck", "check_begidx3", double_buffers("a1", "a2", "a3")),
    Function("argcheck", "check_begidx4", double_buffers("a1", "a2", "a3", "a4")),
    Function("argcheck", "check_length2", double_buffers("a1", "a2")),
    Function("argcheck", "check_length3", double_buffers("a1", "a2", "a3")),
    Function("argcheck", "check_length4", double_buffers("a1", "a2", "a3", "a4")),
    Function("argcheck", "make_double_array", (("length", "int"), ("lookback", "int")),
             returns="np.ndarray"),

    Function("hypwave", "hypwave_Lookback"),
    Function("hypwave", "hypwave", (
        ("startIdx", SSIZE), ("endIdx", SSIZE), ("inReal", F64_BUF), ("outBegIdx", SSIZE_BUF),
        ("outNBElement", SSIZE_BUF), ("outReal", F64_BUF))),
    Function("hypwave", "TANH", (("real", "np.ndarray"),), doc=TANH_DOC, local_names=ARRAY_LOCALS),
    Function("hypwave", "tanh", (("x", None),), doc=WRAP_DOC, wraps=True),

    Function("linramp", "linramp_Lookback", (("optInTimePeriod", I32),), returns=I32),
    Function("linramp", "linramp", (
        ("startIdx", I32), ("endIdx", I32), ("inReal", F64_BUF), ("optInTimePeriod", I32),
        ("outBegIdx", SSIZE_BUF), ("outNBElement", SSIZE_BUF), ("outReal", F64_BUF)),
        returns=I32, local_names=("lookbackTotal", "divider", "outIdx", "trailingIdx", "inIdx", "i",
                                  "periodSum", "periodSub", "tempReal", "trailingValue")),
    Function("linramp", "WMA", (("real", "np.ndarray"), ("timeperiod", "int")), returns="np.ndarray",
             defaults=(30,), doc=WMA_DOC, local_names=ARRAY_LOCALS),

    Function("pxspread", "pxspread_Lookback", (
        ("optInFastPeriod", I32), ("optInSlowPeriod", I32), ("optInMAType", I32)),
        doc=APO_LOOKBACK_DOC),
    Function("pxspread", "TA_INT_APO", (
        ("startIdx", SSIZE), ("endIdx", SSIZE), ("inReal", F64_BUF), ("optInFastPeriod", I32),
        ("optInSlowPeriod", I32), ("optInMAType", I32), ("doPercentageOutput", I32),
        ("outBegIdx", SSIZE_BUF), ("outNBElement", SSIZE_BUF), ("outReal", F64_BUF),
        ("tempBuffer", F64_BUF)), doc=APO_CORE_DOC),
    Function("pxspread", "pxspread", (
        ("startIdx", SSIZE), ("endIdx", SSIZE), ("inReal", F64_BUF), ("optInFastPeriod", I32),
        ("optInSlowPeriod", I32), ("optInMAType", I32), ("outBegIdx", SSIZE_BUF),
        ("outNBElement", SSIZE_BUF), ("outReal", F64_BUF)), doc=APO_RANGE_DOC),
    Function("pxspread", "APO", (
        ("real", "np.ndarray"), ("fastperiod", "int"), ("slowperiod", "int"), ("matype", "int"),
        ("percentage", "bool")), returns="np.ndarray", defaults=(12, 26, 0, False), doc=APO_DOC,
        local_names=("length", "startIdx", "endIdx", "lookback", "outReal", "outBegIdx",
                     "outNBElement", OWN_NAME)),

    Function("dmtrend", "round_pos", (("x", F64),), returns=F64),
    Function("dmtrend", "dmtrend_Lookback", (("optInTimePeriod", I32),), doc=ADX_LOOKBACK_DOC),
    Function("dmtrend", "TRUE_RANGE", (("th", F64), ("tl", F64), ("yc", F64)), doc=TRUE_RANGE_DOC),
    Function("dmtrend", "dmtrend", (
        ("startIdx", SSIZE), ("endIdx", SSIZE), ("inHigh", F64_BUF), ("inLow", F64_BUF),
        ("inClose", F64_BUF), ("optInTimePeriod", I32), ("outBegIdx", SSIZE_BUF),
        ("outNBElement", SSIZE_BUF), ("outReal", F64_BUF)), doc=ADX_RANGE_DOC),
    Function("dmtrend", "ADX", (
        ("high", "np.ndarray"), ("low", "np.ndarray"), ("close", "np.ndarray"), ("timeperiod", "int")),
        returns="np.ndarray", defaults=(14,), doc=ADX_DOC,
        local_names=("length", "startIdx", "endIdx", "lookback", "outReal", "outBegIdx",
                     "outNBElement", OWN_NAME)),
    Function("dmtrend", "fabs", (("x", None),), doc=WRAP_DOC, wraps=True),
]


def module_named(name):
    return importlib.import_module(f"korvel.ta_func.{name}")


def function_of(row):
    return getattr(module_named(row.module), row.name)


def bound_names(module):
    """The names the module's imports bind, in source order."""
    for _, names in module.imports:
        yield from [names] if isinstance(names, str) else names


def namespace_order(module):
    """The names a module binds from its exec step on: the builtins, its native
    entry-point table, its imports, its functions, `__test__`, and last its
    C-function attribute."""
    rows = [row for row in FUNCTIONS if row.module == module.name]
    return (["__builtins__"] + (["__native_api__"] if module.native is not None else [])
            + list(bound_names(module)) + [row.name for row in rows if not row.wraps]
            + ["__test__"] + [row.name for row in rows if row.wraps])


by_function = pytest.mark.parametrize("row", FUNCTIONS, ids=lambda row: row.id)
by_module = pytest.mark.parametrize("module", MODULES, ids=lambda module: module.name)


# --- function objects -------------------------------------------------------------------

@by_function
def test_function_object(row):
    function = function_of(row)
    module = module_named(row.module)
    assert type(function) is FUNCTION_TYPE
    assert function.__name__ == ("wrap" if row.wraps else row.name)
    assert function.__qualname__ == row.name
    assert function.__module__ == module.__name__
    assert function.__globals__ is vars(module)
    assert function.__closure__ is None
    assert function.__kwdefaults__ is None
    assert function.__dict__ == {}


@by_function
def test_annotations(row):
    function = function_of(row)
    annotations = function.__annotations__
    assert type(annotations) is dict
    assert list(annotations.items()) == row.annotations
    assert function.__annotations__ is annotations


@by_function
def test_defaults(row):
    defaults = function_of(row).__defaults__
    if row.defaults is None:
        assert defaults is None
    else:
        # Typed: False is no 0.
        assert [(type(value), value) for value in defaults] == [
            (type(value), value) for value in row.defaults]


@by_function
def test_docstring(row):
    assert function_of(row).__doc__ == row.doc


@pytest.mark.parametrize("module, name, length", [("linramp", "WMA", 183), ("pxspread", "APO", 641)])
def test_docstring_lengths(module, name, length):
    assert len(getattr(module_named(module), name).__doc__) == length


@by_function
def test_code_object(row):
    function = function_of(row)
    code = function.__code__
    assert code.co_argcount == len(row.params)
    assert code.co_posonlyargcount == 0 and code.co_kwonlyargcount == 0
    expected = row.parameter_names + row.local_names
    assert len(code.co_varnames) == len(expected)
    for got, want in zip(code.co_varnames, expected):
        if want is OWN_NAME:
            assert got.isidentifier() and got not in expected
        else:
            assert got == want
    assert code.co_name == function.__name__
    assert code.co_filename == f"korvel/ta_func/{row.module}.cpp"


# --- modules ------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def fresh_namespaces():
    """Each module's namespace order as a fresh process loads it (in this one,
    tests that delete and restore a name move it to the end)."""
    names = [module.name for module in MODULES]
    printed = run_python(f"""
        import importlib, json
        names = {names!r}
        print(json.dumps({{name: list(vars(importlib.import_module("korvel.ta_func." + name)))
                           for name in names}}))
    """)
    return json.loads(printed)


@by_module
def test_namespace_order(fresh_namespaces, module):
    names = fresh_namespaces[module.name]
    assert names[names.index("__builtins__"):] == namespace_order(module)


@by_module
def test_module_attributes(module):
    loaded = module_named(module.name)
    assert loaded.__name__ == f"korvel.ta_func.{module.name}"
    assert loaded.__doc__ is None
    assert type(loaded.__test__) is dict and loaded.__test__ == {}


@by_module
def test_imports_bind_the_objects_themselves(module):
    namespace = vars(module_named(module.name))
    for source, names in module.imports:
        if isinstance(names, str):
            assert namespace[names] is sys.modules[source]
        else:
            home = importlib.import_module(source)
            for name in names:
                assert namespace[name] is getattr(home, name), name


@by_module
def test_native_entry_point_table(module):
    loaded = module_named(module.name)
    if module.native is None:
        assert not hasattr(loaded, "__native_api__")
        return
    table = loaded.__native_api__
    assert type(table) is dict
    assert [(key, capsule_name(capsule)) for key, capsule in table.items()] == list(module.native)
    assert all(type(capsule).__name__ == "PyCapsule" for capsule in table.values())
