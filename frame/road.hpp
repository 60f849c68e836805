// Steps the array-level functions share, each made through the module
// namespace as the functions' own statements would make them.
#pragma once

#include <Python.h>

#include <span>

#include "lookup.hpp"
#include "names.hpp"
#include "ref.hpp"
#include "view.hpp"

namespace frame {

// NumPy as every module binds it, and what the steps (and the module sources
// that call NumPy themselves) ask of it.
extern const Name kNp;                // the module's NumPy alias
extern const Name kNan;
extern const Name kDtype;
extern const Constant kDtypeKeyword;  // ("dtype",), the keyword names of a call
extern const Constant kOne;           // the int 1: one dimension, one element

// `name(argument)`, with `name` looked up in the module namespace.
Ref call_global(const Name &name, PyObject *argument) noexcept;

// `check_array(real)`: the validated array that replaces the caller's object.
Ref validated(PyObject *real) noexcept;

// `check_timeperiod(period)`, its result dropped; 0, or -1 with an exception.
int check_period(PyObject *period) noexcept;

// `check_begidx1(real)`, the answer as it comes.
Ref begin(PyObject *real) noexcept;

// The first three working values of an array-level function.
struct Span {
    Py_ssize_t length;    // real.shape[0]
    Py_ssize_t startIdx;  // check_begidx1(real), through the index conversion
    Py_ssize_t endIdx;    // length - startIdx - 1, wrapping as the machine's arithmetic does
};

// Fills `span` in that order; false with an exception set on failure.
bool measure(PyObject *real, Span &span) noexcept;

// What an array-level function over one series works on.
struct Series {
    Ref real;     // check_array(real)
    Ref outReal;  // np.full_like(real, np.nan)
    Span span;
};

// The first steps of every array-level function over one series:
// `real = check_array(real)`, then `check_timeperiod(period)` for each
// period. False with an exception set on failure.
bool check_series(PyObject *real, std::span<PyObject *const> periods, Series &series) noexcept;

// check_series(), then the NaN-filled result, then the span: the prologue of
// a function that makes its result before it measures.
bool begin_series(PyObject *real, std::span<PyObject *const> periods, Series &series) noexcept;

// `np.full_like(real, np.nan)`: `full_like` fetched first, then `nan`.
Ref nan_like(PyObject *real) noexcept;

// `array.shape[0]` through the index conversion; -1 with an exception on failure.
Py_ssize_t first_extent(PyObject *array) noexcept;

// How a one-element index array is asked of NumPy: the two calls differ in
// what a rebound `np.zeros` sees.
enum class IndexArrayCall {
    Positional,  // np.zeros(1, dtype=np.intp)
    Keywords,    // np.zeros(shape=(1,), dtype=np.intp)
};

// A new one-element index array.
Ref new_index_array(IndexArrayCall form = IndexArrayCall::Positional) noexcept;

// A new index array, held at once as a writable index buffer (which keeps
// the array alive); 0, or -1 with an exception.
int hold_new_index_array(HeldBuffer &held, IndexArrayCall form = IndexArrayCall::Positional) noexcept;

}  // namespace frame
