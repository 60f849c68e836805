// The function type shared by the five modules and the call that binds and
// converts arguments before a body runs.
#pragma once

#include <Python.h>

#include <new>
#include <utility>

#include "entry.hpp"
#include "view.hpp"

namespace frame {

// The instance layout of the shared function type. The libraries of one
// interpreter share the type only where their layouts agree field by field
// (checked at load, see function_type()); raise kLayoutVersion in
// function.cpp with every change here.
struct FunctionObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    const FunctionDef *def;
    void *context;             // per-object data of the body (a wrapped maths function)
    PyObject *parameter_names; // tuple of interned names, in order
    PyObject *call_defaults;   // the defaults fixed at load, used by every call
    PyObject *name;
    PyObject *qualname;
    PyObject *module;
    PyObject *doc;
    PyObject *defaults;        // __defaults__ as set; NULL reads as None
    PyObject *kwdefaults;
    PyObject *annotations;     // NULL until first read when there are none
    PyObject *globals;
    PyObject *dict;
    PyObject *code;
    PyObject *weakrefs;
};

// The view of one buffer parameter, kept as the view type of that parameter.
// Each member is pointer-interconvertible with the union and with its
// BufferView base, so the view reads as a BufferView, or as the type in use.
union ViewSlot {
    DoubleView doubles;
    ConstDoubleView const_doubles;
    IndexView indices;

    ViewSlot() noexcept {}
    // Makes the member of `type` the one in use; its view is left to fill.
    BufferView &start(Element type) noexcept {
        switch (type) {
        case Element::ConstDouble: return *new (&const_doubles) ConstDoubleView;
        case Element::Index: return *new (&indices) IndexView;
        case Element::Double: break;
        }
        return *new (&doubles) DoubleView;
    }
    const BufferView &view() const noexcept { return *reinterpret_cast<const BufferView *>(this); }
    // The member in use, which is a T.
    template <class T>
    const T &as() const noexcept {
        return *std::launder(reinterpret_cast<const T *>(this));
    }
};

// One buffer parameter of a call: its view, and the buffer acquired for it
// (held while its bit is set in Call::held_).
struct CallBuffer {
    ViewSlot view;
    Py_buffer buffer;
};

// Room for a call's buffer parameters, as many as the function has: a call
// that reaches its own function again through a rebound name nests once per
// level, so every level takes only the stack its own parameters need.
template <int Count>
struct CallBuffers {
    CallBuffer entries[Count];
};
template <>
struct CallBuffers<0> {
    static constexpr CallBuffer *entries = nullptr;
};

// The bound and converted arguments of one call.
class Call {
public:
    template <int Count>
    Call(FunctionObject *function, CallBuffers<Count> &room) noexcept
        : function_(function), buffers_(room.entries) {}
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;
    ~Call() {
        for (unsigned held = held_; held != 0; held &= held - 1) {
            PyBuffer_Release(&buffers_[__builtin_ctz(held)].buffer);
        }
    }

    FunctionObject *function() const noexcept { return function_; }
    PyObject *object(int i) const noexcept { return slots_[i]; }
    std::int32_t int32(int i) const noexcept { return natives_[i].int32; }
    Py_ssize_t ssize(int i) const noexcept { return natives_[i].ssize; }
    double real(int i) const noexcept { return natives_[i].real; }
    const BufferView &view(int i) const noexcept { return buffers_[function_->def->params[i].slot].view.view(); }

    // The view of buffer `slot`, as the view type it is kept as.
    template <class T>
    const T &view_as(int slot) const noexcept {
        return buffers_[slot].view.as<T>();
    }

private:
    template <int>
    friend PyObject *call_function(FunctionObject *, PyObject *const *, size_t, PyObject *) noexcept;
    int convert() noexcept;
    union Native {
        std::int32_t int32;
        Py_ssize_t ssize;
        double real;
    };
    FunctionObject *function_;
    CallBuffer *buffers_;
    PyObject *slots_[kMaxParameters];
    Native natives_[kMaxParameters];
    unsigned held_ = 0;  // bit k: buffers_[k].buffer is held
};

// The shared function type: made by the first module to load, found by the others.
PyTypeObject *function_type() noexcept;

// Makes the function object for `def` in the module being loaded. Its
// __qualname__ is `qualname`, or the function's name when that is nullptr.
PyObject *make_function(const FunctionDef &def, void *context = nullptr, const char *qualname = nullptr) noexcept;

// The body of the interpreter-visible function of a native entry point: calls
// the entry with the converted arguments and the dispatch flag 1, and boxes
// its result. Each view goes from the call's room to the entry in one copy.
template <auto Entry>
PyObject *native_body(Call &call) noexcept {
    using Traits = EntryTraits<decltype(Entry)>;
    using Result = NativeType<typename Traits::Result>;
    const auto result = traced(*call.function()->def, [&]<size_t... I>(std::index_sequence<I...>) {
        return Entry(NativeType<typename Traits::template Arg<I>>::read(call, I, Traits::template view_position<I>)...,
                     1);
    }(std::make_index_sequence<Traits::arity>{}));
    return failed(result) ? nullptr : Result::box(result);
}

}  // namespace frame
