/*
 * Converts interpreter objects to the native integers a call passes on, and raises the argument
 * refusals. The integer conversions return -1 both as a value and as a failure, so callers tell
 * them apart with PyErr_Occurred(). Compact ints are read without a call into the general
 * conversion.
 */
#include "convert.hpp"

#include <climits>

#include "ref.hpp"

namespace frame {

namespace {

std::int32_t narrow_to_int32(PyObject *integer) noexcept {
    auto *digits = reinterpret_cast<PyLongObject *>(integer);
    // Small ints (one digit) are read directly.
    long value = PyUnstable_Long_IsCompact(digits) ? static_cast<long>(PyUnstable_Long_CompactValue(digits))
                                                   : PyLong_AsLong(integer);
    // Only -1 with an exception set is a failure; an argument of -1 passes through.
    if (value == -1 && PyErr_Occurred()) {
        return -1;
    }
    // Where long is 64 bits, 2**31 passes PyLong_AsLong and is refused here.
    if (value < INT32_MIN || value > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
        return -1;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t to_int32(PyObject *object) noexcept {
    if (PyLong_Check(object)) [[likely]] {
        return narrow_to_int32(object);
    }
    PyNumberMethods *number = Py_TYPE(object)->tp_as_number;
    if (number == nullptr || number->nb_int == nullptr) {
        PyErr_SetString(PyExc_TypeError, "an integer is required");
        return -1;
    }
    // The nb_int slot is called directly; its result is a new reference that the Ref releases.
    Ref converted = Ref::steal(number->nb_int(object));
    if (!converted) {
        return -1;
    }
    if (!PyLong_CheckExact(converted.get())) {
        if (!PyLong_Check(converted.get())) {
            PyErr_Format(PyExc_TypeError, "__int__ returned non-int (type %.200s)", Py_TYPE(converted.get())->tp_name);
            return -1;
        }
        // The warning filters can turn this warning into an error, and then the conversion fails.
        if (PyErr_WarnFormat(PyExc_DeprecationWarning, 1,
                             "__int__ returned non-int (type %.200s).  The ability to return an instance of a "
                             "strict subclass of int is deprecated, and may be removed in a future version of "
                             "Python.",
                             Py_TYPE(converted.get())->tp_name) < 0) {
            return -1;
        }
    }
    return narrow_to_int32(converted.get());
}

Py_ssize_t to_ssize(PyObject *object) noexcept {
    if (PyLong_CheckExact(object)) [[likely]] {
        auto *digits = reinterpret_cast<PyLongObject *>(object);
        return PyUnstable_Long_IsCompact(digits) ? PyUnstable_Long_CompactValue(digits) : PyLong_AsSsize_t(object);
    }
    // Int subclasses and other objects go through __index__; a result out of range raises in
    // PyLong_AsSsize_t.
    Ref index = Ref::steal(PyNumber_Index(object));
    return index ? PyLong_AsSsize_t(index.get()) : -1;
}

int require_exact_int(PyObject *object, const char *parameter) noexcept {
    if (PyLong_CheckExact(object)) [[likely]] {
        return 0;
    }
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", parameter,
                 "int", Py_TYPE(object)->tp_name);
    if (PyLong_Check(object)) {
        // The TypeError is taken out so that add_note can be called on it, then set again with the
        // note attached.
        PyObject *refusal = PyErr_GetRaisedException();
        Ref noted = Ref::steal(PyObject_CallMethod(
            refusal, "add_note", "s",
            "Subclasses of built-in types such as int are refused for parameters annotated with the type; "
            "pass a plain int."));
        // When add_note fails, its own error stays set and the refusal is dropped.
        if (!noted) {
            Py_DECREF(refusal);
            return -1;
        }
        PyErr_SetRaisedException(refusal);
    }
    return -1;
}

void raise_none_refused(const char *parameter) noexcept {
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' must not be None", parameter);
}

}  // namespace frame
