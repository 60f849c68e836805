// The vector hyperbolic tangent: its lookback, the index-range function that
// takes the maths library's tanh of every input in a range, and the
// array-level TANH.
#include <cmath>
#include <cstddef>

#include "frame.hpp"

namespace {

using frame::BufferView;
using frame::Call;
using frame::Element;
using frame::HeldBuffer;
using frame::Kind;
using frame::Param;
using frame::Ref;


// --- hypwave_Lookback ----------------------------------------------------------

// Each output depends on the input at its own position only.
Py_ssize_t hypwave_Lookback(int) noexcept { return 0; }

// --- hypwave -------------------------------------------------------------------

// True when the buffers hold what the range needs: inputs up to endIdx,
// `count` outputs and element 0 of both index buffers. Otherwise the bounds
// error is set.
bool buffers_fit(Py_ssize_t endIdx, Py_ssize_t count, const BufferView &inReal, const BufferView &outBegIdx,
                 const BufferView &outNBElement, const BufferView &outReal) noexcept {
    if (endIdx < inReal.extent() && count <= outReal.extent() && outBegIdx.extent() >= 1 &&
        outNBElement.extent() >= 1) [[likely]] {
        return true;
    }
    frame::raise_out_of_bounds();
    return false;
}

int hypwave(Py_ssize_t startIdx, Py_ssize_t endIdx, BufferView inReal, BufferView outBegIdx,
            BufferView outNBElement, BufferView outReal, int) noexcept {
    if (startIdx < 0) {
        return frame::answer(frame::Outcome::StartIndexOutOfRange, "hypwave");
    }
    if (endIdx < 0 || endIdx < startIdx) {
        return frame::answer(frame::Outcome::EndIndexOutOfRange, "hypwave");
    }
    const Py_ssize_t count = endIdx - startIdx + 1;  // no overflow: 0 <= startIdx <= endIdx
    if (!buffers_fit(endIdx, count, inReal, outBegIdx, outNBElement, outReal)) {
        return frame::fail("hypwave");
    }
    // Upward, each input read before the output of its step is written: an
    // output that begins at or before inReal[startIdx] (the input buffer
    // itself included) sees only inputs not yet overwritten.
    const double *in = inReal.doubles() + startIdx;
    double *out = outReal.doubles();
    for (Py_ssize_t k = 0; k < count; ++k) {
        out[k] = std::tanh(in[k]);
    }
    outBegIdx.indices()[0] = startIdx;
    outNBElement.indices()[0] = count;  // second: it wins when both are one buffer
    return frame::answer(frame::Outcome::Success, "hypwave");
}

// --- TANH ----------------------------------------------------------------------

PyObject *tanh_array(Call &call) noexcept {
    Ref real = frame::validated(call.object(0));
    if (!real) {
        return nullptr;
    }
    Ref outReal = frame::nan_like(real.get());
    if (!outReal) {
        return nullptr;
    }
    frame::Span span;
    if (!frame::measure(real.get(), span)) {
        return nullptr;
    }
    const Py_ssize_t startIdx = span.startIdx;
    const Py_ssize_t endIdx = span.endIdx;
    const Py_ssize_t lookback = startIdx + hypwave_Lookback(0);

    HeldBuffer outBegIdx;
    HeldBuffer outNBElement;
    HeldBuffer inputs;
    HeldBuffer outputs;
    if (frame::hold_new_index_array(outBegIdx) < 0 || frame::hold_new_index_array(outNBElement) < 0 ||
        frame::acquire_tail(inputs, real.get(), startIdx, Element::Double) < 0 ||
        frame::acquire_tail(outputs, outReal.get(), lookback, Element::Double) < 0) {
        return nullptr;
    }
    // Any code is accepted; only a failure propagates. A negative begin index
    // leaves the slices shorter than endIdx needs, and hypwave's length test
    // raises the bounds error; one at or past the end makes endIdx negative,
    // and its code is dropped like any other.
    const int code = hypwave(0, endIdx, inputs.view(), outBegIdx.view(), outNBElement.view(), outputs.view(), 0);
    if (code == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    return outReal.release();
}

// --- the module ----------------------------------------------------------------

constexpr Param kHypwaveParams[] = {
    {"startIdx", Kind::SSize},
    {"endIdx", Kind::SSize},
    {"inReal", Kind::DoubleBuffer},
    {"outBegIdx", Kind::IndexBuffer},
    {"outNBElement", Kind::IndexBuffer},
    {"outReal", Kind::DoubleBuffer},
};
constexpr Param kTanhParams[] = {{"real", Kind::Object, "np.ndarray"}};
constexpr const char *kTanhLocals[] = {
    "outReal", "length", "startIdx", "endIdx", "lookback", "outBegIdx", "outNBElement",
};

const frame::FunctionDef kLookbackDef{
    .name = "hypwave_Lookback",
    .params = {},
    .body = frame::native_body<hypwave_Lookback>,
};
const frame::FunctionDef kHypwaveDef{
    .name = "hypwave",
    .params = kHypwaveParams,
    .body = frame::native_body<hypwave>,
};
const frame::FunctionDef kTanhDef{
    .name = "TANH",
    .params = kTanhParams,
    .body = tanh_array,
    .doc = "TANH(real)\n\n    Vector Hyperbolic Tangent (Math Transform)\n\n    Inputs:\n        real: (any ndarray)\n"
           "    Outputs:\n        real\n    ",
    .locals = kTanhLocals,
};

const frame::NativeExport kExports[] = {
    frame::native_export<hypwave_Lookback>("hypwave_Lookback"),
    frame::native_export<hypwave>("hypwave"),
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
    .name = "hypwave",
    .qualified_name = "korvel.ta_func.hypwave",
    .source_path = "korvel/ta_func/hypwave.cpp",
    .exports = kExports,
    .statements = kStatements,
    .cfunction_name = "tanh",
    .cfunction = ::tanh,
};

}  // namespace

PyMODINIT_FUNC PyInit_hypwave() { return frame::initialize(kModule); }
