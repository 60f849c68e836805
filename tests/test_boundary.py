"""Properties of the boundary between callers and the five modules: every
public function, at array level, index range and lookback, and every native
entry point through its capsule, is driven with random series, periods,
index ranges, and buffers of many shapes, addresses and exporters. Whatever it
is given, a call

- never crashes the interpreter;
- refuses only by an exception that carries a message (never SystemError);
- returns NaN-led results as long as the input;
- changes nothing outside the output buffers it was given (each buffer lies
  between guard zones of its own allocation, and inputs stay as they were).

The targets of a module run in a child interpreter that writes every example
to a file before running it: a child that dies by a signal fails its current
target with that example, and a new child goes on with the targets left. The
examples are derandomized, so every run draws the same ones; set
KORVEL_HYPOTHESIS_PROFILE=explore for a longer, random search."""

import ctypes
import importlib
import json
import os
import re
import resource
import signal
import traceback

import numpy as np
import pytest
from hypothesis import HealthCheck, given, note, settings
from hypothesis import strategies as st

from support import BufferView, capsule_name, native_entry, spawn_python, view_of

MODULES = ["argcheck", "hypwave", "linramp", "pxspread", "dmtrend"]

settings.register_profile("derandomized", derandomize=True, database=None, deadline=None,
                          suppress_health_check=list(HealthCheck), print_blob=False)
settings.register_profile("explore", max_examples=400, database=None, deadline=None,
                          suppress_health_check=list(HealthCheck))
PROFILE = os.environ.get("KORVEL_HYPOTHESIS_PROFILE", "derandomized")
# Examples per target in the derandomized run: enough to reach each refusal
# and the main paths of a function, a few hundred over all targets.
EXAMPLES = {"buffers": 12, "plain": 5}


# --- targets -------------------------------------------------------------------------

def module(name):
    return importlib.import_module(f"korvel.ta_func.{name}")


def own_functions(loaded):
    """The functions a module defines itself (not those it imports), by name."""
    kind = type(module("argcheck").check_array)
    return [name for name, value in vars(loaded).items()
            if type(value) is kind and value.__module__ == loaded.__name__]


def all_targets():
    targets = []
    for name in MODULES:
        loaded = module(name)
        targets += [f"{name}.{function}" for function in own_functions(loaded)]
        targets += [f"{name}.{entry}:native" for entry in getattr(loaded, "__native_api__", {})]
    return targets


def parameters(function):
    """(name, kind) of each parameter; the kind is its annotation text, and a
    parameter left unannotated takes a float."""
    code = function.__code__
    names = code.co_varnames[:code.co_argcount]
    return [(name, function.__annotations__.get(name, "float64")) for name in names]


def is_output(name):
    return name.startswith("out") or name == "tempBuffer"


# --- what the examples are made of ----------------------------------------------------
# An example is plain data (its repr is what the record shows), turned into
# arrays and records only after it has been written down.

NAN = float("nan")
# Most arguments of an example are well formed for a common length n, so that
# calls get past the checks; each one is, with a small chance, something else.
ODD = st.sampled_from([None, "3", 2.5, True, NAN, 2**64, -2**64])
EXTREME_INDEX = st.sampled_from([-2**63, -2**31 - 1, -2**31, 2**31 - 1, 2**31, 2**63 - 1])
EXTREME_INT32 = st.sampled_from([-2**31, -1, 0, 2**31 - 1])
EXTREME_INT = st.sampled_from([2**31, -2**31 - 1, 2**62, 2**63])
FLOAT = st.one_of(st.floats(-1e3, 1e3), st.floats(-1e3, 1e3), st.floats(-1e3, 1e3),
                  st.just(NAN), st.floats(allow_nan=True, allow_infinity=True))
ELEMENT = {"float64[::1]": "float64", "ssize[::1]": "intp"}
# Layouts the rules accept: aligned, one byte off alignment, and a ctypes array
# over the same memory (whose buffer leaves strides NULL).
ACCEPTED_LAYOUTS = ["c", "c", "misaligned", "strideless"]
BUFFER_LAYOUTS = ["strided", "float32", "int64", "2d", "readonly", "list", "none"]
INDEX_LAYOUTS = ["int32", "float64", "readonly", "none"]
SERIES_FORMS = ["strided", "float32", "int64", "2d", "readonly", "scalar", "none"]


def malformed(draw):
    return draw(st.integers(0, 7)) == 7  # the simplest draw, 0, is well formed


def series_values(draw, n):
    """n values, led by a few NaN."""
    lead = draw(st.integers(0, min(n, 4)))
    return [NAN] * lead + draw(st.lists(FLOAT, min_size=n - lead, max_size=n - lead))


def length(draw, n):
    """Mostly n; sometimes a length of its own."""
    return draw(st.integers(0, 34)) if malformed(draw) else n


def number(draw, kind, name, n):
    """An index, a period or option, or a float, for a call of length n."""
    if kind == "float64":
        return draw(ODD) if malformed(draw) else draw(FLOAT)
    if kind == "bool":
        return draw(ODD) if malformed(draw) else draw(st.booleans())
    index = name in ("startIdx", "endIdx")
    # An index range is where overflow hides: its ends are extreme more often.
    if draw(st.integers(0, 3)) == 3 if index else malformed(draw):
        extreme = {"ssize": EXTREME_INDEX, "int32": EXTREME_INT32}.get(kind, EXTREME_INT)
        return draw(st.one_of(extreme, ODD))
    if index:
        return draw(st.one_of(st.just(0), st.integers(-1, n + 1)))
    return draw(st.integers(-1, n + 3))


def python_argument(draw, kind, name, earlier, n):
    """One argument of a call through the interpreter."""
    if kind in ("np.ndarray", "Any"):
        form = draw(st.sampled_from(SERIES_FORMS)) if malformed(draw) else draw(
            st.sampled_from(["array", "array", "list", "misaligned"]))
        return ("series", form, series_values(draw, length(draw, n)))
    if not kind.endswith("]"):
        return ("value", number(draw, kind, name, n))
    # A buffer; an output may be one given before it (aliases are allowed).
    partners = [i for i, (_, other) in enumerate(earlier) if other == kind]
    if is_output(name) and partners and draw(st.integers(0, 3)) == 0:
        return ("alias", draw(st.sampled_from(partners)))
    odd = malformed(draw)
    if kind == "ssize[::1]":
        layout = draw(st.sampled_from(INDEX_LAYOUTS if odd else ACCEPTED_LAYOUTS))
        return ("buffer", layout, "intp", [-7] * draw(st.integers(0, 2) if odd else st.just(1)))
    layout = draw(st.sampled_from(BUFFER_LAYOUTS if odd else ACCEPTED_LAYOUTS))
    return ("buffer", layout, "float64", series_values(draw, length(draw, n)))


NATIVE = {"Py_ssize_t": (ctypes.c_ssize_t, "ssize"), "int": (ctypes.c_int, "int32"),
          "double": (ctypes.c_double, "float64")}
RESULT = {"int": ctypes.c_int, "Py_ssize_t": ctypes.c_ssize_t, "double": ctypes.c_double,
          "PyObject *": ctypes.py_object}


def native_signature(capsule):
    """(result type, parameter types) from a capsule's signature text."""
    result, params = re.fullmatch(r"(.+?) ?\((.*)\)", capsule_name(capsule)).groups()
    return result, [param.strip() for param in params.split(",") if param.strip()]


def native_argument(draw, ctype, name, kind, earlier, n):
    """One argument of a call through a capsule: a number of the C type, or a
    record of a buffer that tells the truth about it (the owner is the buffer
    itself or the larger array it lies in)."""
    if ctype != "BufferView":
        value = number(draw, NATIVE[ctype][1], name, n)
        while not isinstance(value, (int, float)) or isinstance(value, bool) or (
                ctype != "double" and not isinstance(value, int)):
            value = number(draw, NATIVE[ctype][1], name, n)
        if ctype == "int":
            value = max(-2**31, min(2**31 - 1, value))
        return ("value", value)
    partners = [i for i, (_, other) in enumerate(earlier) if other == kind]
    if is_output(name) and partners and draw(st.integers(0, 3)) == 0:
        return ("alias", draw(st.sampled_from(partners)))
    if draw(st.integers(0, 9)) == 0:
        return ("missing",)
    if kind == "ssize[::1]":
        values = [-7] * (draw(st.integers(0, 2)) if malformed(draw) else 1)
    else:
        values = series_values(draw, length(draw, n))
    layout = draw(st.sampled_from(["c", "misaligned"]))
    return ("record", ELEMENT[kind], values, draw(st.booleans()), layout)


# --- guarded buffers -----------------------------------------------------------------

GUARD = 3  # elements of guard zone on each side


class Allocation:
    """An array whose middle part is handed over. The rest, and the middle
    part too unless it is a contiguous output, must keep its bytes."""

    def __init__(self, values, dtype, layout="c"):
        n = len(values)
        step = 2 if layout == "strided" else 1
        dtype = {"float32": np.float32, "float64": np.float64, "int64": np.int64,
                 "int32": np.int32}.get(layout, dtype)
        dtype = np.dtype({"float64": np.float64, "intp": np.intp}.get(dtype, dtype))
        size = 2 * GUARD + n * step
        if layout == "misaligned":  # one byte past an aligned address
            self.whole = np.zeros(size * dtype.itemsize + 1, np.uint8)[1:].view(dtype)
            self.whole[:] = -7
        else:
            self.whole = np.full(size, -7, dtype=dtype)
        with np.errstate(all="ignore"):
            self.whole[GUARD:GUARD + n * step:step] = np.asarray(values).astype(dtype)
        self.region = self.whole[GUARD:GUARD + n * step:step]
        self.handed = self.region
        if layout == "2d":
            self.handed = self.region.reshape(1, n)
        elif layout == "readonly":
            self.handed = self.region.view()
            self.handed.flags.writeable = False
        elif layout == "strideless":
            element = ctypes.c_double if dtype == np.float64 else ctypes.c_ssize_t
            self.handed = (element * n).from_buffer(self.region)
        self.contiguous = layout in ("c", "misaligned", "strideless")
        self.writable = slice(0, 0)
        self.snapshot = self.whole.copy()

    def may_write(self):
        """The handed part is an output: the call may write it."""
        if self.contiguous:
            self.writable = slice(GUARD, GUARD + len(self.region))

    def assert_kept(self, label):
        changed = self.whole.view(np.uint8) != self.snapshot.view(np.uint8)
        changed = changed.reshape(len(self.whole), -1).any(axis=1)
        changed[self.writable] = False
        assert not changed.any(), (
            f"{label}: bytes changed outside the output at {np.flatnonzero(changed).tolist()}")


def build_arguments(params, case):
    """The arguments of a call, and the allocations they lie in, by parameter
    index. Through a capsule, a buffer is handed as a record of it."""
    args, allocations = [], {}
    for index, ((name, _), spec) in enumerate(zip(params, case)):
        tag, allocation = spec[0], None
        if tag == "value":
            arg = spec[1]
        elif tag == "alias":
            arg, allocation = args[spec[1]], allocations.get(spec[1])
        elif tag == "missing":
            arg = view_of(None)
        elif tag == "series":
            form, values = spec[1], spec[2]
            if form in ("list", "scalar", "none"):
                arg = {"list": values, "none": None}.get(form, values[0] if values else 1.0)
            else:
                allocation = Allocation(values, "float64", "c" if form == "array" else form)
                arg = allocation.handed
        elif tag == "buffer":
            layout, dtype, values = spec[1:]
            if layout in ("list", "none"):
                arg = list(values) if layout == "list" else None
            else:
                allocation = Allocation(values, dtype, layout)
                arg = allocation.handed
        else:  # a record: the whole allocation, or just the buffer, owns it
            dtype, values, whole_owner, layout = spec[1:]
            allocation = Allocation(values, dtype, layout)
            arg = view_of(allocation.region)
            if whole_owner:
                arg.owner = allocation.whole
        if allocation is not None:
            if is_output(name):
                allocation.may_write()
            allocations[index] = allocation
        args.append(arg)
    return args, allocations


# --- what must hold ---------------------------------------------------------------------

REFUSED = object()

# Array-level functions: their lookback, and the parameters it takes.
LOOKBACKS = {
    "TANH": ("hypwave", "hypwave_Lookback", []),
    "WMA": ("linramp", "linramp_Lookback", ["timeperiod"]),
    "APO": ("pxspread", "pxspread_Lookback", ["fastperiod", "slowperiod", "matype"]),
    "ADX": ("dmtrend", "dmtrend_Lookback", ["timeperiod"]),
}


def call_and_check(call, args, allocations, label):
    """Runs the call; a refusal must be an ordinary exception with a message.
    Afterwards no allocation has changed outside its outputs."""
    try:
        result = call(*args)
    except Exception as exc:
        assert not isinstance(exc, SystemError), f"{label}: {exc!r}"
        assert str(exc), f"{label}: {type(exc).__name__} without a message"
        result = REFUSED
    for allocation in {id(a): a for a in allocations.values() if a is not None}.values():
        allocation.assert_kept(label)
    return result


def leading_nans(series):
    missing = np.isnan(series)
    return len(series) if missing.all() else int(np.argmin(missing))


def check_array_result(name, params, args, result, label):
    """An array-level result is float64, as long as its input, and NaN-led:
    NaN up to the input's first value plus the lookback."""
    if result is REFUSED:
        return
    names = [param for param, _ in params]
    if name == "make_double_array":
        length, lookback = args
        assert result.dtype == np.float64 and len(result) == length, label
        assert np.isnan(result[:lookback]).all(), label
    elif name == "check_array":
        assert result.dtype == np.float64 and result.ndim == 1, label
        assert len(result) == len(np.asarray(args[0], dtype=np.float64)), label
    elif name in LOOKBACKS:
        series = np.asarray(args[0], dtype=np.float64)
        assert result.dtype == np.float64 and result.shape == series.shape, label
        lookback_module, lookback_name, options = LOOKBACKS[name]
        lookback = getattr(module(lookback_module), lookback_name)(
            *[args[names.index(option)] for option in options])
        # An option out of range (lookback -1) leaves every element NaN.
        led = len(series) if lookback < 0 else min(len(series), leading_nans(series) + lookback)
        assert np.isnan(result[:led]).all(), f"{label}: not NaN-led for {led}"


# --- the properties, run in the child --------------------------------------------------

def make_property(target, record):
    """The hypothesis test for one target; each example is written to `record`
    (an open file) before it runs."""
    module_name, _, rest = target.partition(".")
    name, _, level = rest.partition(":")
    loaded = module(module_name)
    function = getattr(loaded, name)
    params = parameters(function)
    buffers = any(kind.endswith("]") or kind in ("np.ndarray", "Any") for _, kind in params)
    examples = EXAMPLES["buffers" if buffers else "plain"]

    def write_down(case):
        report(record, target=target, example=repr(case))
        note(f"example: {case!r}")

    if level == "native":
        result_type, native_params = native_signature(loaded.__native_api__[name])
        native_params = native_params[:-1]  # the trailing dispatch flag
        argtypes = [BufferView if p == "BufferView" else NATIVE[p][0] for p in native_params]
        entry = native_entry(loaded, name, RESULT[result_type], *argtypes)

        @given(st.data())
        def native_property(data):
            n = data.draw(st.integers(0, 30))
            case = []
            for (pname, kind), ctype in zip(params, native_params):
                case.append(native_argument(data.draw, ctype, pname, kind, params[:len(case)], n))
            dispatch = data.draw(st.integers(-2**31, 2**31 - 1))
            write_down(case + [("dispatch", dispatch)])
            args, allocations = build_arguments(params, case)
            result = call_and_check(entry, args + [dispatch], allocations, target)

        prop = native_property
    else:
        @given(st.data())
        def python_property(data):
            n = data.draw(st.integers(0, 30))
            case = []
            for pname, kind in params:
                case.append(python_argument(data.draw, kind, pname, params[:len(case)], n))
            write_down(case)
            args, allocations = build_arguments(params, case)
            result = call_and_check(function, args, allocations, target)
            check_array_result(name, params, args, result, target)

        prop = python_property

    chosen = settings.get_profile(PROFILE)
    if PROFILE == "derandomized":
        chosen = settings(chosen, max_examples=examples)
    return settings(chosen)(prop)


def report(record, **entry):
    """One line of the record, on its way to the parent before the next step."""
    record.write(json.dumps(entry) + "\n")
    record.flush()


def limit_memory():
    """Index ranges of 2**31 and more ask NumPy for arrays of many GiB, which
    may be granted and filled on a roomy machine and then starve the others:
    the child's address space is capped, so such a request fails at once as a
    MemoryError, a refusal the properties allow. The sanitizer's runtime needs
    a vast address space; there its own allocation cap serves instead."""
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        _, hard = resource.getrlimit(resource.RLIMIT_AS)
        cap = 8 << 30 if hard == resource.RLIM_INFINITY else min(8 << 30, hard)
        resource.setrlimit(resource.RLIMIT_AS, (cap, hard))


def run_targets(targets, record_path):
    """The child's work: every example of each target in turn, and after each
    target whether it held."""
    limit_memory()
    with open(record_path, "w") as record:
        for target in targets:
            report(record, target=target)
            try:
                make_property(target, record)()
            except Exception:
                report(record, target=target, failure=traceback.format_exc())
            else:
                report(record, target=target, held=True)


# --- the tests, run by pytest ------------------------------------------------------------

TARGETS = all_targets()
# What each target came to: None when it held, else the failure's text.
OUTCOMES = {}


def run_module_targets(targets, directory):
    """Runs targets in child interpreters, one after another in each, until
    every one has an outcome: a child that dies takes its current target (and
    its last example) with it, and the next child goes on after it."""
    pending = list(targets)
    while pending:
        record = directory / f"{pending[0]}.jsonl"
        done = spawn_python(f"import test_boundary\n"
                            f"test_boundary.run_targets({pending!r}, {str(record)!r})\n",
                            os.path.dirname(__file__),
                            timeout=600 if PROFILE == "derandomized" else None)
        entries = [json.loads(line) for line in record.read_text().splitlines()] \
            if record.exists() else []
        current, example = None, "(none recorded)"
        for entry in entries:
            if "held" in entry:
                OUTCOMES[entry["target"]] = None
            elif "failure" in entry:
                OUTCOMES[entry["target"]] = entry["failure"]
            elif "example" in entry:
                example = entry["example"]
            else:
                current, example = entry["target"], "(none recorded)"
        if done.returncode < 0 and current is not None and current not in OUTCOMES:
            OUTCOMES[current] = (f"the child died by {signal.Signals(-done.returncode).name} "
                                 f"on the example\n{example}\n{done.stderr[-4000:]}")
        still = [target for target in pending if target not in OUTCOMES]
        if len(still) == len(pending) or (done.returncode != 0 and done.returncode >= 0):
            for target in still:
                OUTCOMES[target] = f"the child ended with {done.returncode}\n{done.stderr[-8000:]}"
            still = []
        pending = still


@pytest.fixture(scope="module")
def records(tmp_path_factory):
    return tmp_path_factory.mktemp("boundary")


@pytest.mark.parametrize("target", TARGETS)
def test_boundary(target, records):
    if target not in OUTCOMES:
        module_name = target.partition(".")[0]
        run_module_targets([t for t in TARGETS if t.partition(".")[0] == module_name
                            and t not in OUTCOMES], records)
    failure = OUTCOMES[target]
    if failure is not None:
        pytest.fail(failure, pytrace=False)


def sanitizer_runtimes(maps):
    return sorted({os.path.basename(line.split()[-1]) for line in maps.splitlines()
                   if re.search(r"/lib(asan|ubsan)\.so", line)})


def test_children_run_under_the_suites_sanitizers():
    with open("/proc/self/maps") as maps:
        ours = sanitizer_runtimes(maps.read())
    if not ours:
        pytest.skip("the suite runs without sanitizers")
    done = spawn_python("import korvel.ta_func.hypwave\n"
                        "print(open('/proc/self/maps').read())")
    assert done.returncode == 0, done.stderr
    assert sanitizer_runtimes(done.stdout) == ours

