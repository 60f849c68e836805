"""Computes the indicators on a small sample series and prints them."""

import numpy as np

from korvel.ta_func.dmtrend import ADX
from korvel.ta_func.hypwave import TANH
from korvel.ta_func.linramp import WMA
from korvel.ta_func.pxspread import APO

np.set_printoptions(precision=4, suppress=True, linewidth=100)

# Daily bars; the first close has no data yet.
high = [np.nan, 45.10, 44.90, 44.80, 45.20, 45.60, 45.90, 46.20, 46.10, 46.50,
        46.80, 46.60, 47.00, 47.30, 47.10, 47.60, 47.90, 48.20, 48.00, 48.40,
        48.70, 48.50, 48.90, 49.20, 49.00, 49.40, 49.80, 50.10, 49.90, 50.30,
        50.60, 50.40, 50.80, 51.10]
low = [np.nan if np.isnan(h) else h - 1.1 for h in high]
close = [np.nan if np.isnan(h) else h - 0.4 for h in high]

print("close:", np.asarray(close))
print("TANH(close - 47):", TANH(np.asarray(close) - 47.0))
print("WMA(close, 5):", WMA(close, 5))
print("APO(close, 3, 10):", APO(close, fastperiod=3, slowperiod=10))
print("ADX(high, low, close, 5):", ADX(high, low, close, timeperiod=5))
