/*
 * Holds the out-of-line slow paths of the working values. These turn an interpreter result back
 * into a native Integer where possible, and run a binary operation or a comparison through the
 * interpreter when an operand is not native.
 */
#include "number.hpp"

namespace frame {

template <>
Integer Integer::adopt(Ref object) noexcept {
    if (object && PyLong_CheckExact(object.get())) {
        static_assert(sizeof(long long) == sizeof(Py_ssize_t));
        // On overflow the flag is set and the object is kept as itself, so 2**70 stays a held big
        // int.
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(object.get(), &overflow);
        if (overflow == 0) {  // an exact int converts without an error
            return Integer(value);
        }
    }
    return Integer(std::move(object));
}

namespace number_detail {

namespace {

// `operation` applied to both operands as interpreter objects: its answer, or
// empty on failure (at once for a failed operand).
template <class Left, class Right, class Operation>
Ref on_boxed(const Left &left, const Right &right, Operation operation) noexcept {
    // A failed operand stops here before boxing, so a chain of operations reaches the interpreter
    // no further after its first failure.
    if (left.failed() || right.failed()) {
        return Ref();
    }
    Ref a = left.boxed();
    Ref b = right.boxed();
    // The operation's answer is a new reference, so it is stolen. If either box fails, the result
    // is empty.
    return a && b ? Ref::steal(operation(a.get(), b.get())) : Ref();
}

}  // namespace

template <class Left, class Right>
Left interpreted(const Left &left, const Right &right, binaryfunc operation) noexcept {
    return Left::adopt(on_boxed(left, right, operation));
}
// These explicit instantiations exist because the template's body is defined only in this file.
template Number interpreted(const Number &, const Number &, binaryfunc) noexcept;
template Number interpreted(const Number &, const Integer &, binaryfunc) noexcept;
template Integer interpreted(const Integer &, const Integer &, binaryfunc) noexcept;

int compared(const Integer &left, const Integer &right, int op) noexcept {
    Ref answer = on_boxed(left, right,
                          [op](PyObject *a, PyObject *b) noexcept { return PyObject_RichCompare(a, b, op); });
    // An empty answer gives -1; otherwise the answer's truth is the result.
    return answer ? truth(answer.get()) : -1;
}

Number division_by_zero() noexcept {
    // This message is the one the interpreter's float division raises, so the native path fails as
    // the interpreted one does.
    PyErr_SetString(PyExc_ZeroDivisionError, "float division by zero");
    return Number::failure();
}

}  // namespace number_detail

}  // namespace frame
