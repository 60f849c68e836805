/*
 * Notes, once at load, the builtins and module-level bindings listed in a module's table, then
 * calls noted names with working values. Builtins are noted before the module's statements run,
 * and globals after. Each call goes through find(), and call() then either answers through
 * `on_native_` or boxes the value and calls the function found.
 */
#include "kept.hpp"

namespace frame {

int note_builtins(std::span<const Noted> table) noexcept {
    for (const Noted &entry : table) {
        if (entry.builtin != nullptr) {
            Ref found = builtin(*entry.builtin);
            if (!found) {
                return -1;
            }
            entry.kept->note(std::move(found));
        }
    }
    return 0;
}

int note_globals(std::span<const Noted> table) noexcept {
    bool any = false;
    for (const Noted &entry : table) {
        if (entry.global != nullptr) {
            if (entry.global->note() < 0) {
                return -1;
            }
            any = true;
        }
    }
    // The namespace watch starts at most once per table, and only when at least one module-level
    // name was noted. A table of builtins alone returns 0.
    return any ? watch_globals() : 0;
}

int NotedGlobal::note() noexcept {
    Ref bound = lookup_.get();
    if (!bound) {
        return -1;
    }
    noted_.note(std::move(bound));
    return 0;
}

Ref NotedGlobal::invoke(PyObject *function, const Number &value) const noexcept {
    if (!value.native()) {
        Ref argument = value.boxed();
        return argument ? Ref::steal(PyObject_CallOneArg(function, argument.get())) : Ref();
    }
    // A count of one means only `box_` holds this float, so its value is overwritten in place.
    // Otherwise a new float replaces it, and Py_XSETREF drops the old reference.
    if (box_ != nullptr && Py_REFCNT(box_) == 1) [[likely]] {
        reinterpret_cast<PyFloatObject *>(box_)->ob_fval = value.value();
    } else {
        PyObject *fresh = PyFloat_FromDouble(value.value());
        if (fresh == nullptr) {
            return Ref();
        }
        Py_XSETREF(box_, fresh);
    }
    return Ref::steal(PyObject_CallOneArg(function, box_));
}

Number NotedGlobal::call(const Found &function, const Number &value) const noexcept {
    // The call is skipped only when the lookup answered the very function noted at load and the
    // value is native. A rebound name always takes the real call.
    if (on_native_ != nullptr && function.get() == noted_.get() && value.native()) [[likely]] {
        return Number(on_native_(value.value()));
    }
    return Number::adopt(invoke(function.get(), value));
}

int NotedGlobal::truth_of(const Number &value) const noexcept {
    const Found function = find();
    if (!function) {
        return -1;
    }
    Ref answer = invoke(function.get(), value);
    return answer ? truth(answer.get()) : -1;
}

}  // namespace frame
