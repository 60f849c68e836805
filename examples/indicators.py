"""Computes the indicators on a small sample series and prints them."""

import numpy as np

from korvel.ta_func.argcheck import check_array, check_begidx1

closes = [np.nan, np.nan, 44.34, 44.09, 44.15, 43.61, 44.33, 44.83, 45.10, 45.42]

series = check_array(closes)
print("series:", series)
print("first value at index", check_begidx1(series))
