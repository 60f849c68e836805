"""Return codes of the index-range functions.

``TA_outcomes`` is an ``IntEnum``, so a member compares equal to its plain
integer value and converts to a C ``int`` wherever an integer is expected.
Values (all small, distinct, within 32 bits):

    TA_SUCCESS                   0  the call succeeded
    TA_MA_KIND_NOT_OFFERED       1  the moving-average kind is not offered
    TA_BAD_PARAM                 2  an option out of range or a buffer unfit
    TA_OUT_OF_RANGE_START_INDEX  3  start index below 0
    TA_OUT_OF_RANGE_END_INDEX    4  end index below 0, below the start index,
                                    or past the end of the input

``TA_BAD_PARAM`` is 2 because the validation messages name that number.
"""

import enum


class TA_outcomes(enum.IntEnum):
    TA_SUCCESS = 0
    TA_MA_KIND_NOT_OFFERED = 1
    TA_BAD_PARAM = 2
    TA_OUT_OF_RANGE_START_INDEX = 3
    TA_OUT_OF_RANGE_END_INDEX = 4
