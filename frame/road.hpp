// Steps the array-level functions share, each made through the module
// namespace as the functions' own statements would make them.
#pragma once

#include <Python.h>

#include "module.hpp"
#include "ref.hpp"

namespace frame {

// `name(argument)`, with `name` looked up in the module namespace.
Ref call_global(const Name &name, PyObject *argument) noexcept;

// `np.full_like(real, np.nan)`: `full_like` fetched first, then `nan`.
Ref nan_like(PyObject *real) noexcept;

// `array.shape[0]` through the index conversion; -1 with an exception on failure.
Py_ssize_t first_extent(PyObject *array) noexcept;

// `np.zeros(1, dtype=np.intp)`: a new one-element index array.
Ref new_index_array() noexcept;

}  // namespace frame
