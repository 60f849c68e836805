"""The frame's memory of module-level lookups, through dmtrend, its user: a
remembered lookup answers what a fresh one would, whatever changes the
namespace, between calls or during one."""

import builtins
import textwrap
from fractions import Fraction

import numpy as np
import pytest

from korvel.ta_func import corevals, dmtrend

from dmtrend_reference import CLOSE, HIGH, LOW, bars, run, run_both
from support import SENTINEL, run_python
from test_function_safety import FAILED_LOAD


def one_decimal(x):
    return round(x, 1)


@pytest.mark.parametrize("rebind", [
    lambda value: setattr(dmtrend, "round_pos", value),
    lambda value: vars(dmtrend).__setitem__("round_pos", value),
    lambda value: vars(dmtrend).update(round_pos=value),
    lambda value: (vars(dmtrend).pop("round_pos"), vars(dmtrend).setdefault("round_pos", value)),
], ids=["setattr", "item", "update", "pop and setdefault"])
def test_namespace_change_between_calls_is_seen(rebind):
    own = dmtrend.round_pos
    plain = run(0, 5, 2)[3][:3].tolist()
    try:
        rebind(one_decimal)
        assert run(0, 5, 2)[3][:3].tolist() == [57.1, 61.1, 70.2]
    finally:
        rebind(own)
    assert dmtrend.round_pos is own
    assert run(0, 5, 2)[3][:3].tolist() == plain


def run_rebinding_round_pos(monkeypatch, bindings):
    """Runs native and reference with a zero test that binds round_pos to
    bindings[n] ("own" for the module's own) at its n-th call."""
    own = dmtrend.round_pos
    state = {"tests": 0}

    def zero_test(x):
        state["tests"] += 1
        if state["tests"] in bindings:
            binding = bindings[state["tests"]]
            dmtrend.round_pos = own if binding == "own" else binding
        return corevals.TA_IS_ZERO(x)

    def reset():
        state["tests"] = 0
        dmtrend.round_pos = own

    monkeypatch.setattr(dmtrend, "round_pos", own)
    monkeypatch.setattr(dmtrend, "TA_IS_ZERO", zero_test)
    return run_both(0, 99, *bars(100), 3, before_reference=reset)


def test_round_pos_rebound_during_a_call(monkeypatch):
    """round_pos is looked up at each use: a rebinding halfway takes effect at once."""
    native, reference = run_rebinding_round_pos(monkeypatch, {9: Fraction})
    assert native == reference
    assert dmtrend.round_pos is Fraction


@pytest.mark.parametrize("rounding, away, back", [
    (one_decimal, 10, 16),
    (one_decimal, 9, 13),
    (one_decimal, 10, 15),
    (Fraction, 10, 16),
    # The warm-up sum stays a NumPy float after the module's own function is back.
    (np.float64, 1, 3),
], ids=["both at sum tests", "both at range tests", "away at a sum test", "fraction", "numpy sum"])
def test_round_pos_rebound_and_restored_during_a_call(monkeypatch, rounding, away, back):
    """A zero test of either kind may rebind round_pos; a later one may restore it."""
    native, reference = run_rebinding_round_pos(monkeypatch, {away: rounding, back: "own"})
    assert native == reference
    assert native != run_both(0, 99, *bars(100), 3)


def test_zero_test_rebound_during_a_call(monkeypatch):
    state = {"roundings": 0}

    def rounding(x):
        state["roundings"] += 1
        if state["roundings"] == 20:
            dmtrend.TA_IS_ZERO = lambda v: v < 45.0
        return x

    def reset():
        state["roundings"] = 0
        dmtrend.TA_IS_ZERO = corevals.TA_IS_ZERO

    monkeypatch.setattr(dmtrend, "TA_IS_ZERO", corevals.TA_IS_ZERO)
    monkeypatch.setattr(dmtrend, "round_pos", rounding)
    native, reference = run_both(0, 99, *bars(100), 3, before_reference=reset)
    assert native == reference
    plain = run_both(0, 99, *bars(100), 3)[1]
    assert native[3] != plain[3]


@pytest.mark.parametrize("name, first, second", [
    ("TA_IS_ZERO", lambda x: True, corevals.TA_IS_ZERO),
    ("round_pos", lambda x: round(x, 1), float),
])
def test_names_fall_back_to_builtins(monkeypatch, name, first, second):
    """A name missing from the module is taken from the builtins, afresh at each use."""
    plain = run(0, 5, 2)[3][:3].tolist()
    monkeypatch.delattr(dmtrend, name)
    monkeypatch.setattr(builtins, name, first, raising=False)
    native, reference = run_both(0, 5, HIGH, LOW, CLOSE, 2)
    assert native == reference
    monkeypatch.setattr(builtins, name, second)
    assert run(0, 5, 2)[3][:3].tolist() == plain


@pytest.mark.parametrize("arrival, key_type", [
    ("after the load", "object"),
    ("after the load", "str"),
    # Already in the namespace when watching starts: the watcher never hears of it.
    ("before the load", "str"),
])
def test_non_str_key_switches_the_memory_off_for_good(tmp_path, arrival, key_type):
    """A key that is not an exact str could run code when compared: with one
    in the namespace every lookup is made afresh, and str-key changes after it
    do not switch the memory back on."""
    found = run_python("""
        import importlib.util, json
        import numpy as np

        class Collider(%s):
            # Hashes as "TA_IS_ZERO" does: a fresh lookup of that name compares with it.
            compared = 0
            def __hash__(self):
                return hash("TA_IS_ZERO")
            def __eq__(self, other):
                Collider.compared += 1
                return False

        if %r == "after the load":
            from korvel.ta_func import dmtrend
            ns = vars(dmtrend)
            zero_test = ns.pop("TA_IS_ZERO")
            ns[Collider()] = None
            ns["TA_IS_ZERO"] = zero_test   # after the collider on the name's probe path
        else:
            spec = importlib.util.find_spec("korvel.ta_func.dmtrend")
            dmtrend = importlib.util.module_from_spec(spec)
            ns = vars(dmtrend)
            ns[Collider()] = None   # the load binds TA_IS_ZERO after it
            spec.loader.exec_module(dmtrend)

        def compute():
            beg, nb, out = np.zeros(1, np.intp), np.zeros(1, np.intp), np.full(6, %r)
            arrays = [np.array(a, float) for a in (%r, %r, %r)]
            dmtrend.dmtrend(0, 5, *arrays, 2, beg, nb, out)
            return out.tolist()

        def compared_by(action):
            Collider.compared = 0
            answer = action()
            return Collider.compared, answer

        # A probe sequence may pass the collider's slot more than once.
        one_lookup = compared_by(lambda: ns["TA_IS_ZERO"])[0]
        first = compared_by(compute)
        ns["round_pos"] = ns["round_pos"]   # a change of a str key
        second = compared_by(compute)
        json.dump({"one": one_lookup, "runs": [first, second]}, open(OUT, "w"))
    """ % (key_type, arrival, SENTINEL, HIGH, LOW, CLOSE), tmp_path)
    assert found["one"] >= 1
    # Eight zero tests per run, each a fresh lookup of TA_IS_ZERO.
    plain = run(0, 5, 2)[3].tolist()
    assert found["runs"] == [[8 * found["one"], plain], [8 * found["one"], plain]]


@pytest.mark.parametrize("fate", [
    "del failed; gc.collect()",
    "vars(failed)[object()] = None",
], ids=["dies", "takes a non-str key"])
def test_memory_of_a_load_ignores_a_failed_load_namespace(tmp_path, fate):
    """A namespace left by a failed load is watched no more once the next load
    watches its own: what becomes of it leaves that load's memory on.

    The memory shows in the zero test's references while it runs: the first
    lookup after the load reads the namespace and holds a reference, the
    later ones are answered from memory without one."""
    references = run_python(FAILED_LOAD + textwrap.dedent("""
        import gc
        from korvel.ta_func import corevals

        references = []
        def counting_zero_test(x):
            references.append(sys.getrefcount(counting_zero_test))
            return zero_test(x)
        zero_test, corevals.TA_IS_ZERO = corevals.TA_IS_ZERO, counting_zero_test

        failed, failure = fail_load("korvel.ta_func.dmtrend")
        dmtrend = importlib.import_module("korvel.ta_func.dmtrend")
        %s
        beg, nb, out = np.zeros(1, np.intp), np.zeros(1, np.intp), np.zeros(6)
        arrays = [np.array(a, float) for a in (%r, %r, %r)]
        dmtrend.dmtrend(0, 5, *arrays, 2, beg, nb, out)
        json.dump(references, open(OUT, "w"))
    """) % (fate, HIGH, LOW, CLOSE), tmp_path)
    assert len(references) == 8
    assert references[1:] == [references[0] - 1] * 7
