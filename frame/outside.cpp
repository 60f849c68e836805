#include "outside.hpp"

#include "convert.hpp"
#include "errors.hpp"
#include "module.hpp"
#include "number.hpp"

namespace frame {

namespace {
const Name kOutcomes{"TA_outcomes"};
const Name kSuccess{"TA_SUCCESS"};
const Name kBadParam{"TA_BAD_PARAM"};
const Name kStartIndexOutOfRange{"TA_OUT_OF_RANGE_START_INDEX"};
const Name kEndIndexOutOfRange{"TA_OUT_OF_RANGE_END_INDEX"};
const Name kMaKindNotOffered{"TA_MA_KIND_NOT_OFFERED"};
const Name kNoRangeCheck{"TA_FUNC_NO_RANGE_CHECK"};
const Name kIntegerDefault{"TA_INTEGER_DEFAULT"};

const Name &member_name(Outcome outcome) noexcept {
    switch (outcome) {
    case Outcome::Success: return kSuccess;
    case Outcome::BadParam: return kBadParam;
    case Outcome::StartIndexOutOfRange: return kStartIndexOutOfRange;
    case Outcome::EndIndexOutOfRange: return kEndIndexOutOfRange;
    case Outcome::MaKindNotOffered: return kMaKindNotOffered;
    }
    return kSuccess;
}
}  // namespace

Ref outcome_member(Outcome outcome) noexcept { return global_attr(kOutcomes, member_name(outcome)); }

int outcome(Outcome outcome) noexcept {
    Ref code = outcome_member(outcome);
    return code ? to_int32(code.get()) : -1;
}

int answer(Outcome outcome_wanted, const char *function) noexcept {
    int code = outcome(outcome_wanted);
    if (code == -1 && PyErr_Occurred()) {
        return fail(function);
    }
    return code;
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
    return compare(Integer(option), Integer::adopt(global(kIntegerDefault)), Py_EQ);
}

int settle_option(std::int32_t &option, const OptionRule &rule) noexcept {
    int marker = is_default_marker(option);
    if (marker != 0) {
        if (marker > 0) {
            option = rule.fallback;
        }
        return marker;
    }
    return rule.admits(option);
}

}  // namespace frame
