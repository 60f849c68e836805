// Working values governed by the interpreter's arithmetic, for computations
// whose values a caller's function may supply (a rebound rounding function
// answering a Fraction, a Decimal, an int subclass).
//
// Invariants:
// - An exact float is held as its double. Float arithmetic is IEEE double
//   arithmetic, so two native operands combine natively with the very result
//   the interpreter would give; only a zero divisor needs the interpreter's
//   error, ZeroDivisionError "float division by zero".
// - Any other object is held as itself (one strong reference), and an
//   operation with it goes through the number protocol: the operands in the
//   order written, the in-place slot for an in-place operation.
// - A result that is an exact float is held as its double again.
// - A failed operation makes a failed Number with the exception set. An
//   operation on a failed operand fails at once without touching the
//   interpreter, so a chain of operations is tested once, at its end.
#pragma once

#include <Python.h>

#include <cstdint>
#include <utility>

#include "convert.hpp"
#include "ref.hpp"

namespace frame {

class Number {
public:
    explicit Number(double value) noexcept : value_(value) {}

    // Takes over the result of an interpreter operation; an empty one is a failure.
    static Number adopt(Ref object) noexcept {
        if (object && PyFloat_CheckExact(object.get())) {
            return Number(PyFloat_AS_DOUBLE(object.get()));
        }
        return Number(std::move(object));
    }
    static Number failure() noexcept { return Number(Ref()); }

    bool native() const noexcept { return native_; }
    bool failed() const noexcept { return !native_ && !object_; }
    double value() const noexcept { return value_; }

    // The value as an interpreter object: a new float, or the object held.
    Ref boxed() const noexcept {
        return native_ ? Ref::steal(PyFloat_FromDouble(value_)) : Ref::borrow(object_.get());
    }
    // The float conversion (a native value read directly); -1 with an exception on failure.
    double as_double() const noexcept { return native_ ? value_ : to_double(object_.get()); }

private:
    explicit Number(Ref object) noexcept : native_(false), object_(std::move(object)) {}

    double value_ = 0.0;
    bool native_ = true;
    Ref object_;
};

// A 32-bit int operand. With a native Number it combines as its double, which
// is exact for 32-bit values, as the interpreter converts it; with any other
// object it is passed as the int it is.
class Integer {
public:
    explicit Integer(std::int32_t value) noexcept : value_(value), object_(Ref::steal(PyLong_FromLong(value))) {}

    // False when the int object could not be made (the exception is set).
    bool made() const noexcept { return static_cast<bool>(object_); }
    bool native() const noexcept { return true; }
    bool failed() const noexcept { return false; }
    double value() const noexcept { return static_cast<double>(value_); }
    Ref boxed() const noexcept { return Ref::borrow(object_.get()); }

private:
    std::int32_t value_;
    Ref object_;
};

// A float object carrying a double to a callee, one call at a time. While the
// holder has the only reference, the one object is refilled for the next
// call: nobody else can see it, so this cannot be told apart from a new float
// per call, and it spares an allocation and a release. Once a callee keeps a
// reference, the next call gets a new float.
class FloatArgument {
public:
    // The value as a float borrowed from the holder until the next hold();
    // nullptr with an exception set.
    PyObject *hold(double value) noexcept {
        PyObject *box = box_.get();
        if (box != nullptr && Py_REFCNT(box) == 1) [[likely]] {
            reinterpret_cast<PyFloatObject *>(box)->ob_fval = value;
            return box;
        }
        box_ = Ref::steal(PyFloat_FromDouble(value));
        return box_.get();
    }

private:
    Ref box_;
};

namespace number_detail {

// One binary operation by the number protocol, out of line: the slow path.
Number interpreted(const Number &left, const Number &right, binaryfunc operation) noexcept;
Number interpreted(const Number &left, const Integer &right, binaryfunc operation) noexcept;

// The failure of a native division by zero.
Number division_by_zero() noexcept;

// Natively when both operands are native, else by the number protocol.
template <class Right, class Native>
[[gnu::always_inline]] inline Number arithmetic(const Number &left, const Right &right, binaryfunc operation,
                                                Native native) noexcept {
    if (left.native() && right.native()) [[likely]] {
        return native(left.value(), right.value());
    }
    return interpreted(left, right, operation);
}

}  // namespace number_detail

// left + right, left += right, and so on; Right is Number or Integer.
template <class Right>
Number add(const Number &left, const Right &right) noexcept {
    return number_detail::arithmetic(left, right, PyNumber_Add,
                                     [](double a, double b) noexcept { return Number(a + b); });
}
template <class Right>
Number add_in_place(const Number &left, const Right &right) noexcept {
    return number_detail::arithmetic(left, right, PyNumber_InPlaceAdd,
                                     [](double a, double b) noexcept { return Number(a + b); });
}
template <class Right>
Number subtract(const Number &left, const Right &right) noexcept {
    return number_detail::arithmetic(left, right, PyNumber_Subtract,
                                     [](double a, double b) noexcept { return Number(a - b); });
}
template <class Right>
Number subtract_in_place(const Number &left, const Right &right) noexcept {
    return number_detail::arithmetic(left, right, PyNumber_InPlaceSubtract,
                                     [](double a, double b) noexcept { return Number(a - b); });
}
template <class Right>
Number multiply(const Number &left, const Right &right) noexcept {
    return number_detail::arithmetic(left, right, PyNumber_Multiply,
                                     [](double a, double b) noexcept { return Number(a * b); });
}
template <class Right>
Number divide(const Number &left, const Right &right) noexcept {
    return number_detail::arithmetic(left, right, PyNumber_TrueDivide, [](double a, double b) noexcept {
        return b == 0.0 ? number_detail::division_by_zero() : Number(a / b);
    });
}

}  // namespace frame
