// Interned names and constant objects, declared at namespace scope by any
// unit or module source and made once by the load.
#pragma once

#include <Python.h>

#include "ref.hpp"

namespace frame {

// An object made once by the exec step from what it is declared with. Declare
// them at namespace scope (static storage); each registers itself.
template <class Source, PyObject *(*Make)(Source) noexcept>
class Made {
public:
    explicit Made(Source source) noexcept : source_(source), next_(registered) { registered = this; }
    Made(const Made &) = delete;
    Made &operator=(const Made &) = delete;

    PyObject *get() const noexcept { return object_; }

    // Makes each one registered that is not made yet; 0, or -1 with an exception.
    static int make_all() noexcept {
        for (Made *made = registered; made != nullptr; made = made->next_) {
            if (made->object_ == nullptr) {
                made->object_ = Make(made->source_);
                if (made->object_ == nullptr) {
                    return -1;
                }
            }
        }
        return 0;
    }

private:
    static inline constinit Made *registered = nullptr;
    Source source_;
    mutable PyObject *object_ = nullptr;
    Made *next_;
};

inline PyObject *intern(const char *text) noexcept { return PyUnicode_InternFromString(text); }
using Factory = PyObject *(*)() noexcept;
inline PyObject *make_constant(Factory factory) noexcept { return factory(); }

// An interned name, from its text.
using Name = Made<const char *, intern>;
// A constant object (a keyword-names tuple, a shape tuple), from a factory
// that returns a new reference; made after the names, which it may use.
using Constant = Made<Factory, make_constant>;

// A new tuple of `count` interned names, the i-th being the text text(i).
template <class Text>
Ref interned_tuple(Py_ssize_t count, Text text) noexcept {
    Ref names = Ref::steal(PyTuple_New(count));
    for (Py_ssize_t i = 0; names && i < count; ++i) {
        PyObject *name = intern(text(i));
        if (name == nullptr) {
            return Ref();
        }
        PyTuple_SET_ITEM(names.get(), i, name);
    }
    return names;
}

}  // namespace frame
