/*
 * Reads outside settings through the module namespace at every call: the return codes held as
 * members of TA_outcomes, the range-check switch, and the integer-default marker, which
 * settle_option replaces with a rule's fallback.
 */
#include "outside.hpp"

#include "convert.hpp"
#include "lookup.hpp"
#include "number.hpp"

namespace frame {

const Name kIsZero{"TA_IS_ZERO"};
const Name kUnstablePeriod{"TA_GLOBALS_UNSTABLE_PERIOD"};
const Name kSmootherType{"smootherType"};

namespace {
const Name kOutcomes{"TA_outcomes"};
// The members, in the order of Outcome.
const Name kMembers[] = {
    Name{"TA_SUCCESS"},
    Name{"TA_BAD_PARAM"},
    Name{"TA_OUT_OF_RANGE_START_INDEX"},
    Name{"TA_OUT_OF_RANGE_END_INDEX"},
    Name{"TA_MA_KIND_NOT_OFFERED"},
};
const Name kNoRangeCheck{"TA_FUNC_NO_RANGE_CHECK"};
const Name kIntegerDefault{"TA_INTEGER_DEFAULT"};
}  // namespace

// The Outcome's value indexes kMembers, so EndIndexOutOfRange, value 3, reads
// TA_outcomes.TA_OUT_OF_RANGE_END_INDEX.
Ref outcome_member(Outcome outcome) noexcept { return global_attr(kOutcomes, kMembers[static_cast<int>(outcome)]); }

int outcome(Outcome outcome) noexcept {
    Ref code = outcome_member(outcome);
    return code ? to_int32(code.get()) : -1;
}

int range_checks_off() noexcept {
    Ref flag = global(kNoRangeCheck);
    return flag ? PyObject_IsTrue(flag.get()) : -1;
}

int compare(PyObject *left, PyObject *right, int op) noexcept {
    Ref result = Ref::steal(PyObject_RichCompare(left, right, op));
    return result ? PyObject_IsTrue(result.get()) : -1;
}

int is_default_marker(std::int32_t option) noexcept {
    // The marker is adopted as an Integer, so an exact int in range is compared natively and any
    // other object by rich comparison. A failed lookup gives -1.
    return compare(Integer(option), Integer::adopt(global(kIntegerDefault)), Py_EQ);
}

int settle_option(std::int32_t &option, const OptionRule &rule) noexcept {
    int marker = is_default_marker(option);
    // A match takes the fallback with no range test, and an error returns -1 with the option
    // unchanged.
    if (marker != 0) {
        if (marker > 0) {
            option = rule.fallback;
        }
        return marker;
    }
    // For example, with low 2 and high 100, an option of 1 gives 0 and an option of 30 gives 1.
    return rule.admits(option);
}

}  // namespace frame
