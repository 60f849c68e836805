// Parameter kinds at the interpreter boundary and their conversions.
#pragma once

#include <Python.h>

#include <cstdint>

namespace frame {

enum class Kind : std::uint8_t {
    Object,        // the argument itself
    ExactInt,      // the argument itself, of type int exactly
    Int32,         // a signed 32-bit integer
    SSize,         // a pointer-sized signed integer
    Double,        // a 64-bit float
    DoubleBuffer,  // writable buffer of 64-bit floats
    IndexBuffer,   // writable buffer of pointer-sized signed integers
};

constexpr bool is_buffer(Kind kind) noexcept { return kind == Kind::DoubleBuffer || kind == Kind::IndexBuffer; }

// The one annotation text of each kind, the same in every module; nullptr for
// Kind::Object, whose annotation each function names itself.
constexpr const char *annotation_of(Kind kind) noexcept {
    constexpr const char *kTexts[] = {nullptr, "int", "int32", "ssize", "float64", "float64[::1]", "ssize[::1]"};
    return kTexts[static_cast<int>(kind)];
}

// 32-bit conversion: an int (or subclass) by value, anything else through
// __int__. -1 with an exception set on failure (check PyErr_Occurred).
std::int32_t to_int32(PyObject *object) noexcept;

// `value` brought to 32 bits modulo 2^32, as 32-bit arithmetic wraps its
// sums, differences and products.
constexpr std::int32_t wrap32(std::int64_t value) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Pointer-sized conversion: an exact int by value, anything else through __index__.
Py_ssize_t to_ssize(PyObject *object) noexcept;

// Double conversion: an exact float by value, anything else through __float__/__index__.
inline double to_double(PyObject *object) noexcept {
    if (PyFloat_CheckExact(object)) [[likely]] {
        return PyFloat_AS_DOUBLE(object);
    }
    return PyFloat_AsDouble(object);
}

// The interpreter's truth test: 1, 0, or -1 with an exception set. True and
// False answer inline, as the interpreter's own test does before any slot.
inline int truth(PyObject *object) noexcept {
    if (object == Py_True) [[likely]] {
        return 1;
    }
    if (object == Py_False) [[likely]] {
        return 0;
    }
    return PyObject_IsTrue(object);
}

// The exact-int test: 0 when `object` is an int exactly; otherwise the
// incorrect-type TypeError (with a note for int subclasses) and -1.
int require_exact_int(PyObject *object, const char *parameter) noexcept;

// TypeError "Argument '<name>' must not be None".
void raise_none_refused(const char *parameter) noexcept;

}  // namespace frame
