// Binding of positional and keyword arguments to a function's parameters.
#pragma once

#include <Python.h>

#include "entry.hpp"

namespace frame {

// Every binding but the common one (positional arguments only, as many as the
// function takes): keywords, a function without parameters, the count errors.
[[gnu::cold]] int bind_slowly(const FunctionDef &def, PyObject *names, PyObject *defaults, PyObject *const *args,
                              Py_ssize_t given, PyObject *kwnames, PyObject **slots) noexcept;

// Fills slots[0..n) with borrowed references: the positional arguments, the
// keyword arguments and then the call defaults. `names` is the tuple of the
// interned parameter names, `defaults` the tuple of the defaults fixed at
// load (NULL without). 0, or -1 with TypeError set.
inline int bind(const FunctionDef &def, PyObject *names, PyObject *defaults, PyObject *const *args, size_t nargsf,
                PyObject *kwnames, PyObject **slots) noexcept {
    const Py_ssize_t given = PyVectorcall_NARGS(nargsf);
    const Py_ssize_t n = static_cast<Py_ssize_t>(def.params.size());
    const Py_ssize_t required = n - static_cast<Py_ssize_t>(def.defaults.size());
    if ((kwnames != nullptr && PyTuple_GET_SIZE(kwnames) > 0) || given < required || given > n) [[unlikely]] {
        return bind_slowly(def, names, defaults, args, given, kwnames, slots);
    }
    for (Py_ssize_t j = 0; j < given; ++j) {
        slots[j] = args[j];
    }
    for (Py_ssize_t j = given; j < n; ++j) {
        slots[j] = PyTuple_GET_ITEM(defaults, j - required);
    }
    return 0;
}

}  // namespace frame
