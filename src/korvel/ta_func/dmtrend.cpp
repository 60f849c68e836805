// The average directional movement index: the true range and the directional
// movement of each bar, smoothed over a period, computed over an index range of
// bars (dmtrend) and over whole high, low and close series (ADX).
#include <cmath>
#include <cstdint>
#include <utility>

#include "frame.hpp"

namespace {

using frame::BufferView;
using frame::Call;
using frame::ConstDoubleView;
using frame::DoubleView;
using frame::Element;
using frame::IndexView;
using frame::Integer;
using frame::Name;
using frame::Number;
using frame::Ref;

const Name kFuncUnstId{"TA_FuncUnstId"};
const Name kUnstableAdx{"TA_FUNC_UNST_ADX"};
const Name kRoundPos{"round_pos"};

// The descriptions of the entries ADX calls natively.
extern const frame::FunctionDef kLookbackDef;
extern const frame::FunctionDef kDmtrendDef;

constexpr frame::OptionRule kPeriodRule{14, 2, 100000};
constexpr double kHundred = 100.0;

// --- module state --------------------------------------------------------------

// The names called once or more per bar, each beside its binding at load. The
// module's own round_pos answers an exact float with the same value.
frame::NotedGlobal round_pos_global{kRoundPos, [](double x) noexcept { return x; }};
frame::NotedGlobal zero_test{frame::kIsZero};

constexpr frame::Noted kNoted[] = {frame::noted(round_pos_global), frame::noted(zero_test)};

// TA_GLOBALS_UNSTABLE_PERIOD(TA_FuncUnstId.TA_FUNC_UNST_ADX), both names looked up afresh.
Integer unstable_period() noexcept {
    Ref lookup = frame::global(frame::kUnstablePeriod);
    Ref key = lookup ? frame::global_attr(kFuncUnstId, kUnstableAdx) : Ref();
    return key ? Integer::adopt(Ref::steal(PyObject_CallOneArg(lookup.get(), key.get()))) : Integer::failure();
}

// (2 × period) + U − 1, by the interpreter's addition and subtraction.
Integer lookback_total(std::int32_t period) noexcept {
    return Integer(frame::wrap32(2LL * period)) + unstable_period() - Integer(1);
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
    // A period out of range answers -1 as well, with no exception set.
    if (!unchecked && frame::settle_option(optInTimePeriod, kPeriodRule) <= 0) {
        return -1;
    }
    return lookback_total(optInTimePeriod).converted();
}

// --- the directional formulas ------------------------------------------------------

// The two arithmetics the formulas are stated over. Interpreted: interpreter
// numbers, round_pos looked up before its operand is made and called after.
// Native: plain doubles, which give the interpreter's results to the bit while
// every operand is an exact float, no divisor is zero (the interpreter's
// division raises its own error) and round_pos is the module's own function,
// which hands an exact float back unchanged: its lookups and calls are skipped.
// `operand` takes a value into the arithmetic, `number` back into a Number.
struct Native {
    static double operand(double value) noexcept { return value; }
    static double operand(const Number &value) noexcept { return value.value(); }
    static double operand(const Integer &value) noexcept { return static_cast<double>(value.value()); }
    static Number number(double value) noexcept { return Number(value); }
    static bool failed(double) noexcept { return false; }
    static double magnitude(double difference) noexcept { return std::fabs(difference); }
    template <class Operand>
    static double round_pos(Operand operand) noexcept { return operand(); }
};

struct Interpreted {
    static Number operand(double value) noexcept { return Number(value); }
    static const Number &operand(const Number &value) noexcept { return value; }
    static const Integer &operand(const Integer &value) noexcept { return value; }
    static const Number &number(const Number &value) noexcept { return value; }
    static Number number(Number &&value) noexcept { return std::move(value); }
    static bool failed(const Number &value) noexcept { return value.failed(); }
    // The difference converted to a double, its sign cleared, as a float.
    static Number magnitude(const Number &difference) noexcept {
        const double value = difference.converted();
        return frame::failed(value) ? Number::failure() : Number(std::fabs(value));
    }
    template <class Operand>
    static Number round_pos(Operand operand) noexcept {
        const frame::Found function = round_pos_global.find();
        return function ? round_pos_global.call(function, operand()) : Number::failure();
    }
};

// diMinus or diPlus: round_pos(100.0 × (dm / rangeSmoothed)).
template <class A>
auto indicator(const A &a, double dm, double range) noexcept {
    return a.round_pos([&] { return a.operand(kHundred) * (a.operand(dm) / a.operand(range)); });
}

// dx: round_pos(100.0 × (|diMinus − diPlus| / diSum)), the difference taken as a float.
template <class A, class Real>
Real directional_index(const A &a, const Real &di_minus, const Real &di_plus, const Real &di_sum) noexcept {
    return a.round_pos([&] { return a.operand(kHundred) * (a.magnitude(di_minus - di_plus) / di_sum); });
}

// adxValue: round_pos(((adxValue × (p − 1)) + dx) / p).
template <class A, class Real>
Real average(const A &a, const Real &adx, const Real &dx, const Integer &p_less_one, const Integer &p) noexcept {
    return a.round_pos([&] { return ((adx * a.operand(p_less_one)) + dx) / a.operand(p); });
}

// --- dmtrend ----------------------------------------------------------------------------

// The three forms of the bar step: the warm-up phase that sums ranges only,
// the phase that sums directional indices, and the averaging phases.
enum class Form { kRangeSum, kIndexSum, kAverage };

// The running state of one computation, advanced one bar at a time.
class Bars {
public:
    Bars(const BufferView &high, const BufferView &low, const BufferView &close, std::int32_t period) noexcept
        : high_(high), low_(low), close_(close), period_(period), p_(period),
          p_less_one_(frame::wrap32(period - 1LL)) {}

    Py_ssize_t bar() const noexcept { return bar_; }
    const Number &adx() const noexcept { return adx_; }

    // Reads the first bar; false with an exception set.
    bool start(Py_ssize_t bar) noexcept {
        bar_ = bar;
        return read_bar(last_high_, last_low_, last_close_);
    }

    // While remaining > 0: remaining −= 1, then a bar step in `form`. The
    // count is whatever number it is given, compared and counted down by
    // the interpreter's rules. False with an exception set.
    bool steps(Form form, Integer remaining) noexcept {
        for (;;) {
            const int more = frame::compare(remaining, Integer(0), Py_GT);
            if (more <= 0) {
                return more == 0;
            }
            remaining -= Integer(1);
            if (remaining.failed() || !step(form)) {
                return false;
            }
        }
    }

    // Advances one bar; false with an exception set.
    bool step(Form form) noexcept {
        ++bar_;
        // Reading the close here, before the true range that takes the
        // previous one, cannot be told apart: a read only fails or not.
        double bar_high, bar_low, bar_close;
        if (!read_bar(bar_high, bar_low, bar_close)) {
            return false;
        }
        const double up = bar_high - last_high_;
        const double down = last_low_ - bar_low;
        last_high_ = bar_high;
        last_low_ = bar_low;
        // The later forms run only with p not zero: phase 2 runs p bars, and
        // the seed has divided by p before phase 3. So the movements stay
        // exact floats, and the interpreter's arithmetic on them is this.
        if (form != Form::kRangeSum) {
            minus_dm_ -= minus_dm_ / period_;
            plus_dm_ -= plus_dm_ / period_;
        }
        if (down > 0 && up < down) {
            minus_dm_ += down;
        } else if (up > 0 && up > down) {
            plus_dm_ += up;
        }
        const double bar_range = TRUE_RANGE(last_high_, last_low_, last_close_, 0);
        range_ = form == Form::kRangeSum ? range_ + bar_range : (range_ - range_ / period_) + bar_range;
        last_close_ = bar_close;
        // The directional step, past the zero test of the smoothed range.
        return form == Form::kRangeSum ||
               unless_zero(Number(range_), range_ != 0.0,
                           [&](const auto &a) noexcept { return indicators_step(a, form); });
    }

    // The first adxValue, round_pos(dxTotal / p), once per call: the
    // interpreted arithmetic serves.
    bool seed() noexcept {
        adx_ = Interpreted::round_pos([&] { return dx_total_ / p_; });
        return !adx_.failed();
    }

private:
    // Reads bar `bar_` of the three series; false with an exception set.
    bool read_bar(double &high, double &low, double &close) const noexcept {
        return frame::read(high_, bar_, high) && frame::read(low_, bar_, low) && frame::read(close_, bar_, close);
    }

    // Calls the zero test with `value` where it stands; unless it answers
    // true, runs `step`, in the arithmetic chosen after the test (which may
    // rebind round_pos): the native one where that gives the interpreter's
    // results, that is where `exact` tells that the operands are exact
    // floats and no divisor is zero, and round_pos is still the module's own.
    template <class Step>
    [[gnu::always_inline]] bool unless_zero(const Number &value, bool exact, const Step &step) noexcept {
        const int zero = zero_test.truth_of(value);
        if (zero != 0) {
            return zero > 0;
        }
        if (exact && round_pos_global.still_noted()) [[likely]] {
            return step(Native{});
        }
        return step(Interpreted{});
    }

    // diMinus and diPlus, then diSum on.
    template <class A>
    bool indicators_step(const A &a, Form form) noexcept {
        const auto di_minus = indicator(a, minus_dm_, range_);
        if (a.failed(di_minus)) {
            return false;
        }
        const auto di_plus = indicator(a, plus_dm_, range_);
        return !a.failed(di_plus) &&
               index_step(form, a.number(di_minus), a.number(di_plus), a.number(di_minus + di_plus));
    }

    [[gnu::always_inline]] bool index_step(Form form, const Number &di_minus, const Number &di_plus,
                                           const Number &di_sum) noexcept {
        if (di_sum.failed()) {
            return false;
        }
        const Number &total = form == Form::kIndexSum ? dx_total_ : adx_;
        const bool exact = di_minus.native() && di_plus.native() && di_sum.native() && total.native() &&
                           di_sum.value() != 0.0;
        return unless_zero(di_sum, exact, [&](const auto &a) noexcept {
            return index_into(a, form, a.operand(di_minus), a.operand(di_plus), a.operand(di_sum));
        });
    }

    // dx, added to dxTotal in phase 2, averaged into adxValue after.
    template <class A, class Real>
    bool index_into(const A &a, Form form, const Real &di_minus, const Real &di_plus, const Real &di_sum) noexcept {
        const Real dx = directional_index(a, di_minus, di_plus, di_sum);
        if (a.failed(dx)) {
            return false;
        }
        if (form == Form::kIndexSum) {
            dx_total_ += a.number(dx);
            return !dx_total_.failed();
        }
        adx_ = a.number(average(a, a.operand(adx_), dx, p_less_one_, p_));
        return !adx_.failed();
    }

    const BufferView &high_, &low_, &close_;
    const std::int32_t period_;
    const Integer p_, p_less_one_;
    Py_ssize_t bar_ = 0;
    double last_high_ = 0.0, last_low_ = 0.0, last_close_ = 0.0;
    double minus_dm_ = 0.0, plus_dm_ = 0.0;
    double range_ = 0.0;
    Number dx_total_{0.0};
    Number adx_{0.0};
};

// dmtrend over views its caller holds, taken by reference, so that ADX's
// call copies none of its views again; the entry point forwards here. The
// code, or -1 with an exception.
int dmtrend_over(Py_ssize_t startIdx, Py_ssize_t endIdx, const BufferView &inHigh, const BufferView &inLow,
                 const BufferView &inClose, int optInTimePeriod, const BufferView &outBegIdx,
                 const BufferView &outNBElement, const BufferView &outReal) noexcept {
    const int unchecked = frame::range_checks_off();
    if (unchecked < 0) {
        return -1;
    }
    if (!unchecked) {
        if (auto refusal = frame::index_refusal(startIdx, endIdx)) {
            return frame::outcome(*refusal);
        }
        // Here the default is asked for by 0, not by the marker.
        const bool usable = optInTimePeriod == 0 || kPeriodRule.admits(optInTimePeriod);
        if (!usable || inHigh.missing() || inLow.missing() || inClose.missing() || outReal.missing()) {
            return frame::outcome(frame::Outcome::BadParam);
        }
        if (optInTimePeriod == 0) {
            optInTimePeriod = kPeriodRule.fallback;
        }
    }
    const Integer total = lookback_total(optInTimePeriod);
    const int early = frame::compare(Integer(startIdx), total, Py_LT);
    if (early > 0) {
        startIdx = total.converted();
    }
    if (early < 0 || frame::failed(startIdx)) {
        return -1;
    }
    if (startIdx > endIdx) {
        const bool written = frame::write_index(outBegIdx, 0) && frame::write_index(outNBElement, 0);
        return written ? frame::outcome(frame::Outcome::Success) : -1;
    }
    if (!frame::write_index(outBegIdx, startIdx)) {
        return -1;
    }
    // The first bar, by the interpreter's subtraction; a bar is then counted natively.
    const Py_ssize_t first = (Integer(startIdx) - total).converted();
    // The three warm-up phases; the unstable period is asked again for the last.
    Bars bars(inHigh, inLow, inClose, optInTimePeriod);
    if (frame::failed(first) || !bars.start(first) ||
        !bars.steps(Form::kRangeSum, Integer(frame::wrap32(optInTimePeriod - 1LL))) ||
        !bars.steps(Form::kIndexSum, Integer(optInTimePeriod)) || !bars.seed() ||
        !bars.steps(Form::kAverage, unstable_period())) {
        return -1;
    }
    Py_ssize_t written = 0;
    for (;;) {
        const double value = bars.adx().converted();
        if (frame::failed(value) || !frame::write(outReal, written, value)) {
            return -1;
        }
        ++written;
        if (bars.bar() >= endIdx) {
            return frame::write_index(outNBElement, written) ? frame::outcome(frame::Outcome::Success) : -1;
        }
        if (!bars.step(Form::kAverage)) {
            return -1;
        }
    }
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
    Ref low = high ? frame::validated(call.object(1)) : Ref();
    Ref close = low ? frame::validated(call.object(2)) : Ref();
    if (!close || frame::check_period(timeperiod) < 0) {
        return nullptr;
    }
    const Py_ssize_t length = frame::first_extent(high.get());
    if (frame::failed(length)) {
        return nullptr;
    }
    // startIdx, endIdx and lookback follow the interpreter's arithmetic, and
    // the slices take startIdx as it comes: whatever a rebound check_begidx1 answers.
    const Ref first = frame::begin(high.get());
    const Integer startIdx = Integer::adopt(Ref::borrow(first.get()));
    const Integer endIdx = Integer(length) - startIdx - Integer(1);
    if (endIdx.failed()) {
        return nullptr;
    }
    std::int32_t period = frame::to_int32(timeperiod);
    if (frame::failed(period)) {
        return nullptr;
    }
    const Py_ssize_t consumed = frame::traced(kLookbackDef, dmtrend_Lookback(period, 0));
    const Ref lookback = frame::failed(consumed) ? Ref() : (startIdx + Integer(consumed)).boxed();
    Ref outReal = lookback ? frame::nan_like(high.get()) : Ref();
    Ref outBegIdx = outReal ? frame::new_index_array() : Ref();
    Ref outNBElement = outBegIdx ? frame::new_index_array() : Ref();
    if (!outNBElement) {
        return nullptr;
    }
    // The arguments of the call, prepared in the order of its parameters.
    const Py_ssize_t end = endIdx.converted();
    frame::HeldBuffer high_view, low_view, close_view, begin_view, count_view, output_view;
    if (frame::failed(end) ||
        frame::acquire_tail(high_view, high.get(), first.get(), Element::ConstDouble) < 0 ||
        frame::acquire_tail(low_view, low.get(), first.get(), Element::ConstDouble) < 0 ||
        frame::acquire_tail(close_view, close.get(), first.get(), Element::ConstDouble) < 0) {
        return nullptr;
    }
    period = frame::to_int32(timeperiod);
    if (frame::failed(period) || begin_view.acquire(outBegIdx.get(), Element::Index) < 0 ||
        count_view.acquire(outNBElement.get(), Element::Index) < 0 ||
        frame::acquire_tail(output_view, outReal.get(), lookback.get(), Element::Double) < 0) {
        return nullptr;
    }
    const int code = frame::traced(kDmtrendDef, dmtrend_over(0, end, high_view.view(), low_view.view(),
                                                             close_view.view(), period, begin_view.view(),
                                                             count_view.view(), output_view.view()));
    return frame::failed(code) ? nullptr : outReal.release();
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
    .noted = kNoted,
    .cfunction_name = "fabs",
    .cfunction = ::fabs,
};

}  // namespace

PyMODINIT_FUNC PyInit_dmtrend() { return frame::initialize_module(kModule); }
