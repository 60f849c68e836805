// Binding of positional and keyword arguments to a function's parameters.
#pragma once

#include <Python.h>

#include "entry.hpp"

namespace frame {

// Fills slots[0..n) with borrowed references: the positional arguments, the
// keyword arguments and then the call defaults. `names` is the tuple of the
// interned parameter names, `defaults` the tuple of the defaults fixed at
// load (NULL without). 0, or -1 with TypeError set.
int bind(const FunctionDef &def, PyObject *names, PyObject *defaults, PyObject *const *args, size_t nargsf,
         PyObject *kwnames, PyObject **slots) noexcept;

}  // namespace frame
