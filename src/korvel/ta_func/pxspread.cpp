// The absolute price oscillator: the fast moving average of a series minus its
// slow one, on three levels (lookback, index range, whole arrays), with the
// oscillator core that runs the outside moving average twice.
#include <algorithm>
#include <cstdint>

#include "frame.hpp"

namespace {

using frame::BufferView;
using frame::Call;
using frame::ConstDoubleView;
using frame::DoubleView;
using frame::Element;
using frame::HeldBuffer;
using frame::IndexView;
using frame::Integer;
using frame::Name;
using frame::Ref;

const Name kFull{"full"};
const Name kDouble{"double"};
const Name kSmoother{"smoother"};
const Name kZip{"zip"};
const Name kRange{"range"};

// The descriptions of the entries this module calls natively.
extern const frame::FunctionDef kLookbackDef;
extern const frame::FunctionDef kCoreDef;
extern const frame::FunctionDef kRangeDef;

// --- two-name unpacking of a loop item ------------------------------------------------

// `k, j = item` with the interpreter's unpacking rules and messages, then both
// through the index conversion, in that order; 0, or -1 with an exception.
int unpack_indices(PyObject *item, Py_ssize_t (&indices)[2]) noexcept {
    Ref values = Ref::steal(PyObject_GetIter(item));
    if (!values) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(item)->tp_name);
        }
        return -1;
    }
    Ref targets[2];
    for (int got = 0; got < 2; ++got) {
        targets[got] = Ref::steal(PyIter_Next(values.get()));
        if (!targets[got]) {
            if (!PyErr_Occurred()) {
                PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", got);
            }
            return -1;
        }
    }
    Ref extra = Ref::steal(PyIter_Next(values.get()));
    if (extra) {
        PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
        return -1;
    }
    if (PyErr_Occurred()) {
        return -1;
    }
    for (int i = 0; i < 2; ++i) {
        indices[i] = frame::to_ssize(targets[i].get());
        if (indices[i] == -1 && PyErr_Occurred()) {
            return -1;
        }
    }
    return 0;
}

// --- shared steps --------------------------------------------------------------------

// The builtins `zip` and `range` as they were at load; the oscillator loop
// iterates with these, so rebinding the builtins later changes nothing.
frame::Kept held_zip;
frame::Kept held_range;

constexpr frame::OptionRule kFastRule{12, 2, 100000};
constexpr frame::OptionRule kSlowRule{26, 2, 100000};
constexpr frame::OptionRule kKindRule{0, 0, 8};

// The three options in order fast, slow, kind; the first invalid one decides.
int settle_options(std::int32_t &fast, std::int32_t &slow, std::int32_t &kind) noexcept {
    int valid = frame::settle_option(fast, kFastRule);
    if (valid == 1) {
        valid = frame::settle_option(slow, kSlowRule);
    }
    if (valid == 1) {
        valid = frame::settle_option(kind, kKindRule);
    }
    return valid;
}

// `code == TA_outcomes.TA_SUCCESS` (or `!=`), the code boxed on the left; -1 on error.
int compare_with_success(std::int32_t code, int op) noexcept {
    return frame::compare(Integer(code), Integer::adopt(frame::outcome_member(frame::Outcome::Success)), op);
}

// --- pxspread_Lookback ---------------------------------------------------------------

Py_ssize_t pxspread_Lookback(std::int32_t optInFastPeriod, std::int32_t optInSlowPeriod, std::int32_t optInMAType,
                             int) noexcept {
    int unchecked = frame::range_checks_off();
    if (unchecked < 0) {
        return -1;
    }
    // An invalid option answers -1 as an error does, only without the exception.
    if (!unchecked && settle_options(optInFastPeriod, optInSlowPeriod, optInMAType) != 1) {
        return -1;
    }
    // Formed in 32 bits; wraps rather than overflowing for a period of INT32_MIN.
    std::int32_t larger = optInSlowPeriod > optInFastPeriod ? optInSlowPeriod : optInFastPeriod;
    auto span = static_cast<std::int32_t>(static_cast<std::uint32_t>(larger) - 1u);
    // TA_GLOBALS_UNSTABLE_PERIOD(smootherType(kind)), the two names looked up in that order.
    Ref unstable_period = frame::global(frame::kUnstablePeriod);
    Ref kind_type = unstable_period ? frame::global(frame::kSmootherType) : Ref();
    Ref kind = kind_type ? Integer(optInMAType).boxed() : Ref();
    Ref member = kind ? Ref::steal(PyObject_CallOneArg(kind_type.get(), kind.get())) : Ref();
    const Integer unstable =
        member ? Integer::adopt(Ref::steal(PyObject_CallOneArg(unstable_period.get(), member.get())))
               : Integer::failure();
    return (Integer(span) + unstable).converted();
}

// --- TA_INT_APO ------------------------------------------------------------------------

// One run of the outside moving average into `out`, its begin index and count
// into `begin` and `count`, its code in `code`: 1 when that is the success
// code, 0 when it is another, -1 with an exception.
int smooth(Py_ssize_t startIdx, Py_ssize_t endIdx, const BufferView &inReal, std::int32_t period,
           std::int32_t kind, const BufferView &begin, const BufferView &count, const BufferView &out,
           std::int32_t &code) noexcept {
    Ref start = Integer(startIdx).boxed();
    Ref end = start ? Integer(endIdx).boxed() : Ref();
    Ref input = end ? frame::buffer_object(inReal, true) : Ref();
    Ref boxed_period = input ? Integer(period).boxed() : Ref();
    Ref boxed_kind = boxed_period ? Integer(kind).boxed() : Ref();
    Ref begin_object = boxed_kind ? frame::buffer_object(begin, false) : Ref();
    Ref count_object = begin_object ? frame::buffer_object(count, false) : Ref();
    Ref out_object = count_object ? frame::buffer_object(out, false) : Ref();
    // Looked up only now, immediately before the call.
    Ref smoother = out_object ? frame::global(kSmoother) : Ref();
    if (!smoother) {
        return -1;
    }
    PyObject *args[] = {start.get(),      end.get(),          input.get(),        boxed_period.get(),
                        boxed_kind.get(), begin_object.get(), count_object.get(), out_object.get()};
    Ref result = Ref::steal(PyObject_Vectorcall(smoother.get(), args, 8, nullptr));
    code = result ? frame::to_int32(result.get()) : -1;
    if (code == -1 && PyErr_Occurred()) {
        return -1;
    }
    return compare_with_success(code, Py_EQ);
}

// One output of the oscillator from the slow value outReal[k] and the fast
// value tempBuffer[j]; 0, or -1 with an exception.
int oscillate(frame::Packed<double> outReal, frame::Packed<double> tempBuffer, Py_ssize_t k, Py_ssize_t j,
              bool percentage) noexcept {
    if (!percentage) {
        outReal.set(k, tempBuffer[j] - outReal[k]);
        return 0;
    }
    const double slow = outReal[k];
    Ref boxed = frame::Number(slow).boxed();
    Ref zero_answer = boxed ? frame::call_global(frame::kIsZero, boxed.get()) : Ref();
    const int zero = zero_answer ? frame::truth(zero_answer.get()) : -1;
    if (zero < 0) {
        return -1;
    }
    if (zero) {
        outReal.set(k, 0.0);
        return 0;
    }
    if (slow == 0.0) {
        PyErr_SetString(PyExc_ZeroDivisionError, "float division");
        return -1;
    }
    outReal.set(k, (tempBuffer[j] - slow) / slow * 100.0);
    return 0;
}

// The pairs of zip(range(n), range(begOffset, begOffset + n)), made with the
// builtins held at load when those are not the interpreter's own; every access
// is bounds-tested, since such pairs may lie anywhere.
int oscillate_by_interpreter(const BufferView &outReal, const BufferView &tempBuffer, Py_ssize_t n,
                             std::int32_t begOffset, bool percentage) noexcept {
    Ref count = Integer(n).boxed();
    Ref offset = count ? Integer(begOffset).boxed() : Ref();
    Ref stop = offset ? (Integer(begOffset) + Integer(n)).boxed() : Ref();
    Ref ks = stop ? Ref::steal(PyObject_CallOneArg(held_range.get(), count.get())) : Ref();
    PyObject *bounds[] = {offset.get(), stop.get()};
    Ref js = ks ? Ref::steal(PyObject_Vectorcall(held_range.get(), bounds, 2, nullptr)) : Ref();
    PyObject *ranges[] = {ks.get(), js.get()};
    Ref pairs = js ? Ref::steal(PyObject_Vectorcall(held_zip.get(), ranges, 2, nullptr)) : Ref();
    Ref iterator = pairs ? Ref::steal(PyObject_GetIter(pairs.get())) : Ref();
    if (!iterator) {
        return -1;
    }
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
        Py_ssize_t indices[2];
        if (unpack_indices(item.get(), indices) < 0 || !frame::check_bounds(outReal, indices[0]) ||
            !frame::check_bounds(tempBuffer, indices[1]) ||
            oscillate(outReal.elements<double>(), tempBuffer.elements<double>(), indices[0], indices[1],
                      percentage) < 0) {
            return -1;
        }
    }
    return PyErr_Occurred() ? -1 : 0;
}

// outReal[k] from the slow value there and the fast value tempBuffer[k + begOffset],
// for k = 0 .. n - 1 in order.
int oscillate_all(const BufferView &outReal, const BufferView &tempBuffer, Py_ssize_t n, std::int32_t begOffset,
                  bool percentage) noexcept {
    // The loop runs natively while both held builtins are the interpreter's own types.
    if (held_zip.get() != reinterpret_cast<PyObject *>(&PyZip_Type) ||
        held_range.get() != reinterpret_cast<PyObject *>(&PyRange_Type)) {
        return oscillate_by_interpreter(outReal, tempBuffer, n, begOffset, percentage);
    }
    // Every pair is known before the first pass: test the extents once, so a
    // run that would leave a buffer is refused before anything is written.
    if (!frame::check_run(outReal, 0, n) || !frame::check_run(tempBuffer, begOffset, n)) {
        return -1;
    }
    const auto out = outReal.elements<double>();
    const auto fast = tempBuffer.elements<double>(n > 0 ? begOffset : 0);
    if (!percentage) {
        for (Py_ssize_t k = 0; k < n; ++k) {
            out.set(k, fast[k] - out[k]);
        }
        return 0;
    }
    for (Py_ssize_t k = 0; k < n; ++k) {
        if (oscillate(out, fast, k, k, true) < 0) {
            return -1;
        }
    }
    return 0;
}

// TA_INT_APO over views its caller holds, taken by reference, so that
// pxspread's call copies none of its views again; the entry point forwards here.
int oscillator_over(Py_ssize_t startIdx, Py_ssize_t endIdx, const BufferView &inReal, std::int32_t optInFastPeriod,
                    std::int32_t optInSlowPeriod, std::int32_t optInMAType, std::int32_t doPercentageOutput,
                    const BufferView &outBegIdx, const BufferView &outNBElement, const BufferView &outReal,
                    const BufferView &tempBuffer) noexcept {
    // The caller's index buffers are written on every path that returns a
    // code; refuse ones without an element before anything runs.
    if (!frame::check_index_outputs(outBegIdx, outNBElement)) {
        return -1;
    }
    // The scratch index buffers of the two runs, each np.zeros(1, dtype=np.intp), made in this order.
    HeldBuffer indices[4];
    for (HeldBuffer &held : indices) {
        if (frame::hold_new_index_array(held) < 0) {
            return -1;
        }
    }
    const BufferView &slow_begin = indices[0].view();
    const BufferView &slow_count = indices[1].view();
    const BufferView &fast_begin = indices[2].view();
    const BufferView &fast_count = indices[3].view();
    // The shorter period drives the fast run, whichever parameter holds it.
    const std::int32_t fast_period = std::min(optInFastPeriod, optInSlowPeriod);
    const std::int32_t slow_period = std::max(optInFastPeriod, optInSlowPeriod);
    std::int32_t code = 0;
    int succeeded =
        smooth(startIdx, endIdx, inReal, fast_period, optInMAType, fast_begin, fast_count, tempBuffer, code);
    // The slow run only after a fast one that succeeded; its code replaces the fast one's.
    if (succeeded == 1) {
        succeeded = smooth(startIdx, endIdx, inReal, slow_period, optInMAType, slow_begin, slow_count, outReal, code);
    }
    if (succeeded < 0) {
        return -1;
    }
    if (succeeded) {
        if (!frame::check_bounds(slow_begin, 0) || !frame::check_bounds(fast_begin, 0) ||
            !frame::check_bounds(slow_count, 0)) {
            return -1;
        }
        // The distance of the two runs, in 32 bits on the low halves of the begin indices.
        auto begOffset = static_cast<std::int32_t>(static_cast<std::uint32_t>(slow_begin.at<Py_ssize_t>(0)) -
                                                   static_cast<std::uint32_t>(fast_begin.at<Py_ssize_t>(0)));
        Py_ssize_t n = slow_count.at<Py_ssize_t>(0);
        if (oscillate_all(outReal, tempBuffer, n, begOffset, doPercentageOutput != 0) < 0) {
            return -1;
        }
        outBegIdx.set<Py_ssize_t>(0, slow_begin.at<Py_ssize_t>(0));
        outNBElement.set<Py_ssize_t>(0, slow_count.at<Py_ssize_t>(0));
    }
    int failed = compare_with_success(code, Py_NE);
    if (failed < 0) {
        return -1;
    }
    if (failed) {
        outBegIdx.set<Py_ssize_t>(0, 0);
        outNBElement.set<Py_ssize_t>(0, 0);
    }
    return code;
}

int TA_INT_APO(Py_ssize_t startIdx, Py_ssize_t endIdx, ConstDoubleView inReal, std::int32_t optInFastPeriod,
               std::int32_t optInSlowPeriod, std::int32_t optInMAType, std::int32_t doPercentageOutput,
               IndexView outBegIdx, IndexView outNBElement, DoubleView outReal, DoubleView tempBuffer,
               int) noexcept {
    return oscillator_over(startIdx, endIdx, inReal, optInFastPeriod, optInSlowPeriod, optInMAType,
                           doPercentageOutput, outBegIdx, outNBElement, outReal, tempBuffer);
}

// --- pxspread ----------------------------------------------------------------------------

// pxspread over views its caller holds, taken by reference, so that APO's
// call copies none of its views again; the entry point forwards here.
int pxspread_over(Py_ssize_t startIdx, Py_ssize_t endIdx, const BufferView &inReal, std::int32_t optInFastPeriod,
                  std::int32_t optInSlowPeriod, std::int32_t optInMAType, const BufferView &outBegIdx,
                  const BufferView &outNBElement, const BufferView &outReal) noexcept {
    int unchecked = frame::range_checks_off();
    if (unchecked < 0) {
        return -1;
    }
    if (!unchecked) {
        if (auto refusal = frame::index_refusal(startIdx, endIdx)) {
            return frame::outcome(*refusal);
        }
        int valid = settle_options(optInFastPeriod, optInSlowPeriod, optInMAType);
        if (valid < 0) {
            return -1;
        }
        if (valid == 0 || inReal.missing() || outReal.missing()) {
            return frame::outcome(frame::Outcome::BadParam);
        }
    }
    Ref full = frame::global_attr(frame::kNp, kFull);
    // Pointer-sized and wrapping: only unchecked indices can leave the range,
    // and NumPy then refuses the size.
    auto size = static_cast<Py_ssize_t>(static_cast<size_t>(endIdx) - static_cast<size_t>(startIdx) + 1u);
    Ref boxed_size = full ? Integer(size).boxed() : Ref();
    Ref nan = boxed_size ? frame::global_attr(frame::kNp, frame::kNan) : Ref();
    Ref dtype = nan ? frame::global_attr(frame::kNp, kDouble) : Ref();
    PyObject *args[] = {boxed_size.get(), nan.get(), dtype.get()};
    Ref scratch = dtype ? Ref::steal(PyObject_Vectorcall(full.get(), args, 2, frame::kDtypeKeyword.get())) : Ref();
    HeldBuffer tempBuffer;
    if (!scratch || tempBuffer.acquire(scratch.get(), Element::Double) < 0) {
        return -1;
    }
    return frame::traced(kCoreDef, oscillator_over(startIdx, endIdx, inReal, optInFastPeriod, optInSlowPeriod,
                                                   optInMAType, 0, outBegIdx, outNBElement, outReal,
                                                   tempBuffer.view()));
}

int pxspread(Py_ssize_t startIdx, Py_ssize_t endIdx, ConstDoubleView inReal, std::int32_t optInFastPeriod,
             std::int32_t optInSlowPeriod, std::int32_t optInMAType, IndexView outBegIdx, IndexView outNBElement,
             DoubleView outReal, int) noexcept {
    return pxspread_over(startIdx, endIdx, inReal, optInFastPeriod, optInSlowPeriod, optInMAType, outBegIdx,
                         outNBElement, outReal);
}

// --- APO ---------------------------------------------------------------------------------

// APO from its views on: out of line, so that the stack they take is not
// held by the steps before, whose calls of the namespace's functions can
// reach APO again.
[[gnu::noinline]] PyObject *apo_into(frame::Series &series, const std::int32_t (&options)[3], Py_ssize_t lookback,
                                     PyObject *outBegIdx, PyObject *outNBElement) noexcept {
    const Py_ssize_t startIdx = series.span.startIdx;
    // Added as the interpreter adds: a sum past the pointer-sized range is a
    // big int, which the slice rules then clamp.
    Ref output_start = (Integer(startIdx) + Integer(lookback)).boxed();
    HeldBuffer input_view;
    HeldBuffer begin_view;
    HeldBuffer count_view;
    HeldBuffer output_view;
    if (!output_start || frame::acquire_tail(input_view, series.real.get(), startIdx, Element::ConstDouble) < 0 ||
        begin_view.acquire(outBegIdx, Element::Index) < 0 || count_view.acquire(outNBElement, Element::Index) < 0 ||
        frame::acquire_tail(output_view, series.outReal.get(), output_start.get(), Element::Double) < 0) {
        return nullptr;
    }
    const int code = frame::traced(kRangeDef, pxspread_over(0, series.span.endIdx, input_view.view(), options[0],
                                                            options[1], options[2], begin_view.view(),
                                                            count_view.view(), output_view.view()));
    return frame::failed(code) ? nullptr : series.outReal.release();
}

PyObject *APO(Call &call) noexcept {
    PyObject *fastperiod = call.object(1);
    PyObject *slowperiod = call.object(2);
    PyObject *matype = call.object(3);
    PyObject *const periods[] = {fastperiod, slowperiod};
    // Measured before the result is made: the lookback comes in between.
    frame::Series series;
    if (!frame::check_series(call.object(0), periods, series) || !frame::measure(series.real.get(), series.span)) {
        return nullptr;
    }
    std::int32_t options[3];
    PyObject *const option_objects[] = {fastperiod, slowperiod, matype};
    for (int i = 0; i < 3; ++i) {
        options[i] = frame::to_int32(option_objects[i]);
        if (options[i] == -1 && PyErr_Occurred()) {
            return nullptr;
        }
    }
    const Py_ssize_t lookback = frame::traced(kLookbackDef, pxspread_Lookback(options[0], options[1], options[2], 0));
    if (frame::failed(lookback)) {
        return nullptr;
    }
    series.outReal = frame::nan_like(series.real.get());
    Ref outBegIdx = series.outReal ? frame::new_index_array() : Ref();
    Ref outNBElement = outBegIdx ? frame::new_index_array() : Ref();
    if (!outNBElement) {
        return nullptr;
    }
    return apo_into(series, options, lookback, outBegIdx.get(), outNBElement.get());
}

// --- the module ----------------------------------------------------------------------------

constexpr frame::Default kApoDefaults[] = {
    frame::default_int(12), frame::default_int(26), frame::default_int(0), frame::default_bool(false)};
constexpr const char *kApoLocals[] = {"length",  "startIdx",  "endIdx",       "lookback",
                                      "outReal", "outBegIdx", "outNBElement", "retCode"};

constexpr const char *kLookbackDoc =
    "\n"
    "    pxspread_Lookback - Absolute Price Oscillator Lookback\n"
    "    \n"
    "    Input:\n"
    "        optInFastPeriod: (int) Number of period for the fast MA (From 2 to 100000)\n"
    "        optInSlowPeriod: (int) Number of period for the slow MA (From 2 to 100000)\n"
    "        optInMAType: (int) Type of Moving Average\n"
    "    \n"
    "    Output:\n"
    "        (int) Number of lookback periods\n"
    "    ";

constexpr const char *kRangeDoc =
    "pxspread - Absolute Price Oscillator\n"
    "    \n"
    "    Input  = double\n"
    "    Output = double\n"
    "    \n"
    "    Optional Parameters\n"
    "    -------------------\n"
    "    optInFastPeriod:(From 2 to 100000)\n"
    "       Number of period for the fast MA\n"
    "    optInSlowPeriod:(From 2 to 100000)\n"
    "       Number of period for the slow MA\n"
    "    optInMAType:\n"
    "       Type of Moving Average\n"
    "    doPercentageOutput:\n"
    "       If non-zero, compute percentage oscillator (PO)\n"
    "    ";

constexpr const char *kApoDoc =
    "APO(real[, fastperiod=12, slowperiod=26, matype=0, percentage=False])\n"
    "    \n"
    "    Absolute Price Oscillator (Overlap Studies)\n"
    "    \n"
    "    The APO is calculated by subtracting a slow moving average from a fast moving average.\n"
    "    If percentage is True, it calculates the Percentage Oscillator (PO) instead.\n"
    "    \n"
    "    Inputs:\n"
    "        real: (any ndarray) Input series\n"
    "    Parameters:\n"
    "        fastperiod: 12 Number of periods for the fast MA\n"
    "        slowperiod: 26 Number of periods for the slow MA\n"
    "        matype: 0 Type of moving average (0=SMA, 1=EMA, etc.)\n"
    "        percentage: False If True, compute PO instead of APO\n"
    "    Outputs:\n"
    "        real\n"
    "    ";

const frame::FunctionDef kLookbackDef{
    .name = "pxspread_Lookback",
    .params = frame::native_params<pxspread_Lookback>({"optInFastPeriod", "optInSlowPeriod", "optInMAType"}),
    .doc = kLookbackDoc,
};
const frame::FunctionDef kCoreDef{
    .name = "TA_INT_APO",
    .params = frame::native_params<TA_INT_APO>({"startIdx", "endIdx", "inReal", "optInFastPeriod", "optInSlowPeriod",
                                                "optInMAType", "doPercentageOutput", "outBegIdx", "outNBElement",
                                                "outReal", "tempBuffer"}),
    .doc = "Internal APO implementation without parameter checks",
};
const frame::FunctionDef kRangeDef{
    .name = "pxspread",
    .params = frame::native_params<pxspread>({"startIdx", "endIdx", "inReal", "optInFastPeriod", "optInSlowPeriod",
                                              "optInMAType", "outBegIdx", "outNBElement", "outReal"}),
    .doc = kRangeDoc,
};
const frame::FunctionDef kApoDef{
    .name = "APO",
    .params = frame::params({
        {"real", frame::Kind::Object, "np.ndarray"}, {"fastperiod", frame::Kind::ExactInt},
        {"slowperiod", frame::Kind::ExactInt}, {"matype", frame::Kind::ExactInt},
        {"percentage", frame::Kind::Object, "bool"},
    }),
    .body = APO,
    .doc = kApoDoc,
    .defaults = kApoDefaults,
    .returns = "np.ndarray",
    .locals = kApoLocals,
};

const frame::NativeExport kExports[] = {
    frame::native_export<pxspread_Lookback, kLookbackDef>(),
    frame::native_export<TA_INT_APO, kCoreDef>(),
    frame::native_export<pxspread, kRangeDef>(),
};

constexpr frame::Statement kStatements[] = {
    frame::import_as("numpy", "np"),
    frame::import_from(1, "argcheck", {"check_array", "check_timeperiod", "check_begidx1"}),
    frame::import_from(2, "outcomes", {"TA_outcomes"}),
    frame::import_from(1, "corevals",
                       {"TA_GLOBALS_UNSTABLE_PERIOD", "TA_FuncUnstId", "TA_IS_ZERO", "TA_INTEGER_DEFAULT",
                        "smootherType"}),
    frame::import_from(2, "settings", {"TA_FUNC_NO_RANGE_CHECK"}),
    frame::import_from(1, "smoother", {"smoother", "MA"}),
    frame::define(kLookbackDef),
    frame::define(kCoreDef),
    frame::define(kRangeDef),
    frame::define(kApoDef),
};

constexpr frame::Noted kNoted[] = {frame::noted(kZip, held_zip), frame::noted(kRange, held_range)};

const frame::ModuleDef kModule{.exports = kExports, .statements = kStatements, .noted = kNoted};

}  // namespace

PyMODINIT_FUNC PyInit_pxspread() { return frame::initialize_module(kModule); }
