#include "lookup.hpp"

#include "errors.hpp"

namespace frame {

namespace {
// The namespace of the module the last load worked on (owned), and the
// builtins module (owned, taken once).
PyObject *loaded_globals = nullptr;
PyObject *builtins = nullptr;
}  // namespace

[[gnu::tls_model("initial-exec")]] constinit thread_local PyObject *LookupScope::running_globals = nullptr;

PyObject *begin_load(PyObject *globals) noexcept {
    Py_XSETREF(loaded_globals, Py_NewRef(globals));
    if (builtins == nullptr) {
        builtins = PyImport_ImportModule("builtins");
    }
    return builtins;
}

PyObject *module_globals() noexcept {
    PyObject *running = LookupScope::running_globals;
    return running != nullptr ? running : loaded_globals;
}

Ref builtin(const Name &name) noexcept {
    Ref found = Ref::steal(PyObject_GetAttr(builtins, name.get()));
    if (!found && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.get());
    }
    return found;
}

Ref global(const Name &name) noexcept {
    PyObject *globals = module_globals();
    if (globals == nullptr) [[unlikely]] {
        PyErr_Format(PyExc_RuntimeError, "name '%U' looked up before module '%s' was loaded", name.get(),
                     identity().qualified_name);
        return Ref();
    }
    PyObject *found = PyDict_GetItemWithError(globals, name.get());
    if (found != nullptr) [[likely]] {
        return Ref::borrow(found);
    }
    return PyErr_Occurred() ? Ref() : builtin(name);
}

Ref global_attr(const Name &holder, const Name &member) noexcept {
    Ref object = global(holder);
    if (!object) {
        return object;
    }
    // An attribute of a plain module object is its dict entry (the module
    // type defines none of the names looked up here), so read that directly.
    if (PyModule_CheckExact(object.get())) {
        PyObject *found = PyDict_GetItemWithError(PyModule_GetDict(object.get()), member.get());
        if (found != nullptr) {
            return Ref::borrow(found);
        }
        if (PyErr_Occurred()) {
            return Ref();
        }
    }
    return Ref::steal(PyObject_GetAttr(object.get(), member.get()));
}

}  // namespace frame
