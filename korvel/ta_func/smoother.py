"""Moving averages over an index range of a price series.

``smoother(startIdx, endIdx, inReal, optInTimePeriod, optInMAType,
outBegIdx, outNBElement, outReal)`` computes the moving average of kind
``optInMAType`` (a ``smootherType`` value) over the input indices
``startIdx..endIdx``.  Two kinds are offered:

- 0, simple: the mean of the last ``period`` inputs.  Window sums are
  differences of one ``np.cumsum`` over the inputs less a reference value
  (the first input of the run), which keeps the running total small and the
  values accurate.  A NaN or infinite input makes every later value NaN.
- 1, exponential: k = 2 / (period + 1), v = (x - v) * k + v, seeded with the
  simple average of the first ``period`` inputs of the run; the unstable
  period U of ``TA_FUNC_UNST_EMA`` (read from ``corevals`` at each call) is
  consumed after the seed before the first output.

Every other kind answers ``TA_MA_KIND_NOT_OFFERED`` and writes nothing.

The lookback of a kind is (period - 1) + its unstable period, the value
``TA_GLOBALS_UNSTABLE_PERIOD(smootherType(kind))`` answers.  The buffer
arguments are objects with the buffer protocol (memoryviews over NumPy memory
in practice), used in place: ``inReal`` one-dimensional float64, possibly
read-only, never written; ``outBegIdx`` and ``outNBElement`` writable
pointer-sized integers; ``outReal`` writable float64.  Buffers of the wrong
element type, shape or writability raise TypeError or ValueError before
anything is written.

Return codes (``TA_outcomes`` members); every failure writes nothing:

- ``TA_OUT_OF_RANGE_START_INDEX``: startIdx < 0.
- ``TA_OUT_OF_RANGE_END_INDEX``: endIdx < 0, endIdx < startIdx, or inReal
  holds fewer than endIdx + 1 elements.
- ``TA_BAD_PARAM``: period < 1, an index buffer without elements, or an
  outReal shorter than the number of values.
- ``TA_MA_KIND_NOT_OFFERED``: a kind other than 0 and 1.
- ``TA_SUCCESS``: startIdx is raised to the lookback; the values for input
  indices startIdx..endIdx go to outReal[0..], the first of those indices to
  outBegIdx[0] and the count to outNBElement[0].  If no index remains, both
  index buffers receive 0 and outReal is untouched.

``MA(real, timeperiod=30, matype=0)`` is the same average over a whole series:
a float64 array as long as ``real``, NaN before the first value.
"""

import math
import operator

import numpy as np

from ..outcomes import TA_outcomes
from . import corevals

_INTP_SIZE = np.dtype(np.intp).itemsize


def _doubles(buf, name, writable):
    # memoryview() refuses objects without the buffer protocol, so what comes
    # back is always a view on the caller's memory, never a copy.
    a = np.asarray(memoryview(buf))
    if a.ndim != 1 or a.dtype != np.float64:
        raise TypeError(f"{name} must be a one-dimensional float64 buffer, "
                        f"got {a.ndim} dimension(s) of {a.dtype}")
    if writable and not a.flags.writeable:
        raise ValueError(f"{name} must be a writable buffer")
    return a


def _indices(buf, name):
    a = np.asarray(memoryview(buf))
    if a.ndim != 1 or a.dtype.kind != "i" or a.dtype.itemsize != _INTP_SIZE:
        raise TypeError(f"{name} must be a one-dimensional buffer of "
                        f"pointer-sized integers, got {a.ndim} dimension(s) "
                        f"of {a.dtype}")
    if not a.flags.writeable:
        raise ValueError(f"{name} must be a writable buffer")
    return a


def _simple(x, start, end, period, unstable):
    w = x[start - period + 1:end + 1]
    ref = float(w[0])
    if not math.isfinite(ref):
        ref = 0.0
    sums = np.empty(w.shape[0] + 1)
    sums[0] = 0.0
    np.subtract(w, ref, out=sums[1:])
    np.cumsum(sums[1:], out=sums[1:])
    window = sums[period:] - sums[:-period]
    window /= period
    window += ref
    return window


def _exponential(x, start, end, period, unstable):
    seed_at = start - unstable                   # index of the seed value
    k = 2.0 / (period + 1)
    prev = float(np.sum(x[seed_at - period + 1:seed_at + 1])) / period
    vals = [prev]
    append = vals.append
    for v in x[seed_at + 1:end + 1].tolist():
        prev = (v - prev) * k + prev
        append(prev)
    return np.array(vals)[unstable:]


_KINDS = {0: _simple, 1: _exponential}


def smoother(startIdx, endIdx, inReal, optInTimePeriod, optInMAType,
             outBegIdx, outNBElement, outReal):
    """Moving average of kind optInMAType over inReal[startIdx..endIdx].

    Writes the values into outReal from position 0, the input index of the
    first value into outBegIdx[0] and their count into outNBElement[0], and
    answers a TA_outcomes member (see the module docstring).
    """
    startIdx = operator.index(startIdx)
    endIdx = operator.index(endIdx)
    period = operator.index(optInTimePeriod)
    kind = operator.index(optInMAType)

    if startIdx < 0:
        return TA_outcomes.TA_OUT_OF_RANGE_START_INDEX
    if endIdx < 0 or endIdx < startIdx:
        return TA_outcomes.TA_OUT_OF_RANGE_END_INDEX
    if period < 1:
        return TA_outcomes.TA_BAD_PARAM
    compute = _KINDS.get(kind)
    if compute is None:
        return TA_outcomes.TA_MA_KIND_NOT_OFFERED

    x = _doubles(inReal, "inReal", writable=False)
    beg = _indices(outBegIdx, "outBegIdx")
    count = _indices(outNBElement, "outNBElement")
    out = _doubles(outReal, "outReal", writable=True)
    if beg.shape[0] < 1 or count.shape[0] < 1:
        return TA_outcomes.TA_BAD_PARAM
    if x.shape[0] < endIdx + 1:
        return TA_outcomes.TA_OUT_OF_RANGE_END_INDEX

    unstable = operator.index(
        corevals.TA_GLOBALS_UNSTABLE_PERIOD(corevals.smootherType(kind)))
    start = max(startIdx, period - 1 + unstable)
    if start > endIdx:
        beg[0] = 0
        count[0] = 0
        return TA_outcomes.TA_SUCCESS
    n = endIdx - start + 1
    if out.shape[0] < n:
        return TA_outcomes.TA_BAD_PARAM

    # Computed into a fresh array first, so an outReal sharing memory with
    # inReal still sees only the inputs.
    out[:n] = compute(x, start, endIdx, period, unstable)
    beg[0] = start
    count[0] = n
    return TA_outcomes.TA_SUCCESS


def MA(real, timeperiod=30, matype=0):
    """Moving average of kind matype over the whole series real.

    Returns a new float64 array as long as real: NaN up to the first input
    that is not NaN plus the lookback, the averages after it.  A failure code
    of smoother (period below 1, kind not offered) raises ValueError.
    """
    real = np.ascontiguousarray(real, dtype=np.float64)
    if real.ndim != 1:
        raise ValueError("input array has wrong dimensions")
    length = real.shape[0]
    result = np.full(length, np.nan)
    numbers = np.flatnonzero(~np.isnan(real))
    if numbers.shape[0] == 0:
        return result
    first = int(numbers[0])
    beg = np.zeros(1, dtype=np.intp)
    count = np.zeros(1, dtype=np.intp)
    values = np.empty(length - first)
    code = smoother(0, length - first - 1, memoryview(real[first:]),
                    timeperiod, matype, memoryview(beg), memoryview(count),
                    memoryview(values))
    if code != TA_outcomes.TA_SUCCESS:
        raise ValueError(f"moving average failed with code {int(code)} "
                         f"({TA_outcomes(code).name})")
    at = first + int(beg[0])
    n = int(count[0])
    result[at:at + n] = values[:n]
    return result
