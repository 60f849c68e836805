// What the indicators read of the outside modules through the module
// namespace: return codes, the range-check switch, the default marker, and
// the names of the zero test, the unstable periods and the moving-average
// kinds. Each is looked up afresh at every use.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>

#include "names.hpp"
#include "ref.hpp"

namespace frame {

extern const Name kIsZero;          // TA_IS_ZERO
extern const Name kUnstablePeriod;  // TA_GLOBALS_UNSTABLE_PERIOD
extern const Name kSmootherType;    // the moving-average kind enumeration

enum class Outcome { Success, BadParam, StartIndexOutOfRange, EndIndexOutOfRange, MaKindNotOffered };

// TA_outcomes.<member> as the namespace holds it now.
Ref outcome_member(Outcome outcome) noexcept;

// Its value converted as a 32-bit parameter is; -1 with an exception on failure.
int outcome(Outcome outcome) noexcept;

// 1 while TA_FUNC_NO_RANGE_CHECK is true, 0 while false, -1 on error.
int range_checks_off() noexcept;

// The start and end index checks of an index-range function: the code that
// refuses the range, or none when 0 <= startIdx <= endIdx.
constexpr std::optional<Outcome> index_refusal(Py_ssize_t startIdx, Py_ssize_t endIdx) noexcept {
    if (startIdx < 0) {
        return Outcome::StartIndexOutOfRange;
    }
    if (endIdx < 0 || endIdx < startIdx) {
        return Outcome::EndIndexOutOfRange;
    }
    return std::nullopt;
}

// `option == TA_INTEGER_DEFAULT`, the option boxed as an int on the left; -1 on error.
int is_default_marker(std::int32_t option) noexcept;

// An integer option's default and its valid range.
struct OptionRule {
    std::int32_t fallback;
    std::int32_t low;
    std::int32_t high;

    constexpr bool admits(std::int32_t option) const noexcept { return option >= low && option <= high; }
};

// Substitutes the default for the marker TA_INTEGER_DEFAULT, else tests the
// range: 1 when the option is usable, 0 when it is out of range, -1 on error.
int settle_option(std::int32_t &option, const OptionRule &rule) noexcept;

// The truth of `left <op> right` by the interpreter's comparison; -1 on error.
int compare(PyObject *left, PyObject *right, int op) noexcept;

}  // namespace frame
