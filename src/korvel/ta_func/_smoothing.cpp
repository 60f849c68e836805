// The native core of the stand-in moving averages: smoother's simple and
// exponential averages over an index range of a buffer, which smoother.py
// binds. It imports corevals, so corevals must not import it (its zero test
// lives in _zerotest).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

bool fits(const Py_buffer &buffer, Element element) noexcept {
    return buffer.ndim == 1 && buffer.suboffsets == nullptr && buffer.itemsize == 8 &&
           frame::format_describes(buffer.format, element);
}

// A one-dimensional buffer of any stride, held for the length of a call.
class Strided {
public:
    Strided() noexcept = default;
    Strided(const Strided &) = delete;
    Strided &operator=(const Strided &) = delete;
    ~Strided() {
        if (held_) {
            PyBuffer_Release(&buffer_);
        }
    }

    // Holds the buffer of `object`, refused (TypeError, ValueError) as the
    // NumPy view np.asarray(memoryview(object)) would be; 0, or -1 with an exception.
    int acquire(PyObject *object, const char *name, Element element, bool writable) noexcept;

    char *data() const noexcept { return static_cast<char *>(buffer_.buf); }
    Py_ssize_t length() const noexcept { return buffer_.shape[0]; }
    Py_ssize_t stride() const noexcept { return buffer_.strides[0]; }
    char *at(Py_ssize_t i) const noexcept { return data() + i * stride(); }

private:
    int take(PyObject *object, Element element) noexcept;
    int through_numpy(PyObject *object, const char *name, Element element, bool writable) noexcept;

    Py_buffer buffer_;
    bool held_ = false;
};

// 1 when the buffer of `object` is held and fits, 0 when it does not (nothing
// held, no exception).
int Strided::take(PyObject *object, Element element) noexcept {
    if (PyObject_GetBuffer(object, &buffer_, PyBUF_RECORDS_RO) < 0) {
        PyErr_Clear();
        return 0;
    }
    if (!fits(buffer_, element)) {
        PyBuffer_Release(&buffer_);
        return 0;
    }
    held_ = true;
    return 1;
}

int Strided::acquire(PyObject *object, const char *name, Element element, bool writable) noexcept {
    if (take(object, element) == 1) [[likely]] {
        if (writable && buffer_.readonly) {
            PyErr_Format(PyExc_ValueError, "%s must be a writable buffer", name);
            return -1;
        }
        return 0;
    }
    return through_numpy(object, name, element, writable);
}

// The slow road for buffers the quick test does not take: the NumPy view
// names the fault; a view it accepts is held through the array instead.
int Strided::through_numpy(PyObject *object, const char *name, Element element, bool writable) noexcept {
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
    if (take(array.get(), element) == 1) {
        return 0;
    }
    PyErr_Format(PyExc_TypeError, "%s is a buffer of a layout that cannot be read", name);
    return -1;
}

// --- the averages --------------------------------------------------------------------

// Reads of a buffer's elements from a first position on: contiguous and
// aligned, or by byte stride.
struct Packed {
    const double *base;
    double operator[](Py_ssize_t i) const noexcept { return base[i]; }
};
struct Spaced {
    const char *base;
    Py_ssize_t stride;
    double operator[](Py_ssize_t i) const noexcept {
        double value;
        std::memcpy(&value, base + i * stride, sizeof value);
        return value;
    }
};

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

bool aligned(const char *address) noexcept { return reinterpret_cast<std::uintptr_t>(address) % alignof(double) == 0; }

// The byte range [low, high) of elements first..last of a buffer.
struct Extent {
    std::uintptr_t low;
    std::uintptr_t high;
};
Extent extent_of(const Strided &buffer, Py_ssize_t first, Py_ssize_t last) noexcept {
    auto a = reinterpret_cast<std::uintptr_t>(buffer.at(first));
    auto b = reinterpret_cast<std::uintptr_t>(buffer.at(last));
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

void write_index(const Strided &buffer, Py_ssize_t value) noexcept { std::memcpy(buffer.data(), &value, sizeof value); }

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

    Strided in;
    Strided begin;
    Strided count;
    Strided out;
    if (in.acquire(call.object(2), "inReal", Element::Double, false) < 0 ||
        begin.acquire(call.object(5), "outBegIdx", Element::Index, true) < 0 ||
        count.acquire(call.object(6), "outNBElement", Element::Index, true) < 0 ||
        out.acquire(call.object(7), "outReal", Element::Double, true) < 0) {
        return nullptr;
    }
    if (begin.length() < 1 || count.length() < 1) {
        return code(frame::Outcome::BadParam);
    }
    if (in.length() < end.value + 1) {
        return code(frame::Outcome::EndIndexOutOfRange);
    }
    Wide unstable = 0;
    if (unstable_period(kind.object.get(), unstable) < 0) {
        return nullptr;
    }
    const Wide lookback = period.value - 1 + unstable;
    if (std::max(start.value, lookback) > end.value) {
        write_index(begin, 0);
        write_index(count, 0);
        return code(frame::Outcome::Success);
    }
    // From here every value lies in 0..endIdx, which indexes the input.
    const auto first = static_cast<Py_ssize_t>(std::max(start.value, lookback));
    const auto last = static_cast<Py_ssize_t>(end.value);
    const Py_ssize_t n = last - first + 1;
    if (out.length() < n) {
        return code(frame::Outcome::BadParam);
    }
    const bool exponential = kind.value == 1;
    const auto steps = exponential ? static_cast<Py_ssize_t>(unstable) : 0;  // consumed before the first value
    const auto width = static_cast<Py_ssize_t>(period.value);
    const Py_ssize_t first_read = first - steps - width + 1;

    // Values go straight into outReal when it is packed and shares no memory
    // with the inputs read; otherwise into scratch first, so the inputs are
    // read before any is overwritten.
    const Extent read = extent_of(in, first_read, last);
    const Extent written = extent_of(out, 0, n - 1);
    const bool direct = out.stride() == sizeof(double) && aligned(out.data()) &&
                        (written.high <= read.low || read.high <= written.low);
    Scratch scratch;
    double *values = direct ? reinterpret_cast<double *>(out.data()) : scratch.allocate(n);
    if (values == nullptr) {
        return nullptr;
    }
    const char *inputs = in.at(first_read);
    if (in.stride() == sizeof(double) && aligned(inputs)) {
        average(Packed{reinterpret_cast<const double *>(inputs)}, exponential, width, steps, n, values);
    } else {
        average(Spaced{inputs, in.stride()}, exponential, width, steps, n, values);
    }
    if (!direct) {
        for (Py_ssize_t k = 0; k < n; ++k) {
            std::memcpy(out.at(k), &values[k], sizeof(double));
        }
    }
    write_index(begin, first);
    write_index(count, n);  // second: it wins when both are one buffer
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
