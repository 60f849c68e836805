// The average directional movement index: the true range and the directional
// movement of each bar, smoothed over a period, computed over an index range of
// bars (dmtrend) and over whole high, low and close series (ADX).
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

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
using frame::kIsZero;
using frame::kOne;
using frame::kUnstablePeriod;
using frame::Name;
using frame::Number;
using frame::Ref;
using frame::RememberedGlobal;

// The interpreter's arithmetic on working values.
using frame::add;
using frame::add_in_place;
using frame::divide;
using frame::multiply;
using frame::subtract;
using frame::subtract_in_place;

const Name kFuncUnstId{"TA_FuncUnstId"};
const Name kUnstableAdx{"TA_FUNC_UNST_ADX"};
const Name kRoundPos{"round_pos"};

// The descriptions of the entries ADX calls natively.
extern const frame::FunctionDef kLookbackDef;
extern const frame::FunctionDef kDmtrendDef;

const frame::Constant kZero{[]() noexcept { return PyLong_FromLong(0); }};

constexpr frame::OptionRule kPeriodRule{14, 2, 100000};
constexpr double kHundred = 100.0;

// --- module state --------------------------------------------------------------

// The module's own round_pos and the zero test, as bound at load. Strong
// references: no other object can ever take their addresses, and while a
// lookup answers one of them it needs no reference of its own.
PyObject *own_round_pos = nullptr;
PyObject *loaded_is_zero = nullptr;

// The names looked up once or more per bar.
const RememberedGlobal kRoundPosLookup{kRoundPos};
const RememberedGlobal kIsZeroLookup{kIsZero};

int note_loaded() noexcept {
    Ref function = frame::global(kRoundPos);
    if (!function) {
        return -1;
    }
    Ref zero_test = frame::global(kIsZero);
    if (!zero_test) {
        return -1;
    }
    Py_XSETREF(own_round_pos, function.release());
    Py_XSETREF(loaded_is_zero, zero_test.release());
    return frame::watch_globals();
}

// Products and differences of the period wrap modulo 2^32, as 32-bit arithmetic does.
std::int32_t wrap32(std::int64_t value) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// TA_GLOBALS_UNSTABLE_PERIOD(TA_FuncUnstId.TA_FUNC_UNST_ADX), both names looked up afresh.
Ref unstable_period() noexcept {
    Ref lookup = frame::global(kUnstablePeriod);
    if (!lookup) {
        return lookup;
    }
    Ref key = frame::global_attr(kFuncUnstId, kUnstableAdx);
    if (!key) {
        return key;
    }
    return Ref::steal(PyObject_CallOneArg(lookup.get(), key.get()));
}

// (2 × period) + U − 1, by the interpreter's addition and subtraction.
Ref lookback_total(std::int32_t period) noexcept {
    Ref doubled = Ref::steal(PyLong_FromLong(wrap32(2LL * period)));
    if (!doubled) {
        return doubled;
    }
    Ref unstable = unstable_period();
    if (!unstable) {
        return unstable;
    }
    Ref sum = Ref::steal(PyNumber_Add(doubled.get(), unstable.get()));
    if (!sum) {
        return sum;
    }
    return Ref::steal(PyNumber_Subtract(sum.get(), kOne.get()));
}

// --- TRUE_RANGE and round_pos ---------------------------------------------------

// Strict comparisons: a tie keeps the value held, and a NaN candidate never wins.
double TRUE_RANGE(double th, double tl, double yc, int) noexcept {
    double result = th - tl;
    double candidate = std::fabs(th - yc);
    if (candidate > result) {
        result = candidate;
    }
    candidate = std::fabs(tl - yc);
    if (candidate > result) {
        result = candidate;
    }
    return result;
}

PyObject *round_pos(Call &call) noexcept { return PyFloat_FromDouble(call.real(0)); }

// --- dmtrend_Lookback -------------------------------------------------------------


Py_ssize_t dmtrend_Lookback(int optInTimePeriod, int) noexcept {
    const int unchecked = frame::range_checks_off();
    if (unchecked < 0) {
        return -1;
    }
    if (!unchecked) {
        const int valid = frame::settle_option(optInTimePeriod, kPeriodRule);
        if (valid < 0) {
            return -1;
        }
        if (valid == 0) {
            return -1;
        }
    }
    Ref total = lookback_total(optInTimePeriod);
    if (!total) {
        return -1;
    }
    const Py_ssize_t answer = frame::to_ssize(total.get());
    if (answer == -1 && PyErr_Occurred()) {
        return -1;
    }
    return answer;
}

// round_pos as found by one lookup. The module's own function answers an exact
// float with the same value, so it is applied to a native number without a call.
class RoundPos {
public:
    static RoundPos lookup() noexcept { return RoundPos(kRoundPosLookup.get(own_round_pos)); }
    explicit operator bool() const noexcept { return static_cast<bool>(function_); }

    Number operator()(const Number &argument) const noexcept {
        if (argument.failed()) {
            return Number::failure();
        }
        if (function_.get() == own_round_pos && argument.native()) [[likely]] {
            return Number(argument.value());
        }
        Ref boxed = argument.boxed();
        if (!boxed) {
            return Number::failure();
        }
        return Number::adopt(Ref::steal(PyObject_CallOneArg(function_.get(), boxed.get())));
    }

private:
    explicit RoundPos(frame::Found function) noexcept : function_(std::move(function)) {}
    frame::Found function_;
};

// TA_IS_ZERO(value), looked up afresh: 1, 0, or -1 on error. A native value
// goes as a float in `argument`.
int is_zero(frame::FloatArgument &argument, const Number &value) noexcept {
    const frame::Found test = kIsZeroLookup.get(loaded_is_zero);
    if (!test) {
        return -1;
    }
    Ref object;
    PyObject *boxed = nullptr;
    if (value.native()) {
        boxed = argument.hold(value.value());
    } else {
        object = value.boxed();
        boxed = object.get();
    }
    if (boxed == nullptr) {
        return -1;
    }
    Ref answer = Ref::steal(PyObject_CallOneArg(test.get(), boxed));
    return answer ? frame::truth(answer.get()) : -1;
}

// True while round_pos is the module's own function, which answers an exact
// float unchanged: its lookups and calls may then be skipped.
bool own_round_pos_bound() noexcept { return kRoundPosLookup.answers(own_round_pos); }

// --- dmtrend ----------------------------------------------------------------------------

// The three forms of the bar step: the warm-up phase that sums ranges only,
// the phase that sums directional indices, and the averaging phases.
enum class Form { kRangeSum, kIndexSum, kAverage };

// The running state of one computation, advanced one bar at a time.
class Bars {
public:
    Bars(const BufferView &high, const BufferView &low, const BufferView &close, std::int32_t period) noexcept
        : high_(high), low_(low), close_(close), period_(period), p_(period), p_less_one_(wrap32(period - 1LL)) {}

    bool made() const noexcept { return p_.made() && p_less_one_.made(); }
    Py_ssize_t bar() const noexcept { return bar_; }
    const Number &adx() const noexcept { return adx_; }

    // Reads the first bar; false with an exception set.
    bool start(Py_ssize_t bar) noexcept {
        bar_ = bar;
        return frame::read(high_, bar_, last_high_) && frame::read(low_, bar_, last_low_) &&
               frame::read(close_, bar_, last_close_);
    }

    // Advances one bar; false with an exception set.
    bool step(Form form) noexcept {
        ++bar_;
        double bar_high;
        if (!frame::read(high_, bar_, bar_high)) {
            return false;
        }
        const double up = bar_high - last_high_;
        last_high_ = bar_high;
        double bar_low;
        if (!frame::read(low_, bar_, bar_low)) {
            return false;
        }
        const double down = last_low_ - bar_low;
        last_low_ = bar_low;
        if (form != Form::kRangeSum) {
            if (!decay(minus_dm_) || !decay(plus_dm_)) {
                return false;
            }
        }
        if (down > 0 && up < down) {
            minus_dm_ = add_in_place(minus_dm_, Number(down));
        } else if (up > 0 && up > down) {
            plus_dm_ = add_in_place(plus_dm_, Number(up));
        }
        if (minus_dm_.failed() || plus_dm_.failed()) {
            return false;
        }
        const double bar_range = TRUE_RANGE(last_high_, last_low_, last_close_, 0);
        if (form == Form::kRangeSum) {
            range_ = range_ + bar_range;
        } else {
            if (period_ == 0) {
                PyErr_SetString(PyExc_ZeroDivisionError, "float division");
                return false;
            }
            range_ = (range_ - range_ / period_) + bar_range;
        }
        if (!frame::read(close_, bar_, last_close_)) {
            return false;
        }
        return form == Form::kRangeSum || directional_step(form);
    }

    // adxValue = round_pos(dxTotal / p).
    bool seed() noexcept {
        RoundPos round_pos = RoundPos::lookup();
        if (!round_pos) {
            return false;
        }
        adx_ = round_pos(divide(dx_total_, p_));
        return !adx_.failed();
    }

private:
    // dm = dm − dm / p, decayed before the bar's movement is added.
    bool decay(Number &dm) noexcept {
        dm = subtract_in_place(dm, divide(dm, p_));
        return !dm.failed();
    }

    // round_pos(100.0 × (dm / rangeSmoothed)), round_pos looked up first.
    Number indicator(const Number &dm) const noexcept {
        RoundPos round_pos = RoundPos::lookup();
        if (!round_pos) {
            return Number::failure();
        }
        return round_pos(multiply(Number(kHundred), divide(dm, Number(range_))));
    }

    // The directional step. While the operands are exact floats and the
    // remembered round_pos is the module's own function, its lookups answer
    // that function and it hands each value back unchanged, so the steps of
    // indicators_step() and average_step() reduce to the same double
    // arithmetic, done here directly. Every zero test is still called;
    // round_pos is checked again after each (a test may rebind it), and the
    // step goes on through the interpreter as soon as a check fails or a
    // divisor is zero (whose error the interpreter's division raises).
    bool directional_step(Form form) noexcept {
        int zero = is_zero(zero_test_argument_, Number(range_));
        if (zero != 0) {
            return zero > 0;
        }
        if (!minus_dm_.native() || !plus_dm_.native() || range_ == 0.0 || !own_round_pos_bound()) {
            return indicators_step(form);
        }
        const double di_minus = kHundred * (minus_dm_.value() / range_);
        const double di_plus = kHundred * (plus_dm_.value() / range_);
        const double di_sum = di_minus + di_plus;
        zero = is_zero(zero_test_argument_, Number(di_sum));
        if (zero != 0) {
            return zero > 0;
        }
        const Number &total = form == Form::kIndexSum ? dx_total_ : adx_;
        if (!total.native() || di_sum == 0.0 || !own_round_pos_bound()) {
            return average_step(form, Number(di_minus), Number(di_plus), Number(di_sum));
        }
        // p is not zero here: the range step has already divided by it.
        const double dx = kHundred * (std::fabs(di_minus - di_plus) / di_sum);
        if (form == Form::kIndexSum) {
            dx_total_ = Number(dx_total_.value() + dx);
        } else {
            adx_ = Number((adx_.value() * p_less_one_.value() + dx) / p_.value());
        }
        return true;
    }

    // The step from the directional indicators on, through the interpreter.
    bool indicators_step(Form form) noexcept {
        const Number di_minus = indicator(minus_dm_);
        if (di_minus.failed()) {
            return false;
        }
        const Number di_plus = indicator(plus_dm_);
        if (di_plus.failed()) {
            return false;
        }
        const Number di_sum = add(di_minus, di_plus);
        if (di_sum.failed()) {
            return false;
        }
        const int zero = is_zero(zero_test_argument_, di_sum);
        if (zero != 0) {
            return zero > 0;
        }
        return average_step(form, di_minus, di_plus, di_sum);
    }

    // The step from the directional index on, through the interpreter.
    bool average_step(Form form, const Number &di_minus, const Number &di_plus, const Number &di_sum) noexcept {
        RoundPos round_pos = RoundPos::lookup();
        if (!round_pos) {
            return false;
        }
        const Number difference = subtract(di_minus, di_plus);
        if (difference.failed()) {
            return false;
        }
        const double spread = difference.as_double();
        if (spread == -1.0 && PyErr_Occurred()) {
            return false;
        }
        const Number dx = round_pos(multiply(Number(kHundred), divide(Number(std::fabs(spread)), di_sum)));
        if (dx.failed()) {
            return false;
        }
        if (form == Form::kIndexSum) {
            dx_total_ = add_in_place(dx_total_, dx);
            return !dx_total_.failed();
        }
        round_pos = RoundPos::lookup();
        if (!round_pos) {
            return false;
        }
        adx_ = round_pos(divide(add(multiply(adx_, p_less_one_), dx), p_));
        return !adx_.failed();
    }

    const BufferView &high_, &low_, &close_;
    const std::int32_t period_;
    const Integer p_, p_less_one_;
    Py_ssize_t bar_ = 0;
    double last_high_ = 0.0, last_low_ = 0.0, last_close_ = 0.0;
    Number minus_dm_{0.0}, plus_dm_{0.0};
    double range_ = 0.0;
    Number dx_total_{0.0};
    Number adx_{0.0};
    frame::FloatArgument zero_test_argument_;
};

// The computation after the parameter checks; the code, or -1 with an exception.
int compute(Py_ssize_t start, Py_ssize_t end, const BufferView &high, const BufferView &low,
            const BufferView &close, std::int32_t period, const BufferView &outBegIdx,
            const BufferView &outNBElement, const BufferView &outReal) noexcept {
    Ref total = lookback_total(period);
    if (!total) {
        return -1;
    }
    Ref start_object = Ref::steal(PyLong_FromSsize_t(start));
    if (!start_object) {
        return -1;
    }
    const int early = PyObject_RichCompareBool(start_object.get(), total.get(), Py_LT);
    if (early < 0) {
        return -1;
    }
    if (early) {
        start = frame::to_ssize(total.get());
        if (start == -1 && PyErr_Occurred()) {
            return -1;
        }
        start_object = Ref::steal(PyLong_FromSsize_t(start));
        if (!start_object) {
            return -1;
        }
    }
    if (start > end) {
        if (!frame::write_index(outBegIdx, 0) || !frame::write_index(outNBElement, 0)) {
            return -1;
        }
        return frame::outcome(frame::Outcome::Success);
    }
    if (!frame::write_index(outBegIdx, start)) {
        return -1;
    }
    // The first bar, by the interpreter's subtraction; an index is then counted natively.
    Ref first_object = Ref::steal(PyNumber_Subtract(start_object.get(), total.get()));
    if (!first_object) {
        return -1;
    }
    const Py_ssize_t first = frame::to_ssize(first_object.get());
    if (first == -1 && PyErr_Occurred()) {
        return -1;
    }
    Bars bars(high, low, close, period);
    if (!bars.made() || !bars.start(first)) {
        return -1;
    }
    for (std::int32_t remaining = wrap32(period - 1LL); remaining > 0; --remaining) {
        if (!bars.step(Form::kRangeSum)) {
            return -1;
        }
    }
    for (std::int32_t remaining = period; remaining > 0; --remaining) {
        if (!bars.step(Form::kIndexSum)) {
            return -1;
        }
    }
    if (!bars.seed()) {
        return -1;
    }
    // The unstable period is whatever number the lookup answers: counted by the interpreter.
    Ref remaining = unstable_period();
    if (!remaining) {
        return -1;
    }
    for (;;) {
        const int more = PyObject_RichCompareBool(remaining.get(), kZero.get(), Py_GT);
        if (more < 0) {
            return -1;
        }
        if (!more) {
            break;
        }
        remaining = Ref::steal(PyNumber_InPlaceSubtract(remaining.get(), kOne.get()));
        if (!remaining || !bars.step(Form::kAverage)) {
            return -1;
        }
    }
    Py_ssize_t written = 0;
    for (;;) {
        const double value = bars.adx().as_double();
        if ((value == -1.0 && PyErr_Occurred()) || !frame::write(outReal, written, value)) {
            return -1;
        }
        ++written;
        if (bars.bar() >= end) {
            break;
        }
        if (!bars.step(Form::kAverage)) {
            return -1;
        }
    }
    if (!frame::write_index(outNBElement, written)) {
        return -1;
    }
    return frame::outcome(frame::Outcome::Success);
}

// dmtrend over views its caller holds, taken by reference, so that ADX's
// call copies none of its views again; the entry point forwards here.
int dmtrend_over(Py_ssize_t startIdx, Py_ssize_t endIdx, const BufferView &inHigh, const BufferView &inLow,
                 const BufferView &inClose, int optInTimePeriod, const BufferView &outBegIdx,
                 const BufferView &outNBElement, const BufferView &outReal) noexcept {
    const int unchecked = frame::range_checks_off();
    if (unchecked < 0) {
        return -1;
    }
    std::optional<frame::Outcome> refusal;
    if (!unchecked) {
        refusal = frame::index_refusal(startIdx, endIdx);
        if (!refusal) {
            // Here the default is asked for by 0, not by the marker.
            if (optInTimePeriod == 0) {
                optInTimePeriod = kPeriodRule.fallback;
            } else if (!kPeriodRule.admits(optInTimePeriod)) {
                refusal = frame::Outcome::BadParam;
            }
        }
        if (!refusal && (inHigh.missing() || inLow.missing() || inClose.missing() || outReal.missing())) {
            refusal = frame::Outcome::BadParam;
        }
    }
    return refusal ? frame::outcome(*refusal)
                   : compute(startIdx, endIdx, inHigh, inLow, inClose, optInTimePeriod, outBegIdx, outNBElement,
                             outReal);
}

int dmtrend(Py_ssize_t startIdx, Py_ssize_t endIdx, ConstDoubleView inHigh, ConstDoubleView inLow,
            ConstDoubleView inClose, int optInTimePeriod, IndexView outBegIdx, IndexView outNBElement,
            DoubleView outReal, int) noexcept {
    return dmtrend_over(startIdx, endIdx, inHigh, inLow, inClose, optInTimePeriod, outBegIdx, outNBElement,
                        outReal);
}

// --- ADX ------------------------------------------------------------------------------------

PyObject *ADX(Call &call) noexcept {
    PyObject *timeperiod = call.object(3);
    Ref high = frame::validated(call.object(0));
    if (!high) {
        return nullptr;
    }
    Ref low = frame::validated(call.object(1));
    if (!low) {
        return nullptr;
    }
    Ref close = frame::validated(call.object(2));
    if (!close) {
        return nullptr;
    }
    if (frame::check_period(timeperiod) < 0) {
        return nullptr;
    }
    const Py_ssize_t length = frame::first_extent(high.get());
    if (length == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    // startIdx, endIdx and lookback stay interpreter numbers: whatever a
    // rebound check_begidx1 answers, the arithmetic is the interpreter's.
    Ref startIdx = frame::begin(high.get());
    if (!startIdx) {
        return nullptr;
    }
    Ref length_object = Ref::steal(PyLong_FromSsize_t(length));
    if (!length_object) {
        return nullptr;
    }
    Ref after_start = Ref::steal(PyNumber_Subtract(length_object.get(), startIdx.get()));
    if (!after_start) {
        return nullptr;
    }
    Ref endIdx = Ref::steal(PyNumber_Subtract(after_start.get(), kOne.get()));
    if (!endIdx) {
        return nullptr;
    }
    std::int32_t period = frame::to_int32(timeperiod);
    if (period == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    const Py_ssize_t consumed = frame::traced(kLookbackDef, dmtrend_Lookback(period, 0));
    if (frame::failed(consumed)) {
        return nullptr;
    }
    Ref consumed_object = Ref::steal(PyLong_FromSsize_t(consumed));
    if (!consumed_object) {
        return nullptr;
    }
    Ref lookback = Ref::steal(PyNumber_Add(startIdx.get(), consumed_object.get()));
    if (!lookback) {
        return nullptr;
    }
    Ref outReal = frame::nan_like(high.get());
    if (!outReal) {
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
    const Py_ssize_t end = frame::to_ssize(endIdx.get());
    if (end == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    HeldBuffer high_view, low_view, close_view, begin_view, count_view, output_view;
    if (frame::acquire_tail(high_view, high.get(), startIdx.get(), Element::ConstDouble) < 0 ||
        frame::acquire_tail(low_view, low.get(), startIdx.get(), Element::ConstDouble) < 0 ||
        frame::acquire_tail(close_view, close.get(), startIdx.get(), Element::ConstDouble) < 0) {
        return nullptr;
    }
    period = frame::to_int32(timeperiod);
    if (period == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    if (begin_view.acquire(outBegIdx.get(), Element::Index) < 0 ||
        count_view.acquire(outNBElement.get(), Element::Index) < 0 ||
        frame::acquire_tail(output_view, outReal.get(), lookback.get(), Element::Double) < 0) {
        return nullptr;
    }
    const int code = frame::traced(kDmtrendDef, dmtrend_over(0, end, high_view.view(), low_view.view(),
                                                             close_view.view(), period, begin_view.view(),
                                                             count_view.view(), output_view.view()));
    if (frame::failed(code)) {
        return nullptr;
    }
    return outReal.release();
}

// --- the module --------------------------------------------------------------------------------

constexpr frame::Default kAdxDefaults[] = {frame::default_int(kPeriodRule.fallback)};
constexpr const char *kAdxLocals[] = {"length",  "startIdx",  "endIdx",       "lookback",
                                      "outReal", "outBegIdx", "outNBElement", "retCode"};

const frame::FunctionDef kRoundPosDef{
    .name = "round_pos", .params = frame::params({{"x", frame::Kind::Double}}), .body = round_pos,
    .returns = frame::annotation_of(frame::Kind::Double)};
const frame::FunctionDef kLookbackDef{
    .name = "dmtrend_Lookback", .params = frame::native_params<dmtrend_Lookback>({"optInTimePeriod"}),
    .doc = "\n    dmtrend_Lookback - Average Directional Movement Index Lookback\n\n    Input:\n"
           "        optInTimePeriod: (int) Number of period (From 2 to 100000)\n\n    Output:\n"
           "        (int) Number of lookback periods\n    ",
};
const frame::FunctionDef kTrueRangeDef{
    .name = "TRUE_RANGE", .params = frame::native_params<TRUE_RANGE>({"th", "tl", "yc"}),
    .doc = "\n    Calculate the True Range\n\n    Input:\n        th: Today's high\n        tl: Today's low\n"
           "        yc: Yesterday's close\n\n    Output:\n        (float) True Range\n    ",
};
const frame::FunctionDef kDmtrendDef{
    .name = "dmtrend",
    .params = frame::native_params<dmtrend>({"startIdx", "endIdx", "inHigh", "inLow", "inClose", "optInTimePeriod",
                                             "outBegIdx", "outNBElement", "outReal"}),
    .doc = "\n    dmtrend - Average Directional Movement Index\n\n    Input  = High, Low, Close\n"
           "    Output = double\n\n    Optional Parameters\n    -------------------\n"
           "    optInTimePeriod:(From 2 to 100000)\n        Number of period\n    ",
};
const frame::FunctionDef kAdxDef{
    .name = "ADX",
    .params = frame::params({
        {"high", frame::Kind::Object, "np.ndarray"}, {"low", frame::Kind::Object, "np.ndarray"},
        {"close", frame::Kind::Object, "np.ndarray"}, {"timeperiod", frame::Kind::ExactInt},
    }),
    .body = ADX,
    .doc = "\n    ADX(high, low, close[, timeperiod=14])\n\n    Average Directional Movement Index (Overlap Studies)\n"
           "\n    Inputs:\n        high: (any ndarray) High prices\n        low: (any ndarray) Low prices\n"
           "        close: (any ndarray) Close prices\n    Parameters:\n        timeperiod: 14\n    Outputs:\n"
           "        real: ADX values\n    ",
    .defaults = kAdxDefaults,
    .returns = "np.ndarray",
    .locals = kAdxLocals,
};

const frame::NativeExport kExports[] = {
    frame::native_export<TRUE_RANGE, kTrueRangeDef>(),
    frame::native_export<dmtrend_Lookback, kLookbackDef>(),
    frame::native_export<dmtrend, kDmtrendDef>(),
};

constexpr frame::Statement kStatements[] = {
    frame::import_as("numpy", "np"),
    frame::import_from(1, "argcheck", {"check_array", "check_timeperiod", "check_begidx1"}),
    frame::import_from(2, "outcomes", {"TA_outcomes"}),
    frame::import_from(1, "corevals",
                       {"TA_GLOBALS_UNSTABLE_PERIOD", "TA_FuncUnstId", "TA_IS_ZERO", "TA_INTEGER_DEFAULT"}),
    frame::import_from(2, "settings", {"TA_FUNC_NO_RANGE_CHECK"}),
    frame::define(kRoundPosDef),
    frame::define(kLookbackDef),
    frame::define(kTrueRangeDef),
    frame::define(kDmtrendDef),
    frame::define(kAdxDef),
};

const frame::ModuleDef kModule{
    .exports = kExports,
    .statements = kStatements,
    .loaded = note_loaded,
    .cfunction_name = "fabs",
    .cfunction = ::fabs,
};

}  // namespace

PyMODINIT_FUNC PyInit_dmtrend() { return frame::initialize_module(kModule); }
