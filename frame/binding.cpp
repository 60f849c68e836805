#include "binding.hpp"

namespace frame {

namespace {

// TypeError "<f>() takes exactly|at least|at most N positional argument(s) (G given)".
[[gnu::cold]] void raise_count_error(const FunctionDef &def, Py_ssize_t given) noexcept {
    Py_ssize_t n = static_cast<Py_ssize_t>(def.params.size());
    Py_ssize_t required = n - static_cast<Py_ssize_t>(def.defaults.size());
    const char *which;
    Py_ssize_t number;
    if (required == n) {
        which = "exactly";
        number = n;
    } else if (given < required) {
        which = "at least";
        number = required;
    } else {
        which = "at most";
        number = n;
    }
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", def.name.text, which,
                 number, number == 1 ? "" : "s", given);
}

// The parameter a keyword names, by identity with the interned names first and
// then by text; -1 when none.
Py_ssize_t find_parameter(PyObject *names, PyObject *keyword) noexcept {
    Py_ssize_t n = PyTuple_GET_SIZE(names);
    for (Py_ssize_t j = 0; j < n; ++j) {
        if (PyTuple_GET_ITEM(names, j) == keyword) {
            return j;
        }
    }
    for (Py_ssize_t j = 0; j < n; ++j) {
        int equal = PyUnicode_Compare(PyTuple_GET_ITEM(names, j), keyword);
        if (equal == 0) {
            return j;
        }
    }
    return -1;
}

[[gnu::cold]] int bind_keywords(const FunctionDef &def, PyObject *names, PyObject *defaults, PyObject *const *args,
                                Py_ssize_t given, PyObject *kwnames, PyObject **slots) noexcept {
    Py_ssize_t n = static_cast<Py_ssize_t>(def.params.size());
    if (given > n) {
        raise_count_error(def, given);
        return -1;
    }
    for (Py_ssize_t j = 0; j < n; ++j) {
        slots[j] = j < given ? args[j] : nullptr;
    }
    Py_ssize_t keywords = PyTuple_GET_SIZE(kwnames);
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
        slots[j] = args[given + k];
    }
    Py_ssize_t required = n - static_cast<Py_ssize_t>(def.defaults.size());
    for (Py_ssize_t j = 0; j < n; ++j) {
        if (slots[j] != nullptr) {
            continue;
        }
        if (j < required) {
            raise_count_error(def, j);
            return -1;
        }
        slots[j] = PyTuple_GET_ITEM(defaults, j - required);
    }
    return 0;
}

[[gnu::cold]] int refuse_arguments(const FunctionDef &def, Py_ssize_t given, bool keywords) noexcept {
    if (keywords) {
        PyErr_Format(PyExc_TypeError, "%.200s() %s", def.name.text, "takes no keyword arguments");
    } else {
        PyErr_Format(PyExc_TypeError, "%.200s() %s (%zd given)", def.name.text, "takes no arguments", given);
    }
    return -1;
}

}  // namespace

int bind(const FunctionDef &def, PyObject *names, PyObject *defaults, PyObject *const *args, size_t nargsf,
         PyObject *kwnames, PyObject **slots) noexcept {
    Py_ssize_t given = PyVectorcall_NARGS(nargsf);
    Py_ssize_t n = static_cast<Py_ssize_t>(def.params.size());
    bool keywords = kwnames != nullptr && PyTuple_GET_SIZE(kwnames) > 0;
    if (n == 0) {
        if (keywords || given != 0) {
            return refuse_arguments(def, given, keywords);
        }
        return 0;
    }
    if (keywords) {
        return bind_keywords(def, names, defaults, args, given, kwnames, slots);
    }
    Py_ssize_t required = n - static_cast<Py_ssize_t>(def.defaults.size());
    if (given < required || given > n) [[unlikely]] {
        raise_count_error(def, given);
        return -1;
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
