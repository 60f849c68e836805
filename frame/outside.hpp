// What the index-range functions read of the outside modules through the
// module namespace: return codes, the range-check switch and the default
// marker. Each is looked up afresh at every use.
#pragma once

#include <Python.h>

#include <cstdint>

#include "ref.hpp"

namespace frame {

enum class Outcome { Success, BadParam, StartIndexOutOfRange, EndIndexOutOfRange };

// TA_outcomes.<member> as the namespace holds it now.
Ref outcome_member(Outcome outcome) noexcept;

// Its value converted as a 32-bit parameter is; -1 with an exception on failure.
int outcome(Outcome outcome) noexcept;

// The code a native entry point returns: outcome(), or the entry's failure
// (with its traceback entry) when reading the code fails.
int answer(Outcome outcome, const char *function) noexcept;

// 1 while TA_FUNC_NO_RANGE_CHECK is true, 0 while false, -1 on error.
int range_checks_off() noexcept;

// `option == TA_INTEGER_DEFAULT`, the option boxed as an int on the left; -1 on error.
int is_default_marker(std::int32_t option) noexcept;

// The truth of `left <op> right` by the interpreter's comparison; -1 on error.
int compare(PyObject *left, PyObject *right, int op) noexcept;

}  // namespace frame
