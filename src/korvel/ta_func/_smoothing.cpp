// The native core of the stand-in moving averages: smoother's simple and
// exponential averages over an index range of a buffer, which smoother.py
// binds. It imports corevals, so corevals must not import it (its zero test
// lives in _zerotest).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "frame.hpp"

namespace {

using frame::Call;
using frame::Element;
using frame::Kind;
using frame::Name;
using frame::Ref;

const Name kAsarray{"asarray"};
const Name kNdim{"ndim"};
const Name kCorevals{"corevals"};

// --- integer arguments -----------------------------------------------------------

// Wide enough that arguments beyond the 64-bit range, saturated to +-2^64,
// still compare correctly with every in-range value and leave room for sums.
using Wide = __int128;
constexpr Wide kBeyond = static_cast<Wide>(1) << 64;

// An argument after operator.index(): its value (saturated) and the int itself.
struct IndexArg {
    Ref object;
    Wide value = 0;
};

int to_index(PyObject *argument, IndexArg &out) noexcept {
    out.object = Ref::steal(PyNumber_Index(argument));
    if (!out.object) {
        return -1;
    }
    int overflow = 0;
    // Never refused: PyNumber_Index answered an int.
    const long long value = PyLong_AsLongLongAndOverflow(out.object.get(), &overflow);
    out.value = overflow == 0 ? value : overflow > 0 ? kBeyond : -kBeyond;
    return 0;
}

// left < right; two values saturated alike are compared as the ints they stand for.
int less(const IndexArg &left, const IndexArg &right) noexcept {
    if (left.value == right.value && (left.value == kBeyond || left.value == -kBeyond)) {
        return PyObject_RichCompareBool(left.object.get(), right.object.get(), Py_LT);
    }
    return left.value < right.value;
}

// --- buffers -----------------------------------------------------------------------

// The slow road for buffers the strided form does not take: held through the
// NumPy view np.asarray(memoryview(object)) where the strided form takes that,
// which it does exactly when the view is one-dimensional of the element type;
// otherwise the view names the fault.
int through_numpy(frame::HeldBuffer &held, PyObject *object, const char *name, Element element) noexcept {
    Ref view = Ref::steal(PyMemoryView_FromObject(object));
    Ref asarray = view ? frame::global_attr(frame::kNp, kAsarray) : Ref();
    Ref array = asarray ? Ref::steal(PyObject_CallOneArg(asarray.get(), view.get())) : Ref();
    if (!array) {
        return -1;
    }
    if (held.acquire_strided(array.get(), element) == 1) {
        return 0;
    }
    Ref ndim = Ref::steal(PyObject_GetAttr(array.get(), kNdim.get()));
    Ref dtype = Ref::steal(PyObject_GetAttr(array.get(), frame::kDtype.get()));
    if (ndim && dtype) {
        PyErr_Format(PyExc_TypeError,
                     element == Element::Double
                         ? "%s must be a one-dimensional float64 buffer, got %S dimension(s) of %S"
                         : "%s must be a one-dimensional buffer of pointer-sized integers, got %S dimension(s) of %S",
                     name, ndim.get(), dtype.get());
    }
    return -1;
}

// Holds the buffer of `object` in the frame's strided form, refused
// (TypeError, ValueError) as the NumPy view np.asarray(memoryview(object))
// would be; 0, or -1 with an exception.
int acquire(frame::HeldBuffer &held, PyObject *object, const char *name, Element element, bool writable) noexcept {
    if (held.acquire_strided(object, element) != 1 && through_numpy(held, object, name, element) < 0) [[unlikely]] {
        return -1;
    }
    if (writable && held.readonly()) {
        PyErr_Format(PyExc_ValueError, "%s must be a writable buffer", name);
        return -1;
    }
    return 0;
}

// --- the averages --------------------------------------------------------------------

// a + b as the rounded sum and its exact error (branch-free two-sum).
struct Split {
    double sum;
    double error;
};
inline Split two_sum(double a, double b) noexcept {
    const double sum = a + b;
    const double b_part = sum - a;
    return {sum, (a - (sum - b_part)) + (b - b_part)};
}

// The exact sum of finite doubles: a fixed-point integer whose bit 0 is worth
// 2^-1074 (the smallest subnormal), in 32-bit limbs held in 64-bit integers so
// that carries can wait. Nothing is rounded and nothing overflows, however
// many inputs of whatever size; only rounded() rounds, once. Only the limbs
// the inputs reach are carried and read.
class ExactSum {
public:
    // Adds x; false, adding nothing, when x is infinite or NaN.
    bool add(double x) noexcept;
    // The sum times 2^-scale, correctly rounded (ties to even); +-inf beyond
    // the double range.
    double rounded(int scale) const noexcept;

private:
    static constexpr int kLimbBits = 32;
    static constexpr std::int64_t kLow = 0xFFFFFFFF;
    // An input reaches three limbs, the highest at most 2045 / 32 + 2; the two
    // limbs above what inputs reached take the carries of up to 2^63 inputs
    // and the sign.
    static constexpr int kLimbs = 2045 / kLimbBits + 5;
    // Each add moves a limb by less than 2^32: carry before 2^63 can be reached.
    static constexpr std::int64_t kAddsBetweenCarries = std::int64_t{1} << 29;
    using Limbs = std::int64_t[kLimbs];

    // The limb that holds the sign: the second above the highest reached.
    int top() const noexcept { return highest_ + 2; }

    // Leaves limbs low .. top - 1 in 0 .. 2^32-1 and the rest of the value,
    // signed, in limb top.
    static void carry(Limbs &limbs, int low, int top) noexcept {
        for (int j = low; j < top; ++j) {
            limbs[j + 1] += limbs[j] >> kLimbBits;  // floor division
            limbs[j] &= kLow;
        }
    }

    Limbs limbs_ = {};
    int lowest_ = kLimbs;  // the lowest and highest limbs reached
    int highest_ = -1;
    std::int64_t adds_ = 0;
};

bool ExactSum::add(double x) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased_exponent == 0x7FF) {
        return false;
    }
    if ((bits << 1) == 0) {
        return true;  // a zero
    }
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased_exponent != 0) {
        mantissa |= std::uint64_t{1} << 52;
    }
    // |x| = mantissa * 2^(max(biased_exponent, 1) - 1075), so its bit 0 lies at:
    const int position = std::max(biased_exponent, 1) - 1;
    const unsigned __int128 shifted = static_cast<unsigned __int128>(mantissa) << (position % kLimbBits);
    const int at = position / kLimbBits;
    const bool negative = (bits >> 63) != 0;
    for (int j = 0; j < 3; ++j) {
        const std::int64_t part = static_cast<std::int64_t>(shifted >> (j * kLimbBits)) & kLow;
        limbs_[at + j] += negative ? -part : part;
    }
    lowest_ = std::min(lowest_, at);
    highest_ = std::max(highest_, at + 2);
    if (++adds_ == kAddsBetweenCarries) {
        carry(limbs_, lowest_, top());
        adds_ = 0;
    }
    return true;
}

double ExactSum::rounded(int scale) const noexcept {
    if (highest_ < 0) {
        return 0.0;
    }
    const int low = lowest_;
    int top = this->top();
    Limbs magnitude;
    std::copy(limbs_ + low, limbs_ + top + 1, magnitude + low);
    carry(magnitude, low, top);
    const bool negative = magnitude[top] < 0;
    if (negative) {
        for (int j = low; j <= top; ++j) {
            magnitude[j] = -magnitude[j];
        }
        carry(magnitude, low, top);
    }
    while (top >= low && magnitude[top] == 0) {
        --top;
    }
    if (top < low) {
        return 0.0;
    }
    // The three limbs from the top one down as one integer, the rest only as
    // whether any bit of them is set.
    auto limb = [&](int j) { return static_cast<unsigned __int128>(j >= low ? magnitude[j] : 0); };
    const unsigned __int128 head = (limb(top) << (2 * kLimbBits)) | (limb(top - 1) << kLimbBits) | limb(top - 2);
    const bool below_head =
        std::any_of(magnitude + low, magnitude + std::max(low, top - 2), [](std::int64_t part) { return part != 0; });
    const int head_exponent = kLimbBits * (top - 2) - 1074 - scale;  // the worth of head's bit 0
    const int width = 128 - std::countl_zero(static_cast<std::uint64_t>(head >> 64));  // the top limb is not 0
    // 53 bits are kept; fewer below the normal range, where the last is worth 2^-1074.
    const int last_exponent = std::max(head_exponent + width - 53, -1074);
    const int dropped = last_exponent - head_exponent;  // at least 1
    if (dropped > width) {
        return negative ? -0.0 : 0.0;  // below half the smallest subnormal
    }
    const unsigned __int128 kept = head >> dropped;
    const unsigned __int128 rest = head - (kept << dropped);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (dropped - 1);
    const bool up = rest > half || (rest == half && (below_head || (kept & 1) != 0));
    const double value = std::ldexp(static_cast<double>(static_cast<std::uint64_t>(kept) + up), last_exponent);
    return negative ? -value : value;
}

// The exponent field of x, which fixes the unit in the last place that x is a
// multiple of; 0x7FF, no bound, for zero, which adds nothing to a sum.
inline int exponent_field(double x) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    return (bits << 1) == 0 ? 0x7FF : static_cast<int>((bits >> 52) & 0x7FF);
}

// Simple average: a running window sum s with a compensation c. Each step
// adds the exact change (entering minus leaving input) to s and the rounding
// lost to c, so s + c is the window's sum but for the roundings of c itself,
// and a small input absorbed beside a huge one is back once the huge one has
// left. The last two members say how far s + c can be trusted.
struct Window {
    double s = 0.0;
    double c = 0.0;
    // The sum of |c| over the steps since the window was last counted
    // exactly: at least each of those |c|. Each step rounds twice, by at most
    // 2^-53 of c and of what it adds to c (at most |c| + |previous c|), so
    // |s + c - window sum| is below 2^-51 * drift, and below 2^-50 * drift
    // with the roundings of drift itself. NaN: not known.
    double drift = 0.0;
    // The smallest exponent field among the nonzero inputs since the last
    // exact count: every input, and so every s, c and rounding error since, is
    // a multiple of the unit in the last place of that exponent.
    int least_exponent = 0x7FF;
};

inline void slide(Window &w, double entering, double leaving) noexcept {
    w.least_exponent = std::min(w.least_exponent, exponent_field(entering));
    const Split change = two_sum(entering, -leaving);
    const Split step = two_sum(w.s, change.sum);
    w.s = step.sum;
    w.c += step.error + change.error;
    w.drift += std::fabs(w.c);
}

// True when c has not been rounded since the last exact count, so s + c is
// the window's sum exactly: a sum of multiples of a unit u is exact below
// 2^53 u, and while every |c| stays below 2^52 u neither addition feeding c
// can have reached that. False once an overflow or a non-finite input has
// made drift NaN.
inline bool exact(const Window &w) noexcept {
    // 2^53 u as the double of exponent field max(least_exponent, 1) + 1
    // (subnormals share the unit of field 1); infinite from field 0x7FE up.
    const int field = std::min(std::max(w.least_exponent, 1) + 1, 0x7FF);
    const double limit = std::bit_cast<double>(static_cast<std::uint64_t>(field) << 52);
    return 2.0 * w.drift < limit;
}

// True when sum.sum, s + c rounded, is the correctly rounded window sum
// although c may have been rounded: the window sum lies within 2^-50 * drift
// of s + c = sum.sum + sum.error, and that interval lies strictly within half
// the gap to the neighbour toward zero (the smaller one) on either side.
inline bool rounds_to_sum(const Window &w, const Split &sum) noexcept {
    const double magnitude = std::fabs(sum.sum);
    // NaN for a zero sum, whose neighbours are too close to tell apart.
    const double gap = magnitude - std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) - 1);
    return 2.0 * (std::fabs(sum.error) + 0x1p-50 * w.drift) < gap;
}

// The mean of inputs first .. first + period - 1 from their exact sum, with `w`
// reset to that sum; false when one of them is infinite or NaN.
template <class In>
[[gnu::noinline]] bool recount(In x, Py_ssize_t first, Py_ssize_t period, double divisor, Window &w,
                               double &mean) noexcept {
    ExactSum total;
    int least_exponent = 0x7FF;
    for (Py_ssize_t i = 0; i < period; ++i) {
        const double value = x[first + i];
        if (!total.add(value)) {
            return false;
        }
        least_exponent = std::min(least_exponent, exponent_field(value));
    }
    const double sum = total.rounded(0);
    if (std::isinf(sum)) {
        // The sum is beyond the double range, the mean is not: scale down
        // (periods are below 2^63), divide, scale back. The running sum
        // cannot hold it, so the next window is counted afresh too.
        mean = total.rounded(64) / divisor * 0x1p64;
        w = Window{0.0, 0.0, std::numeric_limits<double>::quiet_NaN(), least_exponent};
        return true;
    }
    total.add(-sum);
    const double remainder = total.rounded(0);
    w = Window{sum, remainder, std::fabs(remainder), least_exponent};
    mean = sum / divisor;
    return true;
}

// The values from window `from` on, where window `from` holds an infinite or
// NaN input: the plain sum of the non-finite inputs of the window, slid
// along. It stays infinite while only infinities of one sign are in the
// window and turns NaN, for the rest of the run, when one of them leaves or a
// NaN or an infinity of the other sign enters. The leaving input is taken off
// before the entering one is added, so finite inputs never overflow into it.
template <class In>
void non_finite_tail(In x, Py_ssize_t period, Py_ssize_t from, Py_ssize_t count, double divisor,
                     double *out) noexcept {
    double s = 0.0;
    for (Py_ssize_t i = 0; i < period; ++i) {
        if (!std::isfinite(x[from + i])) {
            s += x[from + i];
        }
    }
    out[from] = s / divisor;
    for (Py_ssize_t k = from + 1; k < count; ++k) {
        s = (s - x[k - 1]) + x[period - 1 + k];
        out[k] = s / divisor;
    }
}

// Slides `w` over windows first .. end - 1 and writes their means; true when
// every one was exact and finite. drift only grows and least_exponent only
// shrinks, so exact at the end means exact throughout.
template <class In>
bool slide_exactly(In x, Py_ssize_t period, Py_ssize_t first, Py_ssize_t end, double divisor, Window &w,
                   double *out) noexcept {
    double largest = 0.0;
    for (Py_ssize_t k = first; k < end; ++k) {
        slide(w, x[period - 1 + k], x[k - 1]);
        const double sum = w.s + w.c;
        largest = std::max(largest, std::fabs(sum));
        out[k] = sum / divisor;
    }
    return exact(w) && largest <= std::numeric_limits<double>::max();
}

// Windows slid between two tests of exactness.
constexpr Py_ssize_t kBlock = 128;

// The means of the windows of inputs k .. k + period - 1, for k in 0 .. count - 1
// (count >= 1). Each mean is the correctly rounded window sum, divided: from
// the running sum where that is known to round to it, else from an exact count.
template <class In>
void simple_average(In x, Py_ssize_t period, Py_ssize_t count, double *out) noexcept {
    const double divisor = static_cast<double>(period);
    Window w;
    if (!recount(x, 0, period, divisor, w, out[0])) {
        non_finite_tail(x, period, 0, count, divisor, out);
        return;
    }
    for (Py_ssize_t first = 1; first < count; first += kBlock) {
        const Py_ssize_t end = std::min(count, first + kBlock);
        const Window before = w;
        if (slide_exactly(x, period, first, end, divisor, w, out)) [[likely]] {
            continue;
        }
        // Again, window by window.
        w = before;
        for (Py_ssize_t k = first; k < end; ++k) {
            slide(w, x[period - 1 + k], x[k - 1]);
            const Split sum = two_sum(w.s, w.c);
            if ((exact(w) && std::fabs(sum.sum) <= std::numeric_limits<double>::max()) || rounds_to_sum(w, sum)) {
                out[k] = sum.sum / divisor;
            } else if (!recount(x, k, period, divisor, w, out[k])) {
                non_finite_tail(x, period, k, count, divisor, out);
                return;
            }
        }
    }
}

// The sum np.sum takes of a one-dimensional float64 run: pairwise halves down
// to blocks of at most 128, each summed in eight running partial sums, so the
// exponential average starts from the seed the NumPy form of it has.
template <class In>
double pairwise_sum(In x, Py_ssize_t first, Py_ssize_t n) noexcept {
    if (n > 128) {
        Py_ssize_t half = n / 2;
        half -= half % 8;
        return pairwise_sum(x, first, half) + pairwise_sum(x, first + half, n - half);
    }
    double sum = 0.0;
    Py_ssize_t i = 0;
    if (n >= 8) {
        double r[8];
        for (int j = 0; j < 8; ++j) {
            r[j] = x[first + j];
        }
        for (i = 8; i < n - n % 8; i += 8) {
            for (int j = 0; j < 8; ++j) {
                r[j] += x[first + i + j];
            }
        }
        sum = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    }
    for (; i < n; ++i) {
        sum += x[first + i];
    }
    return sum;
}

// Exponential average: seeded with the simple average of inputs 0..period-1,
// then v = (x - v) * k + v; the first `unstable` steps are consumed unseen.
template <class In>
void exponential_average(In x, Py_ssize_t period, Py_ssize_t unstable, Py_ssize_t count, double *out) noexcept {
    const double k = 2.0 / static_cast<double>(period + 1);
    double v = pairwise_sum(x, 0, period) / static_cast<double>(period);
    const Py_ssize_t first_out = period - 1 + unstable;
    for (Py_ssize_t i = period; i <= first_out; ++i) {
        v = (x[i] - v) * k + v;
    }
    out[0] = v;
    for (Py_ssize_t j = 1; j < count; ++j) {
        v = (x[first_out + j] - v) * k + v;
        out[j] = v;
    }
}

// --- smoother ------------------------------------------------------------------------

// TA_outcomes.<member> as the namespace holds it now (a new reference).
PyObject *code(frame::Outcome outcome) noexcept { return frame::outcome_member(outcome).release(); }

// TA_GLOBALS_UNSTABLE_PERIOD(smootherType(kind)), both looked up on corevals
// and called now, so a rebinding there, or a change to the enumeration,
// takes effect at the next call; -1 with an exception on failure.
Wide unstable_period(PyObject *kind) noexcept {
    Ref corevals = frame::global(kCorevals);
    Ref getter = corevals ? Ref::steal(PyObject_GetAttr(corevals.get(), frame::kUnstablePeriod.get())) : Ref();
    Ref kinds = getter ? Ref::steal(PyObject_GetAttr(corevals.get(), frame::kSmootherType.get())) : Ref();
    Ref member = kinds ? Ref::steal(PyObject_CallOneArg(kinds.get(), kind)) : Ref();
    Ref answer = member ? Ref::steal(PyObject_CallOneArg(getter.get(), member.get())) : Ref();
    IndexArg period;
    if (!answer || to_index(answer.get(), period) < 0) {
        return -1;
    }
    if (period.value < 0) {
        PyErr_Format(PyExc_ValueError, "unstable period must be >= 0, got %S", period.object.get());
        return -1;
    }
    return period.value;
}

// The byte range [low, high) of elements first..last of a view of the
// strided form; addresses as integers, which wrap where pointers could not.
std::pair<std::uintptr_t, std::uintptr_t> bytes_of(const frame::BufferView &view, Py_ssize_t first,
                                                   Py_ssize_t last) noexcept {
    const auto data = reinterpret_cast<std::uintptr_t>(view.data);
    const std::uintptr_t a = data + static_cast<std::uintptr_t>(first * view.stride());
    const std::uintptr_t b = data + static_cast<std::uintptr_t>(last * view.stride());
    return {std::min(a, b), std::max(a, b) + sizeof(double)};
}

PyObject *smoother(Call &call) noexcept {
    IndexArg start;
    IndexArg end;
    IndexArg period;
    IndexArg kind;
    if (to_index(call.object(0), start) < 0 || to_index(call.object(1), end) < 0 ||
        to_index(call.object(3), period) < 0 || to_index(call.object(4), kind) < 0) {
        return nullptr;
    }
    if (start.value < 0) {
        return code(frame::Outcome::StartIndexOutOfRange);
    }
    int before = end.value < 0 ? 1 : less(end, start);
    if (before != 0) {
        return before < 0 ? nullptr : code(frame::Outcome::EndIndexOutOfRange);
    }
    if (period.value < 1) {
        return code(frame::Outcome::BadParam);
    }
    if (kind.value != 0 && kind.value != 1) {
        return code(frame::Outcome::MaKindNotOffered);
    }

    frame::HeldBuffer in;
    frame::HeldBuffer begin;
    frame::HeldBuffer count;
    frame::HeldBuffer out;
    if (acquire(in, call.object(2), "inReal", Element::Double, false) < 0 ||
        acquire(begin, call.object(5), "outBegIdx", Element::Index, true) < 0 ||
        acquire(count, call.object(6), "outNBElement", Element::Index, true) < 0 ||
        acquire(out, call.object(7), "outReal", Element::Double, true) < 0) {
        return nullptr;
    }
    const frame::BufferView &inputs = in.view();
    const frame::BufferView &outputs = out.view();
    if (begin.view().extent() < 1 || count.view().extent() < 1) {
        return code(frame::Outcome::BadParam);
    }
    if (inputs.extent() < end.value + 1) {
        return code(frame::Outcome::EndIndexOutOfRange);
    }
    const Wide unstable = unstable_period(kind.object.get());
    if (unstable < 0) {
        return nullptr;
    }
    const Wide lookback = period.value - 1 + unstable;
    if (std::max(start.value, lookback) > end.value) {
        begin.set_index(0, 0);
        count.set_index(0, 0);
        return code(frame::Outcome::Success);
    }
    // From here every value lies in 0..endIdx, which indexes the input.
    const auto first = static_cast<Py_ssize_t>(std::max(start.value, lookback));
    const auto last = static_cast<Py_ssize_t>(end.value);
    const Py_ssize_t n = last - first + 1;
    if (outputs.extent() < n) {
        return code(frame::Outcome::BadParam);
    }
    const bool exponential = kind.value == 1;
    const auto steps = exponential ? static_cast<Py_ssize_t>(unstable) : 0;  // consumed before the first value
    const auto width = static_cast<Py_ssize_t>(period.value);
    const Py_ssize_t first_read = first - steps - width + 1;

    // Values go straight into outReal when it is a C array of doubles and
    // shares no memory with the inputs read; otherwise into scratch first, so
    // the inputs are read before any is overwritten.
    const auto [read_low, read_high] = bytes_of(inputs, first_read, last);
    const auto [written_low, written_high] = bytes_of(outputs, 0, n - 1);
    double *values = outputs.as_array<double>();
    std::unique_ptr<double[], decltype(&PyMem_Free)> scratch(nullptr, PyMem_Free);
    if (values == nullptr || (written_low < read_high && read_low < written_high)) {
        scratch.reset(static_cast<double *>(PyMem_Malloc(static_cast<size_t>(n) * sizeof(double))));
        values = scratch.get();
        if (values == nullptr) {
            return PyErr_NoMemory();
        }
    }
    const auto average = [&](auto x) {
        if (exponential) {
            exponential_average(x, width, steps, n, values);
        } else {
            simple_average(x, width, n, values);
        }
    };
    if (inputs.stride() == sizeof(double)) {
        average(inputs.elements<double>(first_read));
    } else {
        average(inputs.spaced<double>(first_read));
    }
    if (scratch) {
        const auto destination = outputs.spaced<double>();
        for (Py_ssize_t k = 0; k < n; ++k) {
            destination.set(k, values[k]);
        }
    }
    begin.set_index(0, first);
    count.set_index(0, n);  // second: it wins when both are one buffer
    return code(frame::Outcome::Success);
}

// --- the module ------------------------------------------------------------------------

const frame::FunctionDef kSmootherDef{
    .name = "smoother",
    .params = frame::params({
        {"startIdx", Kind::Object}, {"endIdx", Kind::Object}, {"inReal", Kind::Object},
        {"optInTimePeriod", Kind::Object}, {"optInMAType", Kind::Object}, {"outBegIdx", Kind::Object},
        {"outNBElement", Kind::Object}, {"outReal", Kind::Object},
    }),
    .body = smoother,
    .doc = "Moving average of kind optInMAType over inReal[startIdx..endIdx].\n\n"
           "    Writes the values into outReal from position 0, the input index of the\n"
           "    first value into outBegIdx[0] and their count into outNBElement[0], and\n"
           "    answers a TA_outcomes member (see the module docstring of\n"
           "    korvel.ta_func.smoother).\n    ",
    .annotated = false,
};

constexpr frame::Statement kStatements[] = {
    frame::import_as("numpy", "np"),
    frame::import_from(2, "outcomes", {"TA_outcomes"}),
    frame::import_from(1, "", {"corevals"}),
    frame::define(kSmootherDef),
};

const frame::ModuleDef kModule{.statements = kStatements};

}  // namespace

PyMODINIT_FUNC PyInit__smoothing() { return frame::initialize_module(kModule); }
