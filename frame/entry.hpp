// What a module says of each interpreter-visible function (its description
// and parameter table), and the native C++ types of entry points as traits:
// the parameter kind of each, how a call's converted argument is read as it,
// and its text in a signature.
#pragma once

#include <Python.h>

#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "convert.hpp"
#include "errors.hpp"
#include "view.hpp"

namespace frame {

inline constexpr int kMaxParameters = 12;

struct Param {
    const char *name = nullptr;
    Kind kind = Kind::Object;
    const char *annotation = nullptr;  // nullptr: the annotation text of the kind
    // Buffer parameters only: the view type a call keeps the view as (the one
    // its native entry point takes, so that the entry receives a plain copy
    // of it), and the position among the function's buffer parameters.
    Element view = Element::Double;
    std::int8_t slot = -1;
};

class Call;
using Body = PyObject *(*)(Call &call) noexcept;

// The body of the function of a native entry point (see function.hpp).
template <auto Entry>
PyObject *native_body(Call &call) noexcept;

// A function's parameter table, held in its description; made by params()
// or native_params(), which gives the body of a native entry's function too.
struct Params {
    Param entries[kMaxParameters] = {};
    std::uint8_t count = 0;
    std::uint8_t buffers = 0;  // how many of them are buffer parameters
    Body body = nullptr;

    constexpr size_t size() const noexcept { return count; }
    constexpr const Param &operator[](size_t i) const noexcept { return entries[i]; }
    constexpr const Param *begin() const noexcept { return entries; }
    constexpr const Param *end() const noexcept { return entries + count; }

    // Appends `param`, a buffer parameter with its position among the buffers.
    constexpr void add(Param param) noexcept {
        if (is_buffer(param.kind)) {
            param.slot = static_cast<std::int8_t>(buffers++);
        }
        entries[count++] = param;
    }
};

// The parameter table of a function without a native entry point; a table
// longer than a call can hold does not compile.
template <size_t N>
consteval Params params(const Param (&table)[N]) {
    static_assert(N <= kMaxParameters, "more parameters than a call holds");
    Params made;
    for (Param param : table) {
        param.view = param.kind == Kind::IndexBuffer ? Element::Index : Element::Double;
        made.add(param);
    }
    return made;
}

// --- native types --------------------------------------------------------------

template <class>
inline constexpr bool kNoKind = false;

// One specialisation per native type an entry point takes or returns: its
// parameter kind, how a call's converted argument `i` (buffer `slot`) is read
// as it, its text in a signature, and (for results) how it is boxed. The
// interpreter boundary asks for every double buffer writable, those the
// entry only reads too; read-only memory reaches an entry from native
// callers only.
template <class T>
struct NativeType {
    static_assert(kNoKind<T>, "an entry point parameter of no known kind");
};

template <>
struct NativeType<std::int32_t> {
    static constexpr Kind kind = Kind::Int32;
    static constexpr const char *text = "int";
    static std::int32_t read(const auto &call, int i, int) noexcept { return call.int32(i); }
    static PyObject *box(std::int32_t value) noexcept { return PyLong_FromLong(value); }
};

template <>
struct NativeType<Py_ssize_t> {
    static constexpr Kind kind = Kind::SSize;
    static constexpr const char *text = "Py_ssize_t";
    static Py_ssize_t read(const auto &call, int i, int) noexcept { return call.ssize(i); }
    static PyObject *box(Py_ssize_t value) noexcept { return PyLong_FromSsize_t(value); }
};

template <>
struct NativeType<double> {
    static constexpr Kind kind = Kind::Double;
    static constexpr const char *text = "double";
    static double read(const auto &call, int i, int) noexcept { return call.real(i); }
    static PyObject *box(double value) noexcept { return PyFloat_FromDouble(value); }
};

// A result only: the entry's new reference, as it is.
template <>
struct NativeType<PyObject *> {
    static constexpr const char *text = "PyObject *";
    static PyObject *box(PyObject *value) noexcept { return value; }
};

// The three view types share the one record, and its text.
template <Element E>
struct NativeType<View<E>> {
    static constexpr Kind kind = E == Element::Index ? Kind::IndexBuffer : Kind::DoubleBuffer;
    static constexpr Element element = E;
    static constexpr const char *text = "BufferView";
    static const View<E> &read(const auto &call, int, int slot) noexcept {
        return call.template view_as<View<E>>(slot);
    }
};

// --- descriptions ----------------------------------------------------------------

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

// Everything the frame needs to make one interpreter-visible function.
struct FunctionDef {
    FunctionName name;
    Params params;
    Body body = params.body;  // given, unless native_params() made the table
    const char *doc = nullptr;
    std::span<const Default> defaults = {};    // for the trailing parameters
    const char *returns = nullptr;             // annotation of the result, if any
    std::span<const char *const> locals = {};  // further variable names of the code object
    bool annotated = true;  // false: an empty __annotations__ whatever the parameters
};

// True when an entry's result reports a failure: NULL, or -1 with an
// exception set (-1 alone is an ordinary answer).
template <class R>
bool failed(R result) noexcept {
    if constexpr (std::is_pointer_v<R>) {
        return result == nullptr;
    } else {
        return result == -1 && PyErr_Occurred();
    }
}

// An entry's result passed on, with the entry's own traceback entry, named
// and placed by its description, added when it reports a failure. Every
// caller of an entry passes its result through here: the capsule, the
// function object, and the module's own native calls.
template <class R>
R traced(const FunctionDef &def, R result) noexcept {
    if (failed(result)) [[unlikely]] {
        add_traceback(def.name, def.name.line);
    }
    return result;
}

// --- native entry points -----------------------------------------------------------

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

    // Argument I's position among the entry's views.
    template <size_t I>
    static constexpr int view_position = []<size_t... J>(std::index_sequence<J...>) {
        return (0 + ... + int{is_buffer(NativeType<Arg<J>>::kind)});
    }(std::make_index_sequence<I>{});

    template <size_t I>
    static constexpr Param param(const char *name) {
        using Type = NativeType<Arg<I>>;
        if constexpr (is_buffer(Type::kind)) {
            return {name, Type::kind, nullptr, Type::element};
        } else {
            return {name, Type::kind};
        }
    }

    // "R (A1, A2, int dispatch)", with no blank after a result ending in '*'.
    static std::string signature() {
        std::string text = NativeType<R>::text;
        if (text.back() != '*') {
            text += ' ';
        }
        text += '(';
        [&]<size_t... I>(std::index_sequence<I...>) {
            ((text += NativeType<Arg<I>>::text, text += ", "), ...);
        }(std::make_index_sequence<arity>{});
        return text + "int " + kDispatchFlag + ')';
    }

    // The entry as its capsule holds it.
    template <auto Entry, const FunctionDef &Def>
    static R exported(A... args) noexcept {
        return traced(Def, Entry(args...));
    }
};

// The parameter table of the interpreter-visible function of `Entry`: one
// name per parameter of the entry, in order, or the table does not compile;
// the kinds follow from the entry's signature.
template <auto Entry, size_t N>
consteval Params native_params(const char *const (&names)[N]) {
    using Traits = EntryTraits<decltype(Entry)>;
    static_assert(N == Traits::arity, "one name for each parameter of the entry point");
    static_assert(N <= kMaxParameters, "more parameters than a call holds");
    Params made;
    [&]<size_t... I>(std::index_sequence<I...>) {
        (made.add(Traits::template param<I>(names[I])), ...);
    }(std::make_index_sequence<N>{});
    made.body = native_body<Entry>;
    return made;
}
template <auto Entry>
consteval Params native_params() {
    static_assert(EntryTraits<decltype(Entry)>::arity == 0, "one name for each parameter of the entry point");
    Params made;
    made.body = native_body<Entry>;
    return made;
}

// One entry of a module's native entry-point table.
struct NativeExport {
    const char *name;
    void *address;
    const char *signature;
};

// The table entry of `Entry`, under the name of its description `Def`.
template <auto Entry, const FunctionDef &Def>
NativeExport native_export() {
    using Traits = EntryTraits<decltype(Entry)>;
    static const std::string signature = Traits::signature();
    return {Def.name, reinterpret_cast<void *>(&Traits::template exported<Entry, Def>), signature.c_str()};
}

}  // namespace frame
