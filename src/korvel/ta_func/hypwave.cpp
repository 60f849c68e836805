// The vector hyperbolic tangent: its lookback, the index-range function that
// takes the maths library's tanh of every input in a range, and the
// array-level TANH.
#include <cmath>

#include "frame.hpp"

namespace {

using frame::Call;
using frame::ConstDoubleView;
using frame::DoubleView;
using frame::Element;
using frame::IndexView;

// The description of hypwave, which TANH calls natively.
extern const frame::FunctionDef kHypwaveDef;

// --- hypwave_Lookback ----------------------------------------------------------

// Each output depends on the input at its own position only.
Py_ssize_t hypwave_Lookback(int) noexcept { return 0; }

// --- hypwave -------------------------------------------------------------------

int hypwave(Py_ssize_t startIdx, Py_ssize_t endIdx, ConstDoubleView inReal, IndexView outBegIdx,
            IndexView outNBElement, DoubleView outReal, int) noexcept {
    if (auto refusal = frame::index_refusal(startIdx, endIdx)) {
        return frame::outcome(*refusal);
    }
    // The input must reach endIdx. Tested before the count is formed: with
    // 0 <= startIdx <= endIdx < the input's extent it cannot overflow.
    if (!frame::check_bounds(inReal, endIdx)) {
        return -1;
    }
    const Py_ssize_t count = endIdx - startIdx + 1;
    if (!frame::check_run(outReal, 0, count) || !frame::check_index_outputs(outBegIdx, outNBElement)) {
        return -1;
    }
    // Upward, each input read before the output of its step is written: an
    // output that begins at or before inReal[startIdx] (the input buffer
    // itself included) sees only inputs not yet overwritten.
    const auto in = inReal.elements<double>(startIdx);
    const auto out = outReal.elements<double>();
    for (Py_ssize_t k = 0; k < count; ++k) {
        out.set(k, std::tanh(in[k]));
    }
    outBegIdx.set<Py_ssize_t>(0, startIdx);
    outNBElement.set<Py_ssize_t>(0, count);  // second: it wins when both are one buffer
    return frame::outcome(frame::Outcome::Success);
}

// --- TANH ----------------------------------------------------------------------

// TANH from its index arrays on: out of line, so that the stack its views
// take is not held by the steps before, whose calls of the namespace's
// functions can reach TANH again.
[[gnu::noinline]] PyObject *tanh_into(frame::Series &series) noexcept {
    const Py_ssize_t lookback = series.span.startIdx + hypwave_Lookback(0);

    // Each index array is held as its view, which keeps it alive.
    frame::HeldBuffer begin_view;
    frame::HeldBuffer count_view;
    frame::HeldBuffer input_view;
    frame::HeldBuffer output_view;
    if (frame::hold_new_index_array(begin_view) < 0 || frame::hold_new_index_array(count_view) < 0 ||
        frame::acquire_tail(input_view, series.real.get(), series.span.startIdx, Element::Double) < 0 ||
        frame::acquire_tail(output_view, series.outReal.get(), lookback, Element::Double) < 0) {
        return nullptr;
    }
    // Any code is accepted; only a failure propagates. A negative begin index
    // leaves the slices shorter than endIdx needs, and hypwave's length test
    // raises the bounds error; one at or past the end makes endIdx negative,
    // and its code is dropped like any other.
    const int code = frame::traced(kHypwaveDef, hypwave(0, series.span.endIdx, ConstDoubleView(input_view.view()),
                                                        IndexView(begin_view.view()), IndexView(count_view.view()),
                                                        DoubleView(output_view.view()), 0));
    if (frame::failed(code)) {
        return nullptr;
    }
    return series.outReal.release();
}

PyObject *TANH(Call &call) noexcept {
    frame::Series series;
    if (!frame::begin_series(call.object(0), {}, series)) {
        return nullptr;
    }
    return tanh_into(series);
}

// --- the module ----------------------------------------------------------------

constexpr const char *kTanhLocals[] = {
    "outReal", "length", "startIdx", "endIdx", "lookback", "outBegIdx", "outNBElement",
};

const frame::FunctionDef kLookbackDef{.name = "hypwave_Lookback", .params = frame::native_params<hypwave_Lookback>()};
const frame::FunctionDef kHypwaveDef{
    .name = "hypwave",
    .params = frame::native_params<hypwave>({"startIdx", "endIdx", "inReal", "outBegIdx", "outNBElement", "outReal"}),
};
const frame::FunctionDef kTanhDef{
    .name = "TANH", .params = frame::params({{"real", frame::Kind::Object, "np.ndarray"}}), .body = TANH,
    .doc = "TANH(real)\n\n    Vector Hyperbolic Tangent (Math Transform)\n\n    Inputs:\n        real: (any ndarray)\n"
           "    Outputs:\n        real\n    ",
    .locals = kTanhLocals,
};

const frame::NativeExport kExports[] = {
    frame::native_export<hypwave_Lookback, kLookbackDef>(),
    frame::native_export<hypwave, kHypwaveDef>(),
};

constexpr frame::Statement kStatements[] = {
    frame::import_as("numpy", "np"),
    frame::import_from(1, "argcheck", {"check_array", "check_begidx1"}),
    frame::import_from(2, "outcomes", {"TA_outcomes"}),
    frame::define(kLookbackDef),
    frame::define(kHypwaveDef),
    frame::define(kTanhDef),
};

const frame::ModuleDef kModule{
    .exports = kExports,
    .statements = kStatements,
    .cfunction_name = "tanh",
    .cfunction = ::tanh,
};

}  // namespace

PyMODINIT_FUNC PyInit_hypwave() { return frame::initialize_module(kModule); }
