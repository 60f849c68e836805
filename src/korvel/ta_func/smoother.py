"""Moving averages over an index range of a price series.

``smoother(startIdx, endIdx, inReal, optInTimePeriod, optInMAType,
outBegIdx, outNBElement, outReal)`` computes the moving average of kind
``optInMAType`` (a ``smootherType`` value) over the input indices
``startIdx..endIdx``.  Two kinds are offered:

- 0, simple: the mean of the last ``period`` inputs, as the window's sum
  correctly rounded (the sum ``math.fsum`` gives) divided by the period,
  however long the run; a sum beyond the double range is rounded at a
  power-of-two scale that holds it, so the mean of finite inputs stays
  finite. The sum comes from a running window sum (the entering input added,
  the leaving one subtracted) that carries a compensation term for the
  rounding of each step, while that is known to round to it; where this is
  in doubt (the compensation itself rounded, as beside cancellation, or a
  step overflowed), the window is summed afresh, exactly. So a small input that sat beside a huge one counts
  again once the huge one has left the window.
  An infinite input makes the values infinite while it is in the window (NaN
  while infinities of both signs are); from when one leaves, or from a NaN
  input on, every later value is NaN.
- 1, exponential: k = 2 / (period + 1), v = (x - v) * k + v, seeded with the
  simple average of the first ``period`` inputs of the run (their sum taken
  as ``np.sum`` takes it); the unstable period U of ``TA_FUNC_UNST_EMA``
  (read from ``corevals`` at each call) is consumed after the seed before
  the first output.

Every other kind answers ``TA_MA_KIND_NOT_OFFERED`` and writes nothing.

The lookback of a kind is (period - 1) + its unstable period, the value
``TA_GLOBALS_UNSTABLE_PERIOD(smootherType(kind))`` answers (an answer below 0
raises ValueError).  Both kinds run natively over the buffers
(``korvel.ta_func._smoothing``).  The buffer
arguments are objects with the buffer protocol (memoryviews over NumPy memory
in practice), used in place at any stride and address: ``inReal``
one-dimensional float64, possibly read-only, never written; ``outBegIdx`` and
``outNBElement`` writable pointer-sized integers, written in their own byte
order; ``outReal`` writable float64.  Buffers of the wrong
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

import numpy as np

from ..outcomes import TA_outcomes
# Native: the argument checks and both averages run over the buffers in place.
from ._smoothing import smoother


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
