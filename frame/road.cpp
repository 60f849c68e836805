/*
 * Implements the prologue steps that array-level functions share. Each check (check_array,
 * check_timeperiod, check_begidx1) and each NumPy call is made through a name looked up in the
 * module namespace when the step runs, so a rebound global changes what runs. begin_series() runs
 * check_series(), then the NaN-filled result, then measure(), and stops at the first failure. A
 * failing step returns an empty Ref, false or -1, and leaves its exception for the caller.
 */
#include "road.hpp"

#include <algorithm>

#include "convert.hpp"

namespace frame {

const Name kNp{"np"};
const Name kNan{"nan"};
const Name kDtype{"dtype"};
// These are the keyword names for a vectorcall: the last argument is passed as dtype=.
const Constant kDtypeKeyword{[]() noexcept { return Py_BuildValue("(O)", kDtype.get()); }};
const Constant kOne{[]() noexcept { return PyLong_FromLong(1); }};

namespace {
const Name kFullLike{"full_like"};
const Name kShape{"shape"};
const Name kZeros{"zeros"};
const Name kIntp{"intp"};
const Name kCheckArray{"check_array"};
const Name kCheckTimeperiod{"check_timeperiod"};
const Name kCheckBegidx1{"check_begidx1"};
const Constant kShapeOne{[]() noexcept { return Py_BuildValue("(i)", 1); }};
const Constant kShapeDtypeKeywords{[]() noexcept { return PyTuple_Pack(2, kShape.get(), kDtype.get()); }};
}  // namespace

// When the lookup fails, nothing is called and the empty Ref is returned.
Ref call_global(const Name &name, PyObject *argument) noexcept {
    Ref callee = global(name);
    return callee ? Ref::steal(PyObject_CallOneArg(callee.get(), argument)) : Ref();
}

Ref validated(PyObject *real) noexcept { return call_global(kCheckArray, real); }

int check_period(PyObject *period) noexcept { return call_global(kCheckTimeperiod, period) ? 0 : -1; }

Ref begin(PyObject *real) noexcept { return call_global(kCheckBegidx1, real); }

// For length 5 and startIdx 2, endIdx is 2; a startIdx of 7 gives -3 through the wrap.
bool measure(PyObject *real, Span &span) noexcept {
    span.length = first_extent(real);
    // A -1 could be a real value, so the pending exception decides whether the step failed.
    if (span.length == -1 && PyErr_Occurred()) {
        return false;
    }
    Ref startIdx = begin(real);
    // A failed begin() gives -1 with its exception set, which the test below catches.
    span.startIdx = startIdx ? to_ssize(startIdx.get()) : -1;
    if (span.startIdx == -1 && PyErr_Occurred()) {
        return false;
    }
    // Unsigned, so that no answer of a rebound check_begidx1 overflows.
    span.endIdx = static_cast<Py_ssize_t>(static_cast<size_t>(span.length) - static_cast<size_t>(span.startIdx) - 1u);
    return true;
}

bool check_series(PyObject *real, std::span<PyObject *const> periods, Series &series) noexcept {
    series.real = validated(real);
    // all_of stops at the first failing period, and series.real stays set even then.
    return series.real && std::ranges::all_of(periods, [](PyObject *period) { return check_period(period) == 0; });
}

bool begin_series(PyObject *real, std::span<PyObject *const> periods, Series &series) noexcept {
    if (!check_series(real, periods, series)) {
        return false;
    }
    series.outReal = nan_like(series.real.get());
    return series.outReal && measure(series.real.get(), series.span);
}

Ref nan_like(PyObject *real) noexcept {
    Ref full_like = global_attr(kNp, kFullLike);
    // The nan lookup is skipped once full_like fails, so one test covers both failures.
    Ref nan = full_like ? global_attr(kNp, kNan) : Ref();
    if (!nan) {
        return nan;
    }
    PyObject *args[] = {real, nan.get()};
    return Ref::steal(PyObject_Vectorcall(full_like.get(), args, 2, nullptr));
}

Py_ssize_t first_extent(PyObject *array) noexcept {
    Ref shape = Ref::steal(PyObject_GetAttr(array, kShape.get()));
    Ref first = shape ? Ref::steal(PySequence_GetItem(shape.get(), 0)) : Ref();
    return first ? to_ssize(first.get()) : -1;
}

Ref new_index_array(IndexArrayCall form) noexcept {
    Ref zeros = global_attr(kNp, kZeros);
    Ref intp = zeros ? global_attr(kNp, kIntp) : Ref();
    if (!intp) {
        return intp;
    }
    if (form == IndexArrayCall::Keywords) {
        PyObject *args[] = {kShapeOne.get(), intp.get()};
        // nargs is 0, so both arguments are keywords: shape=(1,), dtype=intp.
        return Ref::steal(PyObject_Vectorcall(zeros.get(), args, 0, kShapeDtypeKeywords.get()));
    }
    PyObject *args[] = {kOne.get(), intp.get()};
    return Ref::steal(PyObject_Vectorcall(zeros.get(), args, 1, kDtypeKeyword.get()));
}

int hold_new_index_array(HeldBuffer &held, IndexArrayCall form) noexcept {
    Ref array = new_index_array(form);
    // The array's own Ref drops here, and the held buffer keeps the array alive.
    return array ? held.acquire(array.get(), Element::Index) : -1;
}

}  // namespace frame
