// Binding of positional and keyword arguments to a function's parameters.
#pragma once

#include <Python.h>

#include "function.hpp"

namespace frame {

// Fills slots[0..n) with borrowed references: the positional arguments, the
// keyword arguments and then the call defaults. 0, or -1 with TypeError set.
int bind(const FunctionObject &function, PyObject *const *args, size_t nargsf, PyObject *kwnames,
         PyObject **slots) noexcept;

}  // namespace frame
