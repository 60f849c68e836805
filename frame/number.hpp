// Working values governed by the interpreter's arithmetic, for computations
// whose values a caller's function may supply (a rebound rounding function
// answering a Fraction, a Decimal, an int subclass; a rebound lookup answering
// any number where an index is counted).
//
// Invariants:
// - Number holds an exact float as its double. Float arithmetic is IEEE
//   double arithmetic, so two native operands combine natively with the very
//   result the interpreter would give; only a zero divisor needs the
//   interpreter's error, ZeroDivisionError "float division by zero".
// - Integer holds an exact int of the pointer-sized range as its value. Two
//   native operands combine natively while the result stays in that range;
//   past it the interpreter answers (a big int, then held as itself). With a
//   native Number an Integer combines as its double, the conversion the
//   interpreter's float arithmetic makes.
// - Any other object is held as itself (one strong reference), and an
//   operation with it goes through the number protocol: the operands in the
//   order written, the in-place slot for an in-place operation; a comparison
//   is the interpreter's rich comparison, then its truth test.
// - A result the interpreter answers is held natively again where it can be.
// - A failed operation makes a failed value with the exception set. An
//   operation on a failed operand fails at once without touching the
//   interpreter, so a chain of operations is tested once, at its end.
#pragma once

#include <Python.h>

#include <concepts>
#include <utility>

#include "convert.hpp"
#include "ref.hpp"

namespace frame {

// A working value: its native value (T, double or Py_ssize_t) while the
// value is an exact float or an exact int of the pointer-sized range, else
// the object itself.
template <class T>
class Working {
public:
    explicit Working(T value) noexcept : value_(value) {}

    // Takes over the result of an interpreter operation; an empty one is a failure.
    static Working adopt(Ref object) noexcept;
    static Working failure() noexcept { return Working(Ref()); }

    bool native() const noexcept { return native_; }
    bool failed() const noexcept { return !native_ && !object_; }
    T value() const noexcept { return value_; }

    // The value as an interpreter object: a new float or int, or the object held.
    Ref boxed() const noexcept { return native_ ? Ref::steal(box(value_)) : Ref::borrow(object_.get()); }
    // The float conversion of a Number, the index conversion of an Integer
    // (a native value read directly); -1 with an exception on failure.
    T converted() const noexcept { return native_ ? value_ : object_ ? convert(object_.get()) : T(-1); }

private:
    explicit Working(Ref object) noexcept : native_(false), object_(std::move(object)) {}

    static PyObject *box(double value) noexcept { return PyFloat_FromDouble(value); }
    static PyObject *box(Py_ssize_t value) noexcept { return PyLong_FromSsize_t(value); }
    static T convert(PyObject *object) noexcept;

    T value_ = T(0);
    bool native_ = true;
    Ref object_;
};

using Number = Working<double>;
using Integer = Working<Py_ssize_t>;

template <>
inline Number Number::adopt(Ref object) noexcept {
    if (object && PyFloat_CheckExact(object.get())) {
        return Number(PyFloat_AS_DOUBLE(object.get()));
    }
    return Number(std::move(object));
}
template <>
Integer Integer::adopt(Ref object) noexcept;

template <>
inline double Number::convert(PyObject *object) noexcept {
    return to_double(object);
}
template <>
inline Py_ssize_t Integer::convert(PyObject *object) noexcept {
    return to_ssize(object);
}

namespace number_detail {

// One binary operation by the number protocol, out of line: the slow path,
// for Number with Number or Integer and Integer with Integer.
template <class Left, class Right>
Left interpreted(const Left &left, const Right &right, binaryfunc operation) noexcept;
int compared(const Integer &left, const Integer &right, int op) noexcept;

// The failure of a native division by zero.
Number division_by_zero() noexcept;

// Natively when both operands are native, else by the number protocol.
template <class Right, class Native>
[[gnu::always_inline]] inline Number arithmetic(const Number &left, const Right &right, binaryfunc operation,
                                                Native native) noexcept {
    if (left.native() && right.native()) [[likely]] {
        return native(left.value(), static_cast<double>(right.value()));
    }
    return interpreted(left, right, operation);
}

// Natively when both operands are native and `native` (a checked operation
// answering true on overflow) keeps the result in range, else by the number protocol.
template <class Native>
inline Integer arithmetic(const Integer &left, const Integer &right, binaryfunc operation, Native native) noexcept {
    Py_ssize_t result;
    if (left.native() && right.native() && !native(left.value(), right.value(), &result)) [[likely]] {
        return Integer(result);
    }
    return interpreted(left, right, operation);
}

constexpr auto kPlus = [](double a, double b) noexcept { return Number(a + b); };
constexpr auto kCheckedPlus = [](Py_ssize_t a, Py_ssize_t b, Py_ssize_t *sum) noexcept {
    return __builtin_add_overflow(a, b, sum);
};
constexpr auto kCheckedMinus = [](Py_ssize_t a, Py_ssize_t b, Py_ssize_t *difference) noexcept {
    return __builtin_sub_overflow(a, b, difference);
};

}  // namespace number_detail

// What combines with a Number on its right.
template <class Right>
concept NumberOperand = std::same_as<Right, Number> || std::same_as<Right, Integer>;

template <NumberOperand Right>
Number operator+(const Number &left, const Right &right) noexcept {
    return number_detail::arithmetic(left, right, PyNumber_Add, number_detail::kPlus);
}
template <NumberOperand Right>
Number operator-(const Number &left, const Right &right) noexcept {
    return number_detail::arithmetic(left, right, PyNumber_Subtract,
                                     [](double a, double b) noexcept { return Number(a - b); });
}
template <NumberOperand Right>
Number operator*(const Number &left, const Right &right) noexcept {
    return number_detail::arithmetic(left, right, PyNumber_Multiply,
                                     [](double a, double b) noexcept { return Number(a * b); });
}
template <NumberOperand Right>
Number operator/(const Number &left, const Right &right) noexcept {
    return number_detail::arithmetic(left, right, PyNumber_TrueDivide, [](double a, double b) noexcept {
        return b == 0.0 ? number_detail::division_by_zero() : Number(a / b);
    });
}
// The in-place forms use the in-place slots.
template <NumberOperand Right>
Number &operator+=(Number &left, const Right &right) noexcept {
    left = number_detail::arithmetic(left, right, PyNumber_InPlaceAdd, number_detail::kPlus);
    return left;
}

inline Integer operator+(const Integer &left, const Integer &right) noexcept {
    return number_detail::arithmetic(left, right, PyNumber_Add, number_detail::kCheckedPlus);
}
inline Integer operator-(const Integer &left, const Integer &right) noexcept {
    return number_detail::arithmetic(left, right, PyNumber_Subtract, number_detail::kCheckedMinus);
}
inline Integer &operator-=(Integer &left, const Integer &right) noexcept {
    left = number_detail::arithmetic(left, right, PyNumber_InPlaceSubtract, number_detail::kCheckedMinus);
    return left;
}

// The truth of `left <op> right` (op one of Py_LT .. Py_GE); -1 with an exception on failure.
inline int compare(const Integer &left, const Integer &right, int op) noexcept {
    if (left.native() && right.native()) [[likely]] {
        const Py_ssize_t a = left.value();
        const Py_ssize_t b = right.value();
        const bool truth[] = {a < b, a <= b, a == b, a != b, a > b, a >= b};
        return truth[op];
    }
    return number_detail::compared(left, right, op);
}

}  // namespace frame
