"""The interpreter-number arithmetic of the frame, through its users: exact
floats combine as doubles, exact ints of the pointer-sized range as such ints,
anything else through the number protocol with the operands in order and the
in-place slot for in-place operations."""

import operator
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

from korvel.outcomes import TA_outcomes
from korvel.ta_func import dmtrend, pxspread
from korvel.ta_func.corevals import TA_FuncUnstId

from dmtrend_reference import Real, Whole, bars, run, run_both
from support import unstable  # noqa: F401 - fixture

SUCCESS = int(TA_outcomes.TA_SUCCESS)

ROUNDINGS = {
    "one decimal": lambda x: round(x, 1),
    "identity": lambda x: x,
    "float": float,
    "float subclass": Real,
    "fraction": Fraction,
    "decimal": lambda x: Decimal(repr(x)),
    "int subclass": lambda x: Whole(round(x)),
    "numpy": np.float64,
}


@pytest.mark.parametrize("name", ROUNDINGS)
@pytest.mark.parametrize("p, start", [(2, 0), (5, 40), (14, 0)])
def test_rebound_round_pos_matches_reference(monkeypatch, unstable, name, p, start):
    unstable(TA_FuncUnstId.TA_FUNC_UNST_ADX, 1)
    calls = []

    def rounding(x):
        calls.append(type(x))
        return ROUNDINGS[name](x)

    monkeypatch.setattr(dmtrend, "round_pos", rounding)
    native, reference = run_both(start, 199, *bars(200), p)
    assert native == reference
    assert calls[:len(calls) // 2] == calls[len(calls) // 2:]   # the same calls in both runs
    if name == "decimal":   # float / Decimal is refused by the interpreter
        assert native[0][0] is TypeError and "decimal.Decimal" in native[0][1]
    else:
        assert native[0] == ("answer", SUCCESS)


class Traced:
    """A number that records each operation the number protocol hands it:
    the slot's name and the type of the other operand."""
    log = []

    def __init__(self, value):
        self.value = float(value)

    def __float__(self):
        return self.value

    def __lt__(self, other):
        return self.value < float(other)

    def __gt__(self, other):
        return self.value > float(other)


def _traced(name, operation):
    def method(self, other):
        Traced.log.append((name, type(other).__name__))
        return Traced(operation(self.value, float(other)))
    return method


for _name, _operation in [("add", operator.add), ("sub", operator.sub), ("mul", operator.mul),
                          ("truediv", operator.truediv)]:
    setattr(Traced, f"__{_name}__", _traced(_name, _operation))
    setattr(Traced, f"__r{_name}__", _traced(f"r{_name}", lambda a, b, op=_operation: op(b, a)))
    setattr(Traced, f"__i{_name}__", _traced(f"i{_name}", _operation))


def test_operands_in_order_and_in_place_slots(monkeypatch):
    monkeypatch.setattr(dmtrend, "round_pos", Traced)
    monkeypatch.setattr(Traced, "log", [])
    native_log = []

    def keep_native_log():
        native_log[:] = Traced.log
        Traced.log.clear()

    native, reference = run_both(0, 59, *bars(60), 5, before_reference=keep_native_log)
    assert native == reference and native[0] == ("answer", SUCCESS)
    assert native_log == Traced.log
    assert set(native_log) == {
        ("rmul", "float"),      # 100.0 * indicator: the float on the left
        ("rtruediv", "float"),  # |difference| / sum of indicators
        ("add", "Traced"), ("sub", "Traced"),
        ("radd", "float"),      # the first dx into the 0.0 total: float has no in-place slot
        ("iadd", "Traced"),     # dx total += dx
        ("truediv", "int"),     # by the period, passed as an int
        ("mul", "int"),         # the average times the period less one
    }


def test_fast_path_equals_interpreted_path(monkeypatch):
    high, low, close = bars(500)
    plain = run(0, 499, 14, high, low, close, out_len=500)
    monkeypatch.setattr(dmtrend, "round_pos", lambda x: x)
    assert run(0, 499, 14, high, low, close, out_len=500)[3].tobytes() == plain[3].tobytes()


def test_zero_test_letting_zero_through(monkeypatch):
    monkeypatch.setattr(dmtrend, "TA_IS_ZERO", lambda x: False)
    flat = [5.0] * 40
    native, reference = run_both(0, 39, flat, flat, flat, 14)
    assert native == reference
    assert native[:2] == ((ZeroDivisionError, "float division by zero"), 27)


def test_round_pos_arguments_kept_keep_their_values(monkeypatch):
    """round_pos gets a float refilled while nothing else holds it: one it keeps is never refilled."""
    seen, kept = [], []

    def keep_some(x):
        seen.append(x.hex())
        if len(seen) % 3 == 0:
            kept.append(x)
        return x

    def check_native_run():
        assert [x.hex() for x in kept] == seen[2::3]
        seen.clear()
        kept.clear()

    monkeypatch.setattr(dmtrend, "round_pos", keep_some)
    native, reference = run_both(0, 59, *bars(60), 5, before_reference=check_native_run)
    assert native == reference and native[0] == ("answer", SUCCESS)


class Refusing:
    def __radd__(self, other):
        raise ArithmeticError("refused")

    def __repr__(self):
        return "Refusing()"


SSIZE_MAX = 2**63 - 1
LOOKBACKS = {
    # the module, its lookback, the int the unstable period is added to, what is then subtracted
    "dmtrend": (dmtrend, lambda: dmtrend.dmtrend_Lookback(2), 4, 1),
    "pxspread": (pxspread, lambda: pxspread.pxspread_Lookback(12, 26, 0), 25, 0),
}


def interpreted_lookback(base, answer, less):
    """What the interpreter makes of base + answer - less, converted to a pointer-sized int."""
    try:
        total = operator.index(base + answer - less)
    except (TypeError, ArithmeticError) as error:
        return type(error), str(error)
    return total if -2**63 <= total <= SSIZE_MAX else (OverflowError, "Python int too large to convert to C ssize_t")


@pytest.mark.parametrize("name", LOOKBACKS)
@pytest.mark.parametrize("answer", [
    SSIZE_MAX - 4,    # dmtrend: the native sum overflows, the interpreter's comes back into range
    SSIZE_MAX - 25,   # pxspread: the sum is the largest pointer-sized int
    SSIZE_MAX,        # the sum overflows for good
    -2**63 - 3,       # a big int from the start, brought into range
    Whole(3), np.int64(3), True, Fraction(6, 2), Refusing(),
], ids=repr)
def test_index_sums_past_the_native_range(monkeypatch, name, answer):
    module, lookback, base, less = LOOKBACKS[name]
    monkeypatch.setattr(module, "TA_GLOBALS_UNSTABLE_PERIOD", lambda key: answer)
    expected = interpreted_lookback(base, answer, less)
    if isinstance(expected, tuple):
        with pytest.raises(expected[0]) as caught:
            lookback()
        assert str(caught.value) == expected[1]
    else:
        assert lookback() == expected
