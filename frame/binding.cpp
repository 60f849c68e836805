/*
 * Binds a call's arguments to parameter slots for every case the inline bind() sends here.
 * Positional arguments are copied first, keyword arguments are matched to parameters by name and
 * stored after them, and the trailing defaults fill whatever is left. Every refusal sets a
 * TypeError naming the function and returns -1, leaving the slots partly filled.
 */
#include "binding.hpp"

namespace frame {

namespace {

// TypeError "<f>() takes exactly|at least|at most N positional argument(s) (G given)".
[[gnu::cold]] void raise_count_error(const FunctionDef &def, Py_ssize_t given) noexcept {
    const Py_ssize_t n = static_cast<Py_ssize_t>(def.params.size());
    const Py_ssize_t required = n - static_cast<Py_ssize_t>(def.defaults.size());
    // Example with three parameters and one default (required 2): given 1 reads "at least 2",
    // given 4 reads "at most 3"; without defaults required equals n and it reads "exactly".
    const char *which = required == n ? "exactly" : given < required ? "at least" : "at most";
    const Py_ssize_t number = given < required ? required : n;
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", def.name.text, which,
                 number, number == 1 ? "" : "s", given);
}

// The parameter a keyword names, by identity with the interned names first and
// then by text; -1 when none.
Py_ssize_t find_parameter(PyObject *names, PyObject *keyword) noexcept {
    Py_ssize_t n = PyTuple_GET_SIZE(names);
    for (Py_ssize_t j = 0; j < n; ++j) {
        // Interned keywords usually match by pointer; the text comparison below catches equal
        // strings that are separate objects.
        if (PyTuple_GET_ITEM(names, j) == keyword) {
            return j;
        }
    }
    for (Py_ssize_t j = 0; j < n; ++j) {
        if (PyUnicode_Compare(PyTuple_GET_ITEM(names, j), keyword) == 0) {
            return j;
        }
    }
    return -1;
}

}  // namespace

int bind_slowly(const FunctionDef &def, PyObject *names, PyObject *defaults, PyObject *const *args, Py_ssize_t given,
                PyObject *kwnames, PyObject **slots) noexcept {
    const Py_ssize_t n = static_cast<Py_ssize_t>(def.params.size());
    const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    if (n == 0) {
        if (keywords > 0) {
            PyErr_Format(PyExc_TypeError, "%.200s() %s", def.name.text, "takes no keyword arguments");
        } else {
            PyErr_Format(PyExc_TypeError, "%.200s() %s (%zd given)", def.name.text, "takes no arguments", given);
        }
        return -1;
    }
    if (given > n) {
        raise_count_error(def, given);
        return -1;
    }
    for (Py_ssize_t j = 0; j < n; ++j) {
        // Slots past the positional arguments start as nullptr, which the default pass below reads
        // as still missing.
        slots[j] = j < given ? args[j] : nullptr;
    }
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject *keyword = PyTuple_GET_ITEM(kwnames, k);
        if (!PyUnicode_Check(keyword)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", def.name.text);
            return -1;
        }
        Py_ssize_t j = find_parameter(names, keyword);
        if (j < 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", def.name.text, keyword);
            return -1;
        }
        if (j < given) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", def.name.text, keyword);
            return -1;
        }
        // Vector-call keyword values follow the positional ones in args, in kwnames order.
        slots[j] = args[given + k];
    }
    // The first parameter still missing is the number given in the count error.
    Py_ssize_t required = n - static_cast<Py_ssize_t>(def.defaults.size());
    for (Py_ssize_t j = 0; j < n; ++j) {
        if (slots[j] != nullptr) {
            continue;
        }
        if (j < required) {
            // Example: parameters a, b, c without defaults, called as f(1, c=3): slot 1 is the
            // first empty one, so the message says 3 arguments with 1 given.
            raise_count_error(def, j);
            return -1;
        }
        // Defaults cover the last parameters: with n 3 and required 2, parameter 2 takes
        // defaults[0].
        slots[j] = PyTuple_GET_ITEM(defaults, j - required);
    }
    return 0;
}

}  // namespace frame
