#include "number.hpp"

namespace frame::number_detail {

namespace {

template <class Right>
Number interpret(const Number &left, const Right &right, binaryfunc operation) noexcept {
    if (left.failed() || right.failed()) {
        return Number::failure();
    }
    Ref a = left.boxed();
    Ref b = right.boxed();
    if (!a || !b) {
        return Number::failure();
    }
    return Number::adopt(Ref::steal(operation(a.get(), b.get())));
}

}  // namespace

Number interpreted(const Number &left, const Number &right, binaryfunc operation) noexcept {
    return interpret(left, right, operation);
}
Number interpreted(const Number &left, const Integer &right, binaryfunc operation) noexcept {
    return interpret(left, right, operation);
}

Number division_by_zero() noexcept {
    PyErr_SetString(PyExc_ZeroDivisionError, "float division by zero");
    return Number::failure();
}

}  // namespace frame::number_detail
