// The function type shared by the five modules, the one description each
// module gives of each function, and the call that binds and converts
// arguments before a body runs.
#pragma once

#include <Python.h>

#include <array>
#include <cstdint>
#include <new>
#include <source_location>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "convert.hpp"
#include "view.hpp"

namespace frame {

inline constexpr int kMaxParameters = 12;

// Which of the view types a buffer parameter's view is kept as: the one its
// native entry point takes, so that the entry receives a plain copy of it.
enum class ViewType : std::uint8_t { Double, ConstDouble, Index };

struct Param {
    const char *name;
    Kind kind;
    const char *annotation = nullptr;  // nullptr: the annotation text of the kind
    // Buffer parameters only, filled in by params() and native_params(): the
    // view type, and the position among the function's buffer parameters.
    ViewType view = ViewType::Double;
    std::int8_t slot = -1;
};

// The positions of the buffer parameters, counted in parameter order.
template <size_t N>
consteval std::array<Param, N> number_buffers(std::array<Param, N> table) {
    std::int8_t buffers = 0;
    for (Param &param : table) {
        if (is_buffer(param.kind)) {
            param.slot = buffers++;
        }
    }
    return table;
}

// The parameter table of a function without a native entry point; a table
// longer than a call can hold does not compile.
template <size_t N>
consteval std::array<Param, N> params(const Param (&table)[N]) {
    static_assert(N <= kMaxParameters, "more parameters than a call holds");
    std::array<Param, N> numbered = std::to_array(table);
    for (Param &param : numbered) {
        param.view = param.kind == Kind::IndexBuffer ? ViewType::Index : ViewType::Double;
    }
    return number_buffers(numbered);
}

// A function's name, and the line of the description that gives it: the
// line its traceback entries and code object point at. It reads as its text
// wherever a `const char *` is taken; a C variadic call needs `.text`.
struct FunctionName {
    const char *text;
    int line;
    consteval FunctionName(const char *name, std::source_location where = std::source_location::current())
        : text(name), line(static_cast<int>(where.line())) {}
    constexpr operator const char *() const noexcept { return text; }
};

// A default value fixed at load.
struct Default {
    enum class Type { Int, Bool } type;
    long value;
};
constexpr Default default_int(long value) { return {Default::Type::Int, value}; }
constexpr Default default_bool(bool value) { return {Default::Type::Bool, value}; }

class Call;
using Body = PyObject *(*)(Call &call) noexcept;

// Everything the frame needs to make one interpreter-visible function.
struct FunctionDef {
    FunctionName name;
    std::span<const Param> params;
    Body body;
    const char *doc = nullptr;
    std::span<const Default> defaults = {};  // for the trailing parameters
    const char *returns = nullptr;           // annotation of the result, if any
    std::span<const char *const> locals = {};  // further variable names of the code object
    bool annotated = true;  // false: an empty __annotations__ whatever the parameters
    int line = name.line;
};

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

template <class T>
inline constexpr bool is_view_type =
    std::is_same_v<T, DoubleView> || std::is_same_v<T, ConstDoubleView> || std::is_same_v<T, IndexView>;

// The view type of an entry point's parameter type (Double where it is no
// view: unused there).
template <class T>
consteval ViewType view_type_of() {
    if constexpr (std::is_same_v<T, ConstDoubleView>) {
        return ViewType::ConstDouble;
    } else if constexpr (std::is_same_v<T, IndexView>) {
        return ViewType::Index;
    } else {
        return ViewType::Double;
    }
}

// The view of one buffer parameter, kept as the view type of that parameter.
// Each member is pointer-interconvertible with its BufferView base, so the
// view reads as a BufferView whichever member is in use.
union ViewSlot {
    DoubleView doubles;
    ConstDoubleView const_doubles;
    IndexView indices;

    ViewSlot() noexcept {}
    // Makes the member of `type` the one in use; its view is left to fill.
    BufferView &start(ViewType type) noexcept {
        switch (type) {
        case ViewType::ConstDouble:
            return *new (&const_doubles) ConstDoubleView;
        case ViewType::Index:
            return *new (&indices) IndexView;
        case ViewType::Double:
            break;
        }
        return *new (&doubles) DoubleView;
    }
    const BufferView &view() const noexcept { return *reinterpret_cast<const BufferView *>(this); }
    template <class T>
    const T &as() const noexcept {
        if constexpr (std::is_same_v<T, DoubleView>) {
            return doubles;
        } else if constexpr (std::is_same_v<T, ConstDoubleView>) {
            return const_doubles;
        } else {
            static_assert(std::is_same_v<T, IndexView>, "a view of no known type");
            return indices;
        }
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

    // The typed value of parameter i, as a native entry point takes it; a
    // view by reference, `slot` being its position among the buffers.
    template <class T>
    decltype(auto) get(int i, int slot) const noexcept {
        if constexpr (std::is_same_v<T, std::int32_t>) {
            return int32(i);
        } else if constexpr (std::is_same_v<T, Py_ssize_t>) {
            return ssize(i);
        } else if constexpr (std::is_same_v<T, double>) {
            return real(i);
        } else {
            return buffers_[slot].view.as<T>();
        }
    }

private:
    template <int>
    friend PyObject *function_vectorcall(PyObject *, PyObject *const *, size_t, PyObject *) noexcept;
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

// The vector call of the function type, for a function with `Buffers`
// buffer parameters.
template <int Buffers>
PyObject *function_vectorcall(PyObject *callable, PyObject *const *args, size_t nargsf,
                              PyObject *kwnames) noexcept;

// The shared function type: made by the first module to load, found by the others.
PyTypeObject *function_type() noexcept;

// Makes the function object for `def` in the module being loaded. Its
// __qualname__ is `qualname`, or the function's name when that is nullptr.
PyObject *make_function(const FunctionDef &def, void *context = nullptr, const char *qualname = nullptr) noexcept;

// --- native entry points -------------------------------------------------

// The parameter kind of a native entry point's argument type. The interpreter
// boundary asks for every double buffer writable, those the entry only reads
// too; read-only memory reaches an entry from native callers only.
template <class T>
consteval Kind kind_of() {
    if constexpr (std::is_same_v<T, std::int32_t>) {
        return Kind::Int32;
    } else if constexpr (std::is_same_v<T, Py_ssize_t>) {
        return Kind::SSize;
    } else if constexpr (std::is_same_v<T, double>) {
        return Kind::Double;
    } else if constexpr (std::is_same_v<T, DoubleView> || std::is_same_v<T, ConstDoubleView>) {
        return Kind::DoubleBuffer;
    } else {
        static_assert(std::is_same_v<T, IndexView>, "an entry point parameter of no known kind");
        return Kind::IndexBuffer;
    }
}

// The type's text in a signature; the three view types share the one record.
template <class T>
constexpr const char *native_type_text() {
    if constexpr (std::is_same_v<T, std::int32_t>) {
        return "int";
    } else if constexpr (std::is_same_v<T, Py_ssize_t>) {
        return "Py_ssize_t";
    } else if constexpr (std::is_same_v<T, double>) {
        return "double";
    } else if constexpr (std::is_same_v<T, PyObject *>) {
        return "PyObject *";
    } else {
        static_assert(is_view_type<T>, "an entry point type of no known text");
        return "BufferView";
    }
}

inline constexpr const char *kDispatchFlag = "dispatch";

template <class F>
struct EntryTraits;
template <class R, class... A>
struct EntryTraits<R (*)(A...) noexcept> {
    using Result = R;
    static constexpr size_t arity = sizeof...(A) - 1;  // without the dispatch flag
    template <size_t I>
    using Arg = std::tuple_element_t<I, std::tuple<A...>>;
    static_assert(std::is_same_v<Arg<arity>, int>, "an entry point ends with the dispatch flag");

    static std::string signature() {
        std::string text = native_type_text<R>();
        if constexpr (!std::is_same_v<R, PyObject *>) {
            text += ' ';
        }
        text += '(';
        [&]<size_t... I>(std::index_sequence<I...>) {
            ((text += native_type_text<Arg<I>>(), text += ", "), ...);
        }(std::make_index_sequence<arity>{});
        text += "int ";
        text += kDispatchFlag;
        text += ')';
        return text;
    }
};

// One entry of a module's native entry-point table.
struct NativeExport {
    const char *name;
    void *address;
    const char *signature;
};

template <auto Entry>
NativeExport native_export(const char *name) {
    static const std::string signature = EntryTraits<decltype(Entry)>::signature();
    return {name, reinterpret_cast<void *>(Entry), signature.c_str()};
}

// A parameter of a native entry point as its module names it: its kind
// follows from the entry's signature; the annotation only where it differs
// from the kind's text.
struct ParamName {
    const char *name;
    const char *annotation = nullptr;
    consteval ParamName(const char *text) : name(text) {}
    consteval ParamName(const char *text, const char *differing) : name(text), annotation(differing) {}
};

// The parameter table of the interpreter-visible function of `Entry`: one
// name per parameter of the entry, in order, or the table does not compile.
template <auto Entry, size_t N>
consteval std::array<Param, N> native_params(const ParamName (&names)[N]) {
    using Traits = EntryTraits<decltype(Entry)>;
    static_assert(N == Traits::arity, "one name for each parameter of the entry point");
    static_assert(N <= kMaxParameters, "more parameters than a call holds");
    return number_buffers([&]<size_t... I>(std::index_sequence<I...>) {
        return std::array<Param, N>{Param{names[I].name, kind_of<typename Traits::template Arg<I>>(),
                                          names[I].annotation, view_type_of<typename Traits::template Arg<I>>()}...};
    }(std::make_index_sequence<N>{}));
}
template <auto Entry>
consteval std::array<Param, 0> native_params() {
    static_assert(EntryTraits<decltype(Entry)>::arity == 0, "one name for each parameter of the entry point");
    return {};
}

// The position of an entry's argument I among its views, as number_buffers()
// counts it.
template <class Traits, size_t I>
consteval int view_position() {
    return [&]<size_t... J>(std::index_sequence<J...>) {
        return (0 + ... + int{is_view_type<typename Traits::template Arg<J>>});
    }(std::make_index_sequence<I>{});
}

// The body of the interpreter-visible function of a native entry point: calls
// the entry with the converted arguments and the dispatch flag 1, and boxes
// its result. -1 (NULL) with an exception pending is a failure. Each view
// goes from the call's room to the entry in one copy.
template <auto Entry>
PyObject *native_body(Call &call) noexcept {
    using Traits = EntryTraits<decltype(Entry)>;
    using R = typename Traits::Result;
    R result = [&]<size_t... I>(std::index_sequence<I...>) {
        return Entry(call.get<typename Traits::template Arg<I>>(static_cast<int>(I), view_position<Traits, I>())...,
                     1);
    }(std::make_index_sequence<Traits::arity>{});
    if constexpr (std::is_same_v<R, PyObject *>) {
        return result;
    } else {
        if (result == -1 && PyErr_Occurred()) {
            return nullptr;
        }
        if constexpr (std::is_same_v<R, double>) {
            return PyFloat_FromDouble(result);
        } else {
            return PyLong_FromSsize_t(static_cast<Py_ssize_t>(result));
        }
    }
}

}  // namespace frame
