"""Shared constants of the indicator functions: default marker, zero test,
unstable periods and the moving-average kinds.

- ``TA_INTEGER_DEFAULT`` = -2147483648 (the smallest 32-bit integer): an
  integer option equal to it asks for the option's default.  It lies outside
  every valid period (1..100000) and every moving-average kind (0..8).
- ``TA_IS_ZERO(x)``: true when -1e-8 < x < 1e-8 (absolute threshold 1e-8);
  NaN is not zero.  A native builtin (from ``korvel.ta_func._zerotest``), so
  a call costs what a call of any builtin function does.
- ``smootherType``: the moving-average kinds 0..8 (SIMPLE = 0,
  EXPONENTIAL = 1, ...); ``smootherType(k)`` raises ValueError outside 0..8.
- ``TA_FuncUnstId``: keys of the indicators whose first values depend on how
  far back the computation starts (``TA_FUNC_UNST_ADX``, ``TA_FUNC_UNST_EMA``).
- Unstable periods: the number of extra leading inputs such an indicator
  consumes before its first output.  Every key starts at 0; set one with
  ``TA_SetUnstablePeriod(key, period)`` and read it with
  ``TA_GLOBALS_UNSTABLE_PERIOD(key)``.  Both take a ``TA_FuncUnstId`` member
  or a ``smootherType`` member; of the kinds only EXPONENTIAL has an unstable
  period (shared with ``TA_FUNC_UNST_EMA``), the others answer 0.
"""

import enum
import operator

# From a module that imports nothing of ours: the native averages import
# corevals, so taking the zero test from them would be an import cycle.
from ._zerotest import TA_IS_ZERO

TA_INTEGER_DEFAULT = -2147483648


class TA_FuncUnstId(enum.IntEnum):
    TA_FUNC_UNST_ADX = 0
    TA_FUNC_UNST_EMA = 1


class smootherType(enum.IntEnum):
    SIMPLE = 0
    EXPONENTIAL = 1
    WEIGHTED = 2
    DOUBLE_EXPONENTIAL = 3
    TRIPLE_EXPONENTIAL = 4
    TRIANGULAR = 5
    ADAPTIVE = 6
    HULL = 7
    WILDER = 8


# Kinds whose leading values are unstable, and the key that holds their period.
_KIND_KEY = {smootherType.EXPONENTIAL: TA_FuncUnstId.TA_FUNC_UNST_EMA}

_unstable = {key: 0 for key in TA_FuncUnstId}


def _key_of(key):
    """The TA_FuncUnstId key for ``key``, or None for a kind without one."""
    if isinstance(key, TA_FuncUnstId):
        return key
    if isinstance(key, smootherType):
        return _KIND_KEY.get(key)
    raise TypeError(
        f"unstable-period key must be a TA_FuncUnstId or smootherType member, "
        f"not {type(key).__name__}")


def TA_GLOBALS_UNSTABLE_PERIOD(key):
    """The unstable period stored for ``key`` as a plain int (0 by default)."""
    k = _key_of(key)
    return 0 if k is None else _unstable[k]


def TA_SetUnstablePeriod(key, period):
    """Set the unstable period of ``key`` to ``period`` (an int >= 0).

    ``key`` is a TA_FuncUnstId member or a smootherType member that has an
    unstable period (EXPONENTIAL).  A period that is not an integer (bool
    included) raises TypeError; a negative one, or a kind without an unstable
    period, raises ValueError.
    """
    k = _key_of(key)
    if k is None:
        raise ValueError(f"moving-average kind {key.name} has no unstable period")
    if isinstance(period, bool):
        raise TypeError("unstable period must be an int, not bool")
    period = operator.index(period)
    if period < 0:
        raise ValueError(f"unstable period must be >= 0, got {period}")
    _unstable[k] = period

