// The weighted moving average: its lookback, the index-range function built on
// a plain and a weighted running sum, and the array-level WMA.
#include <algorithm>
#include <cstdint>

#include "frame.hpp"

namespace {

using frame::BufferView;
using frame::Call;
using frame::Kind;
using frame::Name;
using frame::Ref;

const Name kLookbackName{"linramp_Lookback"};
const Name kLinrampName{"linramp"};

// --- linramp_Lookback --------------------------------------------------------------

// n - 1 in 32 bits: the lowest period wraps to the highest.
PyObject *linramp_lookback(Call &call) noexcept { return PyLong_FromLong(frame::wrap32(call.int32(0) - 1LL)); }

// --- linramp -------------------------------------------------------------------------

// outReal[0:count] = inReal[startIdx:endIdx + 1], both bounds clamped as the
// interpreter's slicing clamps them, with the extent rule of a buffer slice
// assignment: equal extents copy (as if through a copy of the source), a single
// source value fills the destination, anything else is refused.
int copy_period_one(const BufferView &inReal, const BufferView &outReal, Py_ssize_t startIdx,
                    Py_ssize_t endIdx) noexcept {
    const Py_ssize_t inputs = inReal.extent();
    const Py_ssize_t source = std::max<Py_ssize_t>(0, std::min(endIdx + 1, inputs) - std::min(startIdx, inputs));
    const Py_ssize_t target = std::min(endIdx - startIdx + 1, outReal.extent());
    if (source == target) {
        if (source > 0) {
            frame::move_elements(outReal, inReal, startIdx, source);
        }
        return 0;
    }
    if (source == 1) {
        const double value = inReal.at<double>(startIdx);  // read before any store: the buffers may overlap
        const auto out = outReal.elements<double>();
        for (Py_ssize_t k = 0; k < target; ++k) {
            out.set(k, value);
        }
        return 0;
    }
    PyErr_Format(PyExc_ValueError, "got differing extents in dimension %d (got %zd and %zd)", 0, target, source);
    return -1;
}

// Answers TA_outcomes.TA_SUCCESS itself, as the namespace holds it now, unconverted.
PyObject *linramp(Call &call) noexcept {
    const std::int32_t period = call.int32(3);
    const std::int32_t lookbackTotal = frame::wrap32(period - 1LL);
    const std::int32_t startIdx = std::max(call.int32(0), lookbackTotal);
    const std::int32_t endIdx = call.int32(1);
    const BufferView &inReal = call.view(2);
    const BufferView &outBegIdx = call.view(4);
    const BufferView &outNBElement = call.view(5);
    const BufferView &outReal = call.view(6);

    if (startIdx > endIdx) {
        if (!frame::check_index_outputs(outBegIdx, outNBElement)) {
            return nullptr;
        }
        outBegIdx.set<Py_ssize_t>(0, 0);
        outNBElement.set<Py_ssize_t>(0, 0);
        return frame::outcome_member(frame::Outcome::Success).release();
    }
    if (period == 1) {
        if (!frame::check_index_outputs(outBegIdx, outNBElement)) {
            return nullptr;
        }
        outBegIdx.set<Py_ssize_t>(0, startIdx);
        outNBElement.set<Py_ssize_t>(0, Py_ssize_t{endIdx} - startIdx + 1);
        if (copy_period_one(inReal, outReal, startIdx, endIdx) < 0) {
            return nullptr;
        }
        return frame::outcome_member(frame::Outcome::Success).release();
    }

    // Exact for every 32-bit period; 0 for the periods 0 and -1.
    const std::int64_t divider = std::int64_t{period} * (std::int64_t{period} + 1) / 2;
    const Py_ssize_t trailingStart = Py_ssize_t{startIdx} - lookbackTotal;  // never negative
    // The window fills up to startIdx; the slide then runs from here to endIdx,
    // one output per step.
    const Py_ssize_t slideStart = std::max<Py_ssize_t>(startIdx, trailingStart);
    const Py_ssize_t outputs = endIdx >= slideStart ? Py_ssize_t{endIdx} - slideStart + 1 : 0;
    if (outputs > 0) {
        if (divider == 0) {
            // The first slide step reads position trailingStart twice, then
            // divides a float by the int 0: the interpreter's error.
            if (frame::check_bounds(inReal, trailingStart)) {
                static_cast<void>(frame::Number(0.0) / frame::Integer(0));
            }
            return nullptr;
        }
        // Inputs trailingStart..endIdx are read, outputs 0..outputs-1 written.
        if (!frame::check_bounds(inReal, endIdx) || !frame::check_bounds(outReal, outputs - 1)) {
            return nullptr;
        }
    }
    if (!frame::check_index_outputs(outBegIdx, outNBElement)) {
        return nullptr;
    }

    // The order of every floating-point operation below is part of the result.
    const auto in = inReal.elements<double>();
    const auto out = outReal.elements<double>();
    const double weight = period;
    const double divisor = static_cast<double>(divider);
    double periodSub = 0.0;
    double periodSum = 0.0;
    Py_ssize_t trailingIdx = trailingStart;
    Py_ssize_t inIdx = trailingStart;
    for (double i = 1.0; inIdx < startIdx; i += 1.0) {
        const double tempReal = in[inIdx++];
        periodSub = periodSub + tempReal;
        periodSum = periodSum + tempReal * i;
    }
    double trailingValue = 0.0;
    Py_ssize_t outIdx = 0;
    while (inIdx <= endIdx) {
        // Both reads come before the store, so outReal may be inReal itself.
        const double tempReal = in[inIdx++];
        periodSub = periodSub + tempReal;
        periodSub = periodSub - trailingValue;
        periodSum = periodSum + tempReal * weight;
        trailingValue = in[trailingIdx++];
        out.set(outIdx++, periodSum / divisor);
        periodSum = periodSum - periodSub;
    }
    outNBElement.set<Py_ssize_t>(0, outIdx);
    outBegIdx.set<Py_ssize_t>(0, startIdx);
    return frame::outcome_member(frame::Outcome::Success).release();
}

// --- WMA ---------------------------------------------------------------------------------

// WMA from its index arrays on: out of line, so that the stack their views
// take is not held by the steps before, whose calls of the namespace's
// functions can reach WMA again.
[[gnu::noinline]] PyObject *wma_into(frame::Series &series, PyObject *timeperiod, Py_ssize_t lookback) noexcept {
    // WMA asks NumPy for its index arrays by keyword.
    frame::HeldBuffer begin_view, count_view;
    if (frame::hold_new_index_array(begin_view, frame::IndexArrayCall::Keywords) < 0 ||
        frame::hold_new_index_array(count_view, frame::IndexArrayCall::Keywords) < 0) {
        return nullptr;
    }

    Ref callee = frame::global(kLinrampName);
    Ref first = callee ? Ref::steal(PyLong_FromLong(0)) : Ref();
    Ref last = first ? Ref::steal(PyLong_FromSsize_t(series.span.endIdx)) : Ref();
    Ref inputs = last ? frame::tail(series.real.get(), series.span.startIdx) : Ref();
    Ref begin_memory = inputs ? frame::buffer_object(begin_view.view(), false) : Ref();
    Ref count_memory = begin_memory ? frame::buffer_object(count_view.view(), false) : Ref();
    Ref outputs = count_memory ? frame::tail(series.outReal.get(), lookback) : Ref();
    if (!outputs) {
        return nullptr;
    }
    PyObject *args[] = {first.get(), last.get(), inputs.get(), timeperiod,
                        begin_memory.get(), count_memory.get(), outputs.get()};
    Ref code = Ref::steal(PyObject_Vectorcall(callee.get(), args, 7, nullptr));
    return code ? series.outReal.release() : nullptr;
}

PyObject *WMA(Call &call) noexcept {
    PyObject *timeperiod = call.object(1);
    PyObject *const periods[] = {timeperiod};
    frame::Series series;
    if (!frame::begin_series(call.object(0), periods, series)) {
        return nullptr;
    }
    // startIdx + linramp_Lookback(timeperiod), whatever number a rebound lookback answers.
    const frame::Integer consumed = frame::Integer::adopt(frame::call_global(kLookbackName, timeperiod));
    const Py_ssize_t lookback = (frame::Integer(series.span.startIdx) + consumed).converted();
    return frame::failed(lookback) ? nullptr : wma_into(series, timeperiod, lookback);
}

// --- the module ------------------------------------------------------------------------------

constexpr const char *kLinrampLocals[] = {
    "lookbackTotal", "divider", "outIdx", "trailingIdx", "inIdx",
    "i", "periodSum", "periodSub", "tempReal", "trailingValue",
};
constexpr frame::Default kWmaDefaults[] = {frame::default_int(30)};
constexpr const char *kWmaLocals[] = {
    "outReal", "length", "startIdx", "endIdx", "lookback", "outBegIdx", "outNBElement",
};

const frame::FunctionDef kLookbackDef{
    .name = "linramp_Lookback", .params = frame::params({{"optInTimePeriod", Kind::Int32}}), .body = linramp_lookback,
    .returns = frame::annotation_of(Kind::Int32)};
const frame::FunctionDef kLinrampDef{
    .name = "linramp",
    .params = frame::params({
        {"startIdx", Kind::Int32},          {"endIdx", Kind::Int32},
        {"inReal", Kind::DoubleBuffer},     {"optInTimePeriod", Kind::Int32},
        {"outBegIdx", Kind::IndexBuffer},   {"outNBElement", Kind::IndexBuffer},
        {"outReal", Kind::DoubleBuffer},
    }),
    .body = linramp,
    .returns = frame::annotation_of(Kind::Int32),
    .locals = kLinrampLocals,
};
const frame::FunctionDef kWmaDef{
    .name = "WMA", .params = frame::params({{"real", Kind::Object, "np.ndarray"}, {"timeperiod", Kind::ExactInt}}),
    .body = WMA,
    .doc = "WMA(real[, timeperiod=?])\n\n    Weighted Moving Average (Overlap Studies)\n\n    Inputs:\n"
           "        real: (any ndarray)\n    Parameters:\n        timeperiod: 30\n    Outputs:\n        real\n    ",
    .defaults = kWmaDefaults,
    .returns = "np.ndarray",
    .locals = kWmaLocals,
};

constexpr frame::Statement kStatements[] = {
    frame::import_as("numpy", "np"),
    frame::import_from(1, "argcheck", {"check_array", "check_begidx1", "check_timeperiod"}),
    frame::import_from(2, "outcomes", {"TA_outcomes"}),
    frame::define(kLookbackDef),
    frame::define(kLinrampDef),
    frame::define(kWmaDef),
};

const frame::ModuleDef kModule{.statements = kStatements};

}  // namespace

PyMODINIT_FUNC PyInit_linramp() { return frame::initialize_module(kModule); }
