// Interned names and constant objects, declared at namespace scope by any
// unit or module source and made once by the load.
#pragma once

#include <Python.h>

#include "ref.hpp"

namespace frame {

// An interned name, made once by the exec step. Declare them at namespace
// scope (static storage); each registers itself for interning.
class Name {
public:
    explicit Name(const char *text) noexcept;
    Name(const Name &) = delete;
    Name &operator=(const Name &) = delete;

    PyObject *get() const noexcept { return object_; }
    const char *text() const noexcept { return text_; }

    static int intern_all() noexcept;

private:
    const char *text_;
    mutable PyObject *object_ = nullptr;  // set once, by intern_all()
    Name *next_;
};

// A constant object made once by the exec step (a keyword-names tuple, a
// shape tuple), from a factory that returns a new reference.
class Constant {
public:
    using Factory = PyObject *(*)() noexcept;
    explicit Constant(Factory factory) noexcept;
    Constant(const Constant &) = delete;
    Constant &operator=(const Constant &) = delete;

    PyObject *get() const noexcept { return object_; }

    static int make_all() noexcept;

private:
    Factory factory_;
    mutable PyObject *object_ = nullptr;  // set once, by make_all()
    Constant *next_;
};

// A new tuple of `count` interned names, the i-th being the text text(i).
template <class Text>
Ref interned_tuple(Py_ssize_t count, Text text) noexcept {
    Ref names = Ref::steal(PyTuple_New(count));
    for (Py_ssize_t i = 0; names && i < count; ++i) {
        PyObject *name = PyUnicode_InternFromString(text(i));
        if (name == nullptr) {
            return Ref();
        }
        PyTuple_SET_ITEM(names.get(), i, name);
    }
    return names;
}

}  // namespace frame
