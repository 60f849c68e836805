// The native core of the stand-in moving averages: smoother's simple and
// exponential averages over an index range of a buffer, which smoother.py
// binds. It imports corevals, so corevals must not import it (its zero test
// lives in _zerotest).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frame.hpp"

namespace {

using frame::Call;
using frame::Element;
using frame::Kind;
using frame::Name;
using frame::Ref;

const Name kAsarray{"asarray"};
const Name kFloat64{"float64"};
const Name kNdim{"ndim"};
const Name kKind{"kind"};
const Name kItemsize{"itemsize"};
const Name kFlags{"flags"};
const Name kWriteable{"writeable"};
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
    bool saturated = false;
};

int to_index(PyObject *argument, IndexArg &out) noexcept {
    out.object = Ref::steal(PyNumber_Index(argument));
    if (!out.object) {
        return -1;
    }
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(out.object.get(), &overflow);
    if (value == -1 && PyErr_Occurred()) {
        return -1;
    }
    out.saturated = overflow != 0;
    out.value = overflow == 0 ? value : overflow > 0 ? kBeyond : -kBeyond;
    return 0;
}

// left < right; two saturated values are compared as the ints they stand for.
int less(const IndexArg &left, const IndexArg &right) noexcept {
    if (left.saturated && right.saturated) {
        return PyObject_RichCompareBool(left.object.get(), right.object.get(), Py_LT);
    }
    return left.value < right.value;
}

// --- buffers -----------------------------------------------------------------------

// The slow road for buffers the strided form does not take: the NumPy view
// names the fault; a view it accepts is held through the array instead.
int through_numpy(frame::HeldBuffer &held, PyObject *object, const char *name, Element element,
                  bool writable) noexcept {
    Ref view = Ref::steal(PyMemoryView_FromObject(object));
    if (!view) {
        return -1;
    }
    Ref asarray = frame::global_attr(frame::kNp, kAsarray);
    if (!asarray) {
        return -1;
    }
    Ref array = Ref::steal(PyObject_CallOneArg(asarray.get(), view.get()));
    if (!array) {
        return -1;
    }
    Ref ndim = Ref::steal(PyObject_GetAttr(array.get(), kNdim.get()));
    Ref dtype = Ref::steal(PyObject_GetAttr(array.get(), frame::kDtype.get()));
    if (!ndim || !dtype) {
        return -1;
    }
    Ref one = Ref::steal(PyLong_FromLong(1));
    if (!one) {
        return -1;
    }
    int bad = PyObject_RichCompareBool(ndim.get(), one.get(), Py_NE);
    if (bad == 0 && element == Element::Double) {
        Ref float64 = frame::global_attr(frame::kNp, kFloat64);
        bad = float64 ? PyObject_RichCompareBool(dtype.get(), float64.get(), Py_NE) : -1;
    } else if (bad == 0) {
        Ref kind = Ref::steal(PyObject_GetAttr(dtype.get(), kKind.get()));
        Ref itemsize = Ref::steal(PyObject_GetAttr(dtype.get(), kItemsize.get()));
        Ref letter = Ref::steal(PyUnicode_FromString("i"));
        Ref size = Ref::steal(PyLong_FromSize_t(sizeof(Py_ssize_t)));
        if (!kind || !itemsize || !letter || !size) {
            return -1;
        }
        bad = PyObject_RichCompareBool(kind.get(), letter.get(), Py_NE);
        if (bad == 0) {
            bad = PyObject_RichCompareBool(itemsize.get(), size.get(), Py_NE);
        }
    }
    if (bad < 0) {
        return -1;
    }
    if (bad) {
        PyErr_Format(PyExc_TypeError,
                     element == Element::Double
                         ? "%s must be a one-dimensional float64 buffer, got %S dimension(s) of %S"
                         : "%s must be a one-dimensional buffer of pointer-sized integers, got %S dimension(s) of %S",
                     name, ndim.get(), dtype.get());
        return -1;
    }
    if (writable) {
        Ref flags = Ref::steal(PyObject_GetAttr(array.get(), kFlags.get()));
        Ref writeable = flags ? Ref::steal(PyObject_GetAttr(flags.get(), kWriteable.get())) : Ref();
        int truth = writeable ? PyObject_IsTrue(writeable.get()) : -1;
        if (truth < 0) {
            return -1;
        }
        if (!truth) {
            PyErr_Format(PyExc_ValueError, "%s must be a writable buffer", name);
            return -1;
        }
    }
    if (held.acquire_strided(array.get(), element) == 1) {
        return 0;
    }
    PyErr_Format(PyExc_TypeError, "%s is a buffer of a layout that cannot be read", name);
    return -1;
}

// Holds the buffer of `object` in the frame's strided form, refused
// (TypeError, ValueError) as the NumPy view np.asarray(memoryview(object))
// would be; 0, or -1 with an exception.
int acquire(frame::HeldBuffer &held, PyObject *object, const char *name, Element element, bool writable) noexcept {
    if (held.acquire_strided(object, element) == 1) [[likely]] {
        if (writable && held.readonly()) {
            PyErr_Format(PyExc_ValueError, "%s must be a writable buffer", name);
            return -1;
        }
        return 0;
    }
    return through_numpy(held, object, name, element, writable);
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

// Simple average: a running window sum s with its compensation c (s + c is
// the window's sum to about one rounding). Each step adds the exact change
// (entering minus leaving input) to s, and the rounding lost to c, so a
// small input absorbed beside a huge one is back once the huge one has left.
// While s is not finite (an infinite or NaN input, or an overflow) the value
// is s itself: infinite while an infinity is in the window, NaN from when it
// leaves or a NaN enters, for the rest of the run; a non-finite s stays so.
struct Window {
    double s;
    double c;
};

double mean(Window w, double divisor) noexcept { return (std::isfinite(w.s) ? w.s + w.c : w.s) / divisor; }

// The means of the windows of inputs k .. k + period - 1, for k in 0 .. count - 1.
template <class In>
void simple_average(In x, Py_ssize_t period, Py_ssize_t count, double *out) noexcept {
    const double divisor = static_cast<double>(period);
    Window w{0.0, 0.0};
    for (Py_ssize_t i = 0; i < period; ++i) {
        const Split step = two_sum(w.s, x[i]);
        w.s = step.sum;
        w.c += step.error;
    }
    out[0] = mean(w, divisor);
    for (Py_ssize_t k = 1; k < count; ++k) {
        const Split change = two_sum(x[period - 1 + k], -x[k - 1]);
        const Split step = two_sum(w.s, change.sum);
        w.s = step.sum;
        w.c += step.error + change.error;
        out[k] = mean(w, divisor);
    }
}

// The sum np.sum takes of a one-dimensional float64 run: pairwise halves down
// to blocks of at most 128, each summed in eight running partial sums, so the
// exponential average starts from the seed the NumPy form of it has.
template <class In>
double pairwise_sum(In x, Py_ssize_t first, Py_ssize_t n) noexcept {
    if (n < 8) {
        double sum = 0.0;
        for (Py_ssize_t i = 0; i < n; ++i) {
            sum += x[first + i];
        }
        return sum;
    }
    if (n <= 128) {
        double r[8];
        for (int j = 0; j < 8; ++j) {
            r[j] = x[first + j];
        }
        Py_ssize_t i = 8;
        for (; i < n - n % 8; i += 8) {
            for (int j = 0; j < 8; ++j) {
                r[j] += x[first + i + j];
            }
        }
        double sum = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) {
            sum += x[first + i];
        }
        return sum;
    }
    Py_ssize_t half = n / 2;
    half -= half % 8;
    return pairwise_sum(x, first, half) + pairwise_sum(x, first + half, n - half);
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
// takes effect at the next call.
int unstable_period(PyObject *kind, Wide &unstable) noexcept {
    Ref corevals = frame::global(kCorevals);
    if (!corevals) {
        return -1;
    }
    Ref getter = Ref::steal(PyObject_GetAttr(corevals.get(), frame::kUnstablePeriod.get()));
    if (!getter) {
        return -1;
    }
    Ref kinds = Ref::steal(PyObject_GetAttr(corevals.get(), frame::kSmootherType.get()));
    if (!kinds) {
        return -1;
    }
    Ref member = Ref::steal(PyObject_CallOneArg(kinds.get(), kind));
    if (!member) {
        return -1;
    }
    Ref answer = Ref::steal(PyObject_CallOneArg(getter.get(), member.get()));
    if (!answer) {
        return -1;
    }
    IndexArg period;
    if (to_index(answer.get(), period) < 0) {
        return -1;
    }
    if (period.value < 0) {
        PyErr_Format(PyExc_ValueError, "unstable period must be >= 0, got %S", period.object.get());
        return -1;
    }
    unstable = period.value;
    return 0;
}

// Scratch values for a run whose output buffer cannot take them directly.
class Scratch {
public:
    Scratch() noexcept = default;
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch() { PyMem_Free(values_); }

    double *allocate(Py_ssize_t n) noexcept {
        values_ = static_cast<double *>(PyMem_Malloc(static_cast<size_t>(n) * sizeof(double)));
        if (values_ == nullptr) {
            PyErr_NoMemory();
        }
        return values_;
    }

private:
    double *values_ = nullptr;
};

// The byte range [low, high) of elements first..last of a view of the
// strided form; addresses as integers, which wrap where pointers could not.
struct Extent {
    std::uintptr_t low;
    std::uintptr_t high;
};
Extent extent_of(const frame::BufferView &view, Py_ssize_t first, Py_ssize_t last) noexcept {
    const auto data = reinterpret_cast<std::uintptr_t>(view.data);
    const std::uintptr_t a = data + static_cast<std::uintptr_t>(first * view.stride());
    const std::uintptr_t b = data + static_cast<std::uintptr_t>(last * view.stride());
    return a <= b ? Extent{a, b + sizeof(double)} : Extent{b, a + sizeof(double)};
}

template <class In>
void average(In x, bool exponential, Py_ssize_t period, Py_ssize_t unstable, Py_ssize_t count,
             double *out) noexcept {
    if (exponential) {
        exponential_average(x, period, unstable, count, out);
    } else {
        simple_average(x, period, count, out);
    }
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
    Wide unstable = 0;
    if (unstable_period(kind.object.get(), unstable) < 0) {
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
    const Extent read = extent_of(inputs, first_read, last);
    const Extent written = extent_of(outputs, 0, n - 1);
    double *direct = outputs.as_array<double>();
    if (direct != nullptr && !(written.high <= read.low || read.high <= written.low)) {
        direct = nullptr;
    }
    Scratch scratch;
    double *values = direct != nullptr ? direct : scratch.allocate(n);
    if (values == nullptr) {
        return nullptr;
    }
    if (inputs.stride() == sizeof(double)) {
        average(inputs.elements<double>(first_read), exponential, width, steps, n, values);
    } else {
        average(inputs.spaced<double>(first_read), exponential, width, steps, n, values);
    }
    if (values != direct) {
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

constexpr auto kSmootherParams = frame::params({
    {"startIdx", Kind::Object},
    {"endIdx", Kind::Object},
    {"inReal", Kind::Object},
    {"optInTimePeriod", Kind::Object},
    {"optInMAType", Kind::Object},
    {"outBegIdx", Kind::Object},
    {"outNBElement", Kind::Object},
    {"outReal", Kind::Object},
});

const frame::FunctionDef kSmootherDef{
    .name = "smoother",
    .params = kSmootherParams,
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

const frame::ModuleDef kModule{
    .exports = {},
    .statements = kStatements,
};

}  // namespace

PyMODINIT_FUNC PyInit__smoothing() { return frame::initialize_module(kModule); }
