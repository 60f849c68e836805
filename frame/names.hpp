// Interned names and constants that more than one source file uses.
#pragma once

#include "module.hpp"

namespace frame {

extern const Name kNp;                // the module's NumPy alias
extern const Name kNan;
extern const Name kDtype;
extern const Name kIsZero;            // TA_IS_ZERO
extern const Name kUnstablePeriod;    // TA_GLOBALS_UNSTABLE_PERIOD
extern const Name kSmootherType;      // the moving-average kind enumeration

extern const Constant kDtypeKeyword;  // ("dtype",), the keyword names of a call
extern const Constant kOne;           // the int 1

}  // namespace frame
