// Input validation shared by the indicator modules: array normalisation, the
// period check, begin-index scans, length checks and NaN-led result arrays.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "frame.hpp"

namespace {

using frame::BufferView;
using frame::Call;
using frame::kDtype;
using frame::kDtypeKeyword;
using frame::Kind;
using frame::kNp;
using frame::Name;
using frame::Ref;

const Name kNdarray{"ndarray"};
const Name kArray{"array"};
const Name kFloat64{"float64"};
const Name kNdim{"ndim"};
const Name kData{"data"};
const Name kCContiguous{"c_contiguous"};
const Name kAscontiguousarray{"ascontiguousarray"};
const Name kIsnan{"isnan"};
const Name kEmpty{"empty"};
const Name kDunderName{"__name__"};

// The native fast paths rest on NumPy's own objects. The load reads nothing of
// NumPy: each object is noted at the first call that meets it, by tests that
// run no interpreter code, and where one is missing or different the fast path
// is simply not taken and the named lookups run.
frame::Kept numpys_isnan;          // NumPy's isnan ufunc
frame::Kept numpys_float64;        // NumPy's float64 type ...
frame::Kept numpys_float64_dtype;  // ... and its dtype, np.dtype(np.float64)

// True when `object` is the static (C-defined) type of that full name. No
// Python class is static, so an impostor written in Python never passes.
bool is_static_type(PyObject *object, const char *name) noexcept {
    if (!PyType_Check(object)) {
        return false;
    }
    auto *type = reinterpret_cast<PyTypeObject *>(object);
    return !PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE) && std::strcmp(type->tp_name, name) == 0;
}

// `np.<member>` while `np` in the namespace is a plain module, whose
// attributes are then exactly its dict's entries: read without running
// interpreter code. Borrowed, or null (an exception set only on a failed lookup).
PyObject *plain_numpy_entry(const Name &member) noexcept {
    PyObject *numpy = PyDict_GetItemWithError(frame::module_globals(), kNp.get());
    if (numpy == nullptr || !PyModule_CheckExact(numpy)) {
        return nullptr;
    }
    return PyDict_GetItemWithError(PyModule_GetDict(numpy), member.get());
}

// Notes NumPy's float64 dtype once `float64` (the value of np.float64) is
// NumPy's float64 type and np.dtype NumPy's dtype type: calling the one on the
// other then runs only NumPy's own code. 0 when noted or not to be noted, -1
// with an exception set.
int note_float64_dtype(PyObject *float64) noexcept {
    if (!is_static_type(float64, "numpy.float64")) {
        return 0;
    }
    PyObject *make_dtype = plain_numpy_entry(kDtype);
    if (make_dtype == nullptr || !is_static_type(make_dtype, "numpy.dtype")) {
        return PyErr_Occurred() ? -1 : 0;
    }
    Ref dtype = Ref::steal(PyObject_CallOneArg(make_dtype, float64));
    if (!dtype) {
        return -1;
    }
    numpys_float64.note(Ref::borrow(float64));
    numpys_float64_dtype.note(std::move(dtype));
    return 0;
}

[[gnu::cold]] PyObject *refuse(const char *message) noexcept {
    PyErr_SetString(PyExc_Exception, message);
    return nullptr;
}

// `np.<member>(argument)`, `np` looked up now.
Ref call_numpy(const Name &member, PyObject *argument) noexcept {
    Ref callee = frame::global_attr(kNp, member);
    return callee ? Ref::steal(PyObject_CallOneArg(callee.get(), argument)) : Ref();
}

// `np.<maker>(argument, dtype=np.float64)`, `np` looked up for each of the two.
Ref make_float64(const Name &maker, PyObject *argument) noexcept {
    Ref make = frame::global_attr(kNp, maker);
    Ref float64 = make ? frame::global_attr(kNp, kFloat64) : Ref();
    if (!float64) {
        return float64;
    }
    PyObject *args[] = {argument, float64.get()};
    return Ref::steal(PyObject_Vectorcall(make.get(), args, 1, kDtypeKeyword.get()));
}

// --- check_array ---------------------------------------------------------------

PyObject *check_array(Call &call) noexcept {
    Ref real = Ref::borrow(call.object(0));
    Ref ndarray = frame::global_attr(kNp, kNdarray);
    int instance = ndarray ? PyObject_IsInstance(real.get(), ndarray.get()) : -1;
    if (instance < 0) {
        return nullptr;
    }
    if (instance == 0) {
        real = make_float64(kArray, real.get());
    }
    Ref dtype = real ? Ref::steal(PyObject_GetAttr(real.get(), kDtype.get())) : Ref();
    Ref float64 = dtype ? frame::global_attr(kNp, kFloat64) : Ref();
    if (!float64) {
        return nullptr;
    }
    if (numpys_float64_dtype.get() == nullptr && note_float64_dtype(float64.get()) < 0) {
        return nullptr;
    }
    // NumPy's own float64 dtype equals NumPy's float64 type, and comparing
    // them runs no interpreter code: that answer needs no comparison.
    bool known_equal = dtype.get() == numpys_float64_dtype.get() && float64.get() == numpys_float64.get();
    int wrong = known_equal ? 0 : frame::compare(dtype.get(), float64.get(), Py_NE);
    if (wrong != 0) {
        return wrong < 0 ? nullptr : refuse("input array type is not double");
    }
    Ref ndim = Ref::steal(PyObject_GetAttr(real.get(), kNdim.get()));
    wrong = ndim ? frame::compare(ndim.get(), frame::kOne.get(), Py_NE) : -1;
    if (wrong != 0) {
        return wrong < 0 ? nullptr : refuse("input array has wrong dimensions");
    }
    Ref data = Ref::steal(PyObject_GetAttr(real.get(), kData.get()));
    Ref contiguous = data ? Ref::steal(PyObject_GetAttr(data.get(), kCContiguous.get())) : Ref();
    int truth = contiguous ? frame::truth(contiguous.get()) : -1;
    if (truth < 0) {
        return nullptr;
    }
    if (truth == 0) {
        real = call_numpy(kAscontiguousarray, real.get());
    }
    return real.release();
}

// --- check_timeperiod ------------------------------------------------------------

PyObject *check_timeperiod(Call &call) noexcept {
    if (call.int32(0) > 1) {
        Py_RETURN_NONE;
    }
    return refuse("function failed with error code 2: Bad Parameter (TA_BAD_PARAM)");
}

// --- begin-index scans -------------------------------------------------------------

// The NaN test through the interpreter: np.isnan(float(value)), looked up afresh.
int missing_by_interpreter(double value) noexcept {
    Ref boxed = Ref::steal(PyFloat_FromDouble(value));
    Ref answer = boxed ? call_numpy(kIsnan, boxed.get()) : Ref();
    return answer ? PyObject_IsTrue(answer.get()) : -1;
}

// True while `np.isnan`, as the named lookup would find it, is NumPy's own:
// the one noted, or before any is noted a ufunc (a static NumPy type) named
// isnan, whose name is fixed at its making and read natively.
int isnan_is_numpys() noexcept {
    PyObject *isnan = plain_numpy_entry(kIsnan);
    if (isnan == nullptr) {
        return PyErr_Occurred() ? -1 : 0;
    }
    if (numpys_isnan.get() != nullptr) {
        return isnan == numpys_isnan.get();
    }
    if (!is_static_type(reinterpret_cast<PyObject *>(Py_TYPE(isnan)), "numpy.ufunc")) {
        return 0;
    }
    Ref held = Ref::borrow(isnan);  // the dict entry is borrowed; keep it while its name is read
    Ref name = Ref::steal(PyObject_GetAttr(isnan, kDunderName.get()));
    if (!name) {
        return -1;
    }
    if (!PyUnicode_Check(name.get()) || PyUnicode_CompareWithASCIIString(name.get(), "isnan") != 0) {
        return 0;
    }
    numpys_isnan.note(std::move(held));
    return 1;
}

// The first position at which no series holds a NaN. The later series are
// read only where the earlier ones hold values, and never past their end.
int begin_index(std::span<const BufferView> series) noexcept {
    const Py_ssize_t n = series[0].extent();
    const int native = n > 0 ? isnan_is_numpys() : 0;  // an empty scan looks up nothing
    if (native < 0) {
        return -1;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Series by series up to the first missing element or failed test.
        int missing = 0;
        for (size_t k = 0; missing == 0 && k < series.size(); ++k) {
            double value;
            if (!frame::read(series[k], i, value)) {
                return -1;
            }
            missing = native ? std::isnan(value) : missing_by_interpreter(value);
        }
        if (missing < 0) {
            return -1;
        }
        if (missing == 0) {
            if (i > INT32_MAX) {
                PyErr_SetString(PyExc_OverflowError, "begin index too large to convert to int");
                return -1;
            }
            return static_cast<int>(i);
        }
    }
    PyErr_SetString(PyExc_Exception, "inputs are all NaN");
    return -1;
}

// --- length checks ---------------------------------------------------------------------

PyObject *common_length(std::span<const BufferView> series) noexcept {
    const Py_ssize_t n = series[0].extent();
    for (const BufferView &view : series.subspan(1)) {
        if (view.extent() != n) {
            return refuse("input array lengths are different");
        }
    }
    return PyLong_FromSsize_t(n);
}

// check_begidx1 .. check_begidx4 and check_length2 .. check_length4: the scan
// or the comparison over the series given.
template <auto Over, class... Series>
auto over_series(Series... series, int) noexcept {
    const BufferView views[] = {series...};
    return Over(std::span<const BufferView>(views));
}

using V = frame::ConstDoubleView;
constexpr auto check_begidx1 = over_series<begin_index, V>;
constexpr auto check_begidx2 = over_series<begin_index, V, V>;
constexpr auto check_begidx3 = over_series<begin_index, V, V, V>;
constexpr auto check_begidx4 = over_series<begin_index, V, V, V, V>;
constexpr auto check_length2 = over_series<common_length, V, V>;
constexpr auto check_length3 = over_series<common_length, V, V, V>;
constexpr auto check_length4 = over_series<common_length, V, V, V, V>;

// --- make_double_array -------------------------------------------------------------------

PyObject *make_double_array(Call &call) noexcept {
    PyObject *lookback = call.object(1);
    Ref shape = Ref::steal(PyTuple_Pack(1, call.object(0)));
    Ref outreal = shape ? make_float64(kEmpty, shape.get()) : Ref();
    Ref nan = outreal ? frame::global_attr(kNp, frame::kNan) : Ref();
    if (!nan) {
        return nullptr;
    }
    PyMappingMethods *mapping = Py_TYPE(outreal.get())->tp_as_mapping;
    if (mapping == nullptr || mapping->mp_ass_subscript == nullptr) {
        PyErr_Format(PyExc_TypeError, "'%.200s' object does not support slice %.10s", Py_TYPE(outreal.get())->tp_name,
                     "assignment");
        return nullptr;
    }
    Ref head = Ref::steal(PySlice_New(nullptr, lookback, nullptr));
    if (!head || PyObject_SetItem(outreal.get(), head.get(), nan.get()) < 0) {
        return nullptr;
    }
    return outreal.release();
}

// --- the module ------------------------------------------------------------------------------

const frame::FunctionDef kCheckArray{
    .name = "check_array", .params = frame::params({{"real", Kind::Object, "Any"}}), .body = check_array,
    .returns = "np.ndarray"};
const frame::FunctionDef kCheckTimeperiod{
    .name = "check_timeperiod", .params = frame::params({{"timeperiod", Kind::Int32}}), .body = check_timeperiod,
    .returns = "None"};
const frame::FunctionDef kCheckBegidx1{.name = "check_begidx1", .params = frame::native_params<check_begidx1>({"a1"})};
const frame::FunctionDef kCheckBegidx2{
    .name = "check_begidx2", .params = frame::native_params<check_begidx2>({"a1", "a2"})};
const frame::FunctionDef kCheckBegidx3{
    .name = "check_begidx3", .params = frame::native_params<check_begidx3>({"a1", "a2", "a3"})};
const frame::FunctionDef kCheckBegidx4{
    .name = "check_begidx4", .params = frame::native_params<check_begidx4>({"a1", "a2", "a3", "a4"})};
const frame::FunctionDef kCheckLength2{
    .name = "check_length2", .params = frame::native_params<check_length2>({"a1", "a2"})};
const frame::FunctionDef kCheckLength3{
    .name = "check_length3", .params = frame::native_params<check_length3>({"a1", "a2", "a3"})};
const frame::FunctionDef kCheckLength4{
    .name = "check_length4", .params = frame::native_params<check_length4>({"a1", "a2", "a3", "a4"})};
const frame::FunctionDef kMakeDoubleArray{
    .name = "make_double_array", .params = frame::params({{"length", Kind::ExactInt}, {"lookback", Kind::ExactInt}}),
    .body = make_double_array, .returns = "np.ndarray"};

const frame::NativeExport kExports[] = {
    frame::native_export<check_begidx1, kCheckBegidx1>(), frame::native_export<check_begidx2, kCheckBegidx2>(),
    frame::native_export<check_begidx3, kCheckBegidx3>(), frame::native_export<check_begidx4, kCheckBegidx4>(),
    frame::native_export<check_length2, kCheckLength2>(), frame::native_export<check_length3, kCheckLength3>(),
    frame::native_export<check_length4, kCheckLength4>(),
};

constexpr frame::Statement kStatements[] = {
    frame::import_from(0, "typing", {"Any"}),
    frame::import_as("numpy", "np"),
    frame::define(kCheckArray),
    frame::define(kCheckTimeperiod),
    frame::define(kCheckBegidx1),
    frame::define(kCheckBegidx2),
    frame::define(kCheckBegidx3),
    frame::define(kCheckBegidx4),
    frame::define(kCheckLength2),
    frame::define(kCheckLength3),
    frame::define(kCheckLength4),
    frame::define(kMakeDoubleArray),
};

const frame::ModuleDef kModule{.exports = kExports, .statements = kStatements};

}  // namespace

PyMODINIT_FUNC PyInit_argcheck() { return frame::initialize_module(kModule); }
