#include "names.hpp"

namespace frame {

const Name kNp{"np"};
const Name kNan{"nan"};
const Name kDtype{"dtype"};
const Name kIsZero{"TA_IS_ZERO"};
const Name kUnstablePeriod{"TA_GLOBALS_UNSTABLE_PERIOD"};
const Name kSmootherType{"smootherType"};

const Constant kDtypeKeyword{[]() noexcept { return Py_BuildValue("(O)", kDtype.get()); }};
const Constant kOne{[]() noexcept { return PyLong_FromLong(1); }};

}  // namespace frame
