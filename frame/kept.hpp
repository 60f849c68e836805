// Objects noted once and told by identity afterwards (a module's own function
// or an outside one as the load bound it, a builtin as the load found it, an
// object of NumPy met at a first call), and the calls of a noted name.
//
// Invariants:
// - A kept object is held by one strong reference for the library's lifetime
//   (noting anew replaces it): no other object can take its address, and no
//   destructor runs interpreter code at exit to release it.
// - A noted name is still looked up at every use; a remembered lookup that
//   answers the noted object hands it out without a reference of its own.
#pragma once

#include <Python.h>

#include <span>

#include "number.hpp"
#include "remembered.hpp"

namespace frame {

class Kept {
public:
    constexpr Kept() noexcept = default;
    Kept(const Kept &) = delete;
    Kept &operator=(const Kept &) = delete;

    PyObject *get() const noexcept { return object_; }  // NULL until noted
    void note(Ref object) noexcept { Py_XSETREF(object_, object.release()); }

private:
    PyObject *object_ = nullptr;
};

// A module-level function called with working values, beside the function
// the name was bound to when noted. Declare one at namespace scope per name.
class NotedGlobal {
public:
    // `on_native`, where given, is the noted function's answer for an exact
    // float: while the name is bound to it, call() answers so without a call.
    explicit NotedGlobal(const Name &name, double (*on_native)(double) noexcept = nullptr) noexcept
        : lookup_(name), on_native_(on_native) {}

    // Notes the name's binding now; 0, or -1 with an exception.
    int note() noexcept;
    // True while a lookup would answer the noted function (false says nothing).
    bool still_noted() const noexcept { return lookup_.answers(noted_.get()); }
    // The lookup of one use.
    Found find() const noexcept { return lookup_.get(noted_.get()); }
    // `function(value)` for what find() answered; a failure at once for a failed value.
    Number call(const Found &function, const Number &value) const noexcept;
    // The truth of name(value), the name looked up now: 1, 0, or -1 with an exception.
    int truth_of(const Number &value) const noexcept;

private:
    Ref invoke(PyObject *function, const Number &value) const noexcept;

    RememberedGlobal lookup_;
    Kept noted_;
    double (*on_native_)(double) noexcept;
    // The float that carries a native value, refilled while only this holds
    // it: nobody can see it then, so that cannot be told apart from a new
    // float per call. Once a callee keeps it, the next call makes another.
    // Never released, as a kept object.
    mutable PyObject *box_ = nullptr;
};

// What a module notes at load, one entry of its definition's `noted` table:
// a builtin as the load finds it, before the statements run, or a
// module-level name as the statements bound it. Noting a module-level name
// starts the watching of the namespace (see frame::watch_globals).
struct Noted {
    const Name *builtin = nullptr;
    Kept *kept = nullptr;
    NotedGlobal *global = nullptr;
};
constexpr Noted noted(const Name &builtin, Kept &kept) noexcept { return {&builtin, &kept, nullptr}; }
constexpr Noted noted(NotedGlobal &global) noexcept { return {nullptr, nullptr, &global}; }

// Notes the builtins of `table`, or its module-level names: 0, or -1 with an exception.
int note_builtins(std::span<const Noted> table) noexcept;
int note_globals(std::span<const Noted> table) noexcept;

}  // namespace frame
