// Objects noted once and told by identity afterwards: a module's own function
// or an outside function as the load bound it, a builtin as the load found
// it, an object of NumPy met at a first call.
//
// Invariants:
// - A kept object is held by one strong reference for the library's lifetime
//   (noting anew replaces it), so no other object can take its address: an
//   identity comparison with it tells what an object is.
// - It is never released by a destructor, so none runs interpreter code at exit.
// - A noted module-level name is still looked up at every use, through the
//   frame's memory of lookups; an answer that is the noted object comes
//   without a reference of its own, since the kept one outlives the use.
#pragma once

#include <Python.h>

#include "module.hpp"
#include "number.hpp"
#include "ref.hpp"
#include "remembered.hpp"

namespace frame {

class Kept {
public:
    constexpr Kept() noexcept = default;
    Kept(const Kept &) = delete;
    Kept &operator=(const Kept &) = delete;

    // NULL until noted.
    PyObject *get() const noexcept { return object_; }
    // Holds `object` in place of the one held before.
    void note(Ref object) noexcept { Py_XSETREF(object_, object.release()); }

private:
    PyObject *object_ = nullptr;
};

// A module-level function looked up at every use, beside the function the
// name was bound to when noted. Declare one at namespace scope per name.
class NotedGlobal {
public:
    // `on_native`, where given, is the noted function's answer for an exact
    // float, known natively: while the name is bound to that function, call()
    // with a native value answers it without the call.
    explicit NotedGlobal(const Name &name, double (*on_native)(double) noexcept = nullptr) noexcept
        : lookup_(name), on_native_(on_native) {}

    // Notes what the name is bound to now; a module's `loaded` step calls it.
    // 0, or -1 with an exception.
    int note() noexcept;

    // True while a lookup now would answer the noted function, known without
    // looking up (false says nothing).
    bool still_noted() const noexcept { return lookup_.answers(noted_.get()); }

    // The lookup of one use.
    Found find() const noexcept { return lookup_.get(noted_.get()); }

    // `function(value)` for a function find() answered; a native value goes as
    // a float in `box`. A failed value fails at once.
    Number call(const Found &function, const Number &value, FloatArgument &box) const noexcept;

    // The truth of name(value), the name looked up now: 1, 0, or -1 with an exception.
    int truth_of(const Number &value, FloatArgument &box) const noexcept;

private:
    RememberedGlobal lookup_;
    Kept noted_;
    double (*on_native_)(double) noexcept;
};

}  // namespace frame
