"""Process-wide switches read by the indicator functions.

``TA_FUNC_NO_RANGE_CHECK`` is False at load: the index-range functions test
their indices and options and substitute defaults.  Setting it to True (before
the indicator modules are imported, since they bind the value at load) skips
those tests; callers then answer for the validity of what they pass.
"""

TA_FUNC_NO_RANGE_CHECK = False
