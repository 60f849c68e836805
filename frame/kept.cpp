#include "kept.hpp"

#include "convert.hpp"

namespace frame {

namespace {

// `function(value)`, a native value as a float in `box`.
Ref invoke(PyObject *function, const Number &value, FloatArgument &box) noexcept {
    if (value.native()) [[likely]] {
        PyObject *argument = box.hold(value.value());
        return argument != nullptr ? Ref::steal(PyObject_CallOneArg(function, argument)) : Ref();
    }
    Ref argument = value.boxed();
    return argument ? Ref::steal(PyObject_CallOneArg(function, argument.get())) : Ref();
}

}  // namespace

int NotedGlobal::note() noexcept {
    Ref bound = lookup_.get();
    if (!bound) {
        return -1;
    }
    noted_.note(std::move(bound));
    return 0;
}

Number NotedGlobal::call(const Found &function, const Number &value, FloatArgument &box) const noexcept {
    if (on_native_ != nullptr && function.get() == noted_.get() && value.native()) [[likely]] {
        return Number(on_native_(value.value()));
    }
    return Number::adopt(invoke(function.get(), value, box));
}

int NotedGlobal::truth_of(const Number &value, FloatArgument &box) const noexcept {
    const Found function = find();
    if (!function) {
        return -1;
    }
    Ref answer = invoke(function.get(), value, box);
    return answer ? truth(answer.get()) : -1;
}

}  // namespace frame
