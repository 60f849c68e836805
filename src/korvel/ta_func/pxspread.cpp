// The absolute price oscillator: the fast moving average of a series minus its
// slow one, on three levels (lookback, index range, whole arrays), with the
// oscillator core that runs the outside moving average twice.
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

// `a, b = item` with the interpreter's unpacking rules and messages; new references.
int unpack_pair(PyObject *item, Ref &first, Ref &second) noexcept {
    if (PyTuple_CheckExact(item) && PyTuple_GET_SIZE(item) == 2) [[likely]] {
        first = Ref::borrow(PyTuple_GET_ITEM(item, 0));
        second = Ref::borrow(PyTuple_GET_ITEM(item, 1));
        return 0;
    }
    Ref values = Ref::steal(PyObject_GetIter(item));
    if (!values) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(item)->tp_name);
        }
        return -1;
    }
    Ref *targets[] = {&first, &second};
    for (int got = 0; got < 2; ++got) {
        *targets[got] = Ref::steal(PyIter_Next(values.get()));
        if (!*targets[got]) {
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
    return PyErr_Occurred() ? -1 : 0;
}

// --- shared steps --------------------------------------------------------------------

// The builtins `zip` and `range` as they were at load; the oscillator loop
// iterates with these, so rebinding the builtins later changes nothing.
frame::Kept held_zip;
frame::Kept held_range;

// Both are the interpreter's own types: the loop then runs natively.
bool native_pairs() noexcept {
    return held_zip.get() == reinterpret_cast<PyObject *>(&PyZip_Type) &&
           held_range.get() == reinterpret_cast<PyObject *>(&PyRange_Type);
}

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
    if (!unchecked) {
        int valid = settle_options(optInFastPeriod, optInSlowPeriod, optInMAType);
        if (valid < 0) {
            return -1;
        }
        if (valid == 0) {
            return -1;
        }
    }
    // Formed in 32 bits; wraps rather than overflowing for a period of INT32_MIN.
    std::int32_t larger = optInSlowPeriod > optInFastPeriod ? optInSlowPeriod : optInFastPeriod;
    auto span = static_cast<std::int32_t>(static_cast<std::uint32_t>(larger) - 1u);
    Ref unstable_period = frame::global(frame::kUnstablePeriod);
    if (!unstable_period) {
        return -1;
    }
    Ref kind_type = frame::global(frame::kSmootherType);
    if (!kind_type) {
        return -1;
    }
    Ref kind = Ref::steal(PyLong_FromLong(optInMAType));
    if (!kind) {
        return -1;
    }
    Ref member = Ref::steal(PyObject_CallOneArg(kind_type.get(), kind.get()));
    if (!member) {
        return -1;
    }
    const Integer unstable = Integer::adopt(Ref::steal(PyObject_CallOneArg(unstable_period.get(), member.get())));
    const Py_ssize_t lookback = (Integer(span) + unstable).converted();
    if (lookback == -1 && PyErr_Occurred()) {
        return -1;
    }
    return lookback;
}

// --- TA_INT_APO ------------------------------------------------------------------------

// One run of the outside moving average into `out`, its begin index and count
// into `begin` and `count`: 0 with the code it answered in `code`, or -1 with
// an exception.
int smooth(Py_ssize_t startIdx, Py_ssize_t endIdx, const BufferView &inReal, std::int32_t period,
           std::int32_t kind, const BufferView &begin, const BufferView &count, const BufferView &out,
           std::int32_t &code) noexcept {
    Ref start = Ref::steal(PyLong_FromSsize_t(startIdx));
    if (!start) {
        return -1;
    }
    Ref end = Ref::steal(PyLong_FromSsize_t(endIdx));
    if (!end) {
        return -1;
    }
    Ref input = frame::buffer_object(inReal, true);
    if (!input) {
        return -1;
    }
    Ref boxed_period = Ref::steal(PyLong_FromLong(period));
    if (!boxed_period) {
        return -1;
    }
    Ref boxed_kind = Ref::steal(PyLong_FromLong(kind));
    if (!boxed_kind) {
        return -1;
    }
    Ref begin_object = frame::buffer_object(begin, false);
    if (!begin_object) {
        return -1;
    }
    Ref count_object = frame::buffer_object(count, false);
    if (!count_object) {
        return -1;
    }
    Ref out_object = frame::buffer_object(out, false);
    if (!out_object) {
        return -1;
    }
    // Looked up only now, immediately before the call.
    Ref smoother = frame::global(kSmoother);
    if (!smoother) {
        return -1;
    }
    PyObject *args[] = {start.get(),      end.get(),          input.get(),        boxed_period.get(),
                        boxed_kind.get(), begin_object.get(), count_object.get(), out_object.get()};
    Ref result = Ref::steal(PyObject_Vectorcall(smoother.get(), args, 8, nullptr));
    if (!result) {
        return -1;
    }
    code = frame::to_int32(result.get());
    return code == -1 && PyErr_Occurred() ? -1 : 0;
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
    Ref is_zero = frame::global(frame::kIsZero);
    if (!is_zero) {
        return -1;
    }
    Ref boxed = Ref::steal(PyFloat_FromDouble(slow));
    if (!boxed) {
        return -1;
    }
    Ref zero_answer = Ref::steal(PyObject_CallOneArg(is_zero.get(), boxed.get()));
    if (!zero_answer) {
        return -1;
    }
    int zero = PyObject_IsTrue(zero_answer.get());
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
    double spread = tempBuffer[j] - slow;
    spread = spread / slow;
    outReal.set(k, spread * 100.0);
    return 0;
}

// The pairs of zip(range(n), range(begOffset, begOffset + n)), made with the
// builtins held at load when those are not the interpreter's own; every access
// is bounds-tested, since such pairs may lie anywhere.
int oscillate_by_interpreter(const BufferView &outReal, const BufferView &tempBuffer, Py_ssize_t n,
                             std::int32_t begOffset, bool percentage) noexcept {
    Ref count = Ref::steal(PyLong_FromSsize_t(n));
    if (!count) {
        return -1;
    }
    Ref offset = Ref::steal(PyLong_FromLong(begOffset));
    if (!offset) {
        return -1;
    }
    Ref stop = Ref::steal(PyNumber_Add(offset.get(), count.get()));
    if (!stop) {
        return -1;
    }
    Ref ks = Ref::steal(PyObject_CallOneArg(held_range.get(), count.get()));
    if (!ks) {
        return -1;
    }
    PyObject *bounds[] = {offset.get(), stop.get()};
    Ref js = Ref::steal(PyObject_Vectorcall(held_range.get(), bounds, 2, nullptr));
    if (!js) {
        return -1;
    }
    PyObject *ranges[] = {ks.get(), js.get()};
    Ref pairs = Ref::steal(PyObject_Vectorcall(held_zip.get(), ranges, 2, nullptr));
    if (!pairs) {
        return -1;
    }
    Ref iterator = Ref::steal(PyObject_GetIter(pairs.get()));
    if (!iterator) {
        return -1;
    }
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
        Ref k_object;
        Ref j_object;
        if (unpack_pair(item.get(), k_object, j_object) < 0) {
            return -1;
        }
        Py_ssize_t k = frame::to_ssize(k_object.get());
        if (k == -1 && PyErr_Occurred()) {
            return -1;
        }
        Py_ssize_t j = frame::to_ssize(j_object.get());
        if (j == -1 && PyErr_Occurred()) {
            return -1;
        }
        if (!frame::check_bounds(outReal, k) || !frame::check_bounds(tempBuffer, j) ||
            oscillate(outReal.elements<double>(), tempBuffer.elements<double>(), k, j, percentage) < 0) {
            return -1;
        }
    }
    return PyErr_Occurred() ? -1 : 0;
}

// outReal[k] from the slow value there and the fast value tempBuffer[k + begOffset],
// for k = 0 .. n - 1 in order.
int oscillate_all(const BufferView &outReal, const BufferView &tempBuffer, Py_ssize_t n, std::int32_t begOffset,
                  bool percentage) noexcept {
    if (!native_pairs()) {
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

// The four scratch index buffers of one call, each np.zeros(1, dtype=np.intp).
struct RunIndices {
    HeldBuffer views[4];
    enum { kSlowBegin, kSlowCount, kFastBegin, kFastCount };

    int make() noexcept {
        for (HeldBuffer &view : views) {
            if (frame::hold_new_index_array(view) < 0) {
                return -1;
            }
        }
        return 0;
    }
    const BufferView &view(int i) const noexcept { return views[i].view(); }
};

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
    RunIndices runs;
    if (runs.make() < 0) {
        return -1;
    }
    std::int32_t fast_period = optInFastPeriod;
    std::int32_t slow_period = optInSlowPeriod;
    if (optInSlowPeriod < optInFastPeriod) {
        fast_period = optInSlowPeriod;
        slow_period = optInFastPeriod;
    }
    std::int32_t code = 0;
    if (smooth(startIdx, endIdx, inReal, fast_period, optInMAType, runs.view(RunIndices::kFastBegin),
               runs.view(RunIndices::kFastCount), tempBuffer, code) < 0) {
        return -1;
    }
    int succeeded = compare_with_success(code, Py_EQ);
    if (succeeded < 0) {
        return -1;
    }
    if (succeeded) {
        if (smooth(startIdx, endIdx, inReal, slow_period, optInMAType, runs.view(RunIndices::kSlowBegin),
                   runs.view(RunIndices::kSlowCount), outReal, code) < 0) {
            return -1;
        }
        succeeded = compare_with_success(code, Py_EQ);
        if (succeeded < 0) {
            return -1;
        }
    }
    if (succeeded) {
        const BufferView &slow_begin = runs.view(RunIndices::kSlowBegin);
        const BufferView &slow_count = runs.view(RunIndices::kSlowCount);
        const BufferView &fast_begin = runs.view(RunIndices::kFastBegin);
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
    if (!full) {
        return -1;
    }
    // Pointer-sized and wrapping: only unchecked indices can leave the range,
    // and NumPy then refuses the size.
    auto size = static_cast<Py_ssize_t>(static_cast<size_t>(endIdx) - static_cast<size_t>(startIdx) + 1u);
    Ref boxed_size = Ref::steal(PyLong_FromSsize_t(size));
    if (!boxed_size) {
        return -1;
    }
    Ref nan = frame::global_attr(frame::kNp, frame::kNan);
    if (!nan) {
        return -1;
    }
    Ref dtype = frame::global_attr(frame::kNp, kDouble);
    if (!dtype) {
        return -1;
    }
    PyObject *args[] = {boxed_size.get(), nan.get(), dtype.get()};
    Ref scratch = Ref::steal(PyObject_Vectorcall(full.get(), args, 2, frame::kDtypeKeyword.get()));
    if (!scratch) {
        return -1;
    }
    HeldBuffer tempBuffer;
    if (tempBuffer.acquire(scratch.get(), Element::Double) < 0) {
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

// `start + offset` as a slice start: saturates where the sum leaves the
// pointer-sized range, which the slice rules then treat as the true sum.
Py_ssize_t slice_start(Py_ssize_t start, Py_ssize_t offset) noexcept {
    Py_ssize_t sum;
    if (__builtin_add_overflow(start, offset, &sum)) {
        return offset > 0 ? PY_SSIZE_T_MAX : PY_SSIZE_T_MIN;
    }
    return sum;
}

// APO from its views on: out of line, so that the stack they take is not
// held by the steps before, whose calls of the namespace's functions can
// reach APO again.
[[gnu::noinline]] PyObject *apo_into(frame::Series &series, const std::int32_t (&options)[3], Py_ssize_t lookback,
                                     PyObject *outBegIdx, PyObject *outNBElement) noexcept {
    const Py_ssize_t startIdx = series.span.startIdx;
    HeldBuffer input_view;
    HeldBuffer begin_view;
    HeldBuffer count_view;
    HeldBuffer output_view;
    if (frame::acquire_tail(input_view, series.real.get(), startIdx, Element::ConstDouble) < 0 ||
        begin_view.acquire(outBegIdx, Element::Index) < 0 || count_view.acquire(outNBElement, Element::Index) < 0 ||
        frame::acquire_tail(output_view, series.outReal.get(), slice_start(startIdx, lookback), Element::Double) <
            0) {
        return nullptr;
    }
    const int code = frame::traced(kRangeDef, pxspread_over(0, series.span.endIdx, input_view.view(), options[0],
                                                            options[1], options[2], begin_view.view(),
                                                            count_view.view(), output_view.view()));
    if (frame::failed(code)) {
        return nullptr;
    }
    return series.outReal.release();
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
    if (!series.outReal) {
        return nullptr;
    }
    Ref outBegIdx = frame::new_index_array();
    if (!outBegIdx) {
        return nullptr;
    }
    Ref outNBElement = frame::new_index_array();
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
