#include "module.hpp"

#include <algorithm>

#include "errors.hpp"
#include "function.hpp"
#include "lookup.hpp"
#include "names.hpp"

namespace frame {

namespace {

// --- process-wide state of this library --------------------------------------

struct State {
    const ModuleDef *def = nullptr;
    const char *name = nullptr;  // the last name component
    PyModuleDef_Slot slots[3] = {};
    PyModuleDef definition = {};
    std::int64_t interpreter = -1;  // the interpreter that first created the module
    PyObject *module = nullptr;     // set from the start of the exec step
};
State state;

const Name kSpecName{"__spec__"};
const Name kInitializing{"_initializing"};
const Name kNameAttr{"__name__"};
const Name kTestAttr{"__test__"};

// The attribute that holds the native entry-point table.
constexpr const char *kNativeTable = "__native_api__";

// --- create step ---------------------------------------------------------------

// Copies spec.<from> into the module namespace as <to>; a missing spec attribute is skipped.
int copy_spec_attribute(PyObject *spec, PyObject *globals, const char *from, const char *to,
                        bool none_allowed) noexcept {
    Ref value = Ref::steal(PyObject_GetAttrString(spec, from));
    if (!value) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            return 0;
        }
        return -1;
    }
    if (!none_allowed && value.get() == Py_None) {
        return 0;
    }
    return PyDict_SetItemString(globals, to, value.get());
}

PyObject *create_module(PyObject *spec, PyModuleDef *) noexcept {
    std::int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (current == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    if (state.interpreter == -1) {
        state.interpreter = current;
    } else if (state.interpreter != current) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one interpreter per "
                        "process.");
        return nullptr;
    }
    if (state.module != nullptr) {
        return Py_NewRef(state.module);
    }
    Ref name = Ref::steal(PyObject_GetAttrString(spec, "name"));
    Ref module = name ? Ref::steal(PyModule_NewObject(name.get())) : Ref();
    if (!module) {
        return nullptr;
    }
    PyObject *globals = PyModule_GetDict(module.get());
    if (copy_spec_attribute(spec, globals, "loader", "__loader__", true) < 0 ||
        copy_spec_attribute(spec, globals, "origin", "__file__", true) < 0 ||
        copy_spec_attribute(spec, globals, "parent", "__package__", true) < 0 ||
        copy_spec_attribute(spec, globals, "submodule_search_locations", "__path__", false) < 0) {
        return nullptr;
    }
    return module.release();
}

// --- exec step -----------------------------------------------------------------

// The interpreter's import, with the module's namespace as globals and an
// empty dict as locals.
Ref import(PyObject *name, PyObject *globals, PyObject *fromlist, int level) noexcept {
    Ref locals = Ref::steal(PyDict_New());
    return locals ? Ref::steal(PyImport_ImportModuleLevelObject(name, globals, locals.get(), fromlist, level))
                  : Ref();
}

// True when a module found in sys.modules is still initialising; -1 on error.
// A module without __spec__ or _initializing is settled.
int initializing(PyObject *module) noexcept {
    Ref spec = Ref::steal(PyObject_GetAttr(module, kSpecName.get()));
    Ref flag = spec ? Ref::steal(PyObject_GetAttr(spec.get(), kInitializing.get())) : Ref();
    if (!flag) {
        PyErr_Clear();
        return 0;
    }
    return PyObject_IsTrue(flag.get());
}

// `import <module> as <alias>`: a module already in sys.modules is used as it
// is unless it is still initialising.
int run_import(const Statement &statement, PyObject *globals) noexcept {
    Ref name = Ref::steal(PyUnicode_FromString(statement.module));
    if (!name) {
        return -1;
    }
    Ref module = Ref::steal(PyImport_GetModule(name.get()));
    if (!module && PyErr_Occurred()) {
        return -1;
    }
    // None in sys.modules is a blocked import: let the import system refuse it.
    const int reimport = !module || module.get() == Py_None ? 1 : initializing(module.get());
    if (reimport < 0) {
        return -1;
    }
    if (reimport) {
        module = import(name.get(), globals, nullptr, 0);
        if (!module) {
            return -1;
        }
    }
    return PyDict_SetItemString(globals, statement.names[0], module.get());
}

// `module.<wanted>`, or else the submodule of that name that is imported but
// not yet an attribute of its package.
Ref import_name(PyObject *module, PyObject *wanted) noexcept {
    Ref value = Ref::steal(PyObject_GetAttr(module, wanted));
    if (value || !PyErr_ExceptionMatches(PyExc_AttributeError)) {
        return value;
    }
    PyErr_Clear();
    Ref package = Ref::steal(PyObject_GetAttr(module, kNameAttr.get()));
    Ref full = package ? Ref::steal(PyUnicode_FromFormat("%U.%U", package.get(), wanted)) : Ref();
    if (!full) {
        return full;
    }
    value = Ref::steal(PyImport_GetModule(full.get()));
    if (!value && !PyErr_Occurred()) {
        PyErr_Format(PyExc_ImportError, "cannot import name %S", wanted);
    }
    return value;
}

// `from <dots><module> import a, b, ...`
int run_import_from(const Statement &statement, PyObject *globals) noexcept {
    Ref name = Ref::steal(PyUnicode_FromString(statement.module));
    const auto count = static_cast<Py_ssize_t>(std::ranges::find(statement.names, nullptr) - statement.names.begin());
    Ref fromlist = interned_tuple(count, [&](Py_ssize_t i) { return statement.names[i]; });
    if (!name || !fromlist) {
        return -1;
    }
    Ref module = import(name.get(), globals, fromlist.get(), statement.level);
    if (!module) {
        return -1;
    }
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject *wanted = PyTuple_GET_ITEM(fromlist.get(), i);
        Ref value = import_name(module.get(), wanted);
        if (!value || PyDict_SetItem(globals, wanted, value.get()) < 0) {
            return -1;
        }
    }
    return 0;
}

int run_define(const FunctionDef &def, PyObject *globals) noexcept {
    Ref function = Ref::steal(make_function(def));
    return function ? PyDict_SetItemString(globals, def.name, function.get()) : -1;
}

// The table's entry for `entry`: a capsule named by its signature, under its name.
int export_entry(PyObject *table, const NativeExport &entry) noexcept {
    Ref capsule = Ref::steal(PyCapsule_New(entry.address, entry.signature, nullptr));
    return capsule ? PyDict_SetItemString(table, entry.name, capsule.get()) : -1;
}

// The C-function attribute: one double in, one double out. Its qualified name
// is the attribute's name, so that it pickles by reference like the others.
PyObject *call_wrapped_maths(Call &call) noexcept {
    auto maths = reinterpret_cast<double (*)(double)>(call.function()->context);
    double result = maths(call.real(0));
    if (PyErr_Occurred()) {
        return nullptr;
    }
    return PyFloat_FromDouble(result);
}
const FunctionDef kWrapDef{
    .name = "wrap",
    .params = params({{"x", Kind::Double}}),
    .body = call_wrapped_maths,
    .doc = "wrap(x: float) -> float",
    .annotated = false,
};

// The exec step's own work once the interpreter checks have passed: register
// the module, publish its native table, run its statements in order, add
// __test__ and the maths attribute. A failure here carries the "init" entry.
int run_body(PyObject *module, PyObject *globals) noexcept {
    const ModuleDef &def = *state.def;
    // Entered in sys.modules under the module's own name, unless one is there.
    Ref qualified_name = Ref::steal(PyUnicode_FromString(identity().qualified_name));
    if (!qualified_name || PyDict_SetDefault(PyImport_GetModuleDict(), qualified_name.get(), module) == nullptr) {
        return -1;
    }
    if (note_builtins(def.noted) < 0) {
        return -1;
    }
    // The table is made by the first export: a module without exports has none.
    if (!def.exports.empty()) {
        Ref table = Ref::steal(PyDict_New());
        if (!table || PyObject_SetAttrString(module, kNativeTable, table.get()) < 0) {
            return -1;
        }
        for (const NativeExport &entry : def.exports) {
            if (export_entry(table.get(), entry) < 0) {
                return -1;
            }
        }
    }
    for (const Statement &statement : def.statements) {
        int status = 0;
        switch (statement.op) {
        case Statement::Op::Import: status = run_import(statement, globals); break;
        case Statement::Op::ImportFrom: status = run_import_from(statement, globals); break;
        case Statement::Op::Define: status = run_define(*statement.function, globals); break;
        }
        if (status < 0) {
            return -1;
        }
    }
    if (note_globals(def.noted) < 0) {
        return -1;
    }
    Ref tests = Ref::steal(PyDict_New());
    if (!tests || PyDict_SetItem(globals, kTestAttr.get(), tests.get()) < 0) {
        return -1;
    }
    if (def.cfunction != nullptr) {
        Ref wrap = Ref::steal(make_function(kWrapDef, reinterpret_cast<void *>(def.cfunction), def.cfunction_name));
        if (!wrap || PyDict_SetItemString(globals, def.cfunction_name, wrap.get()) < 0) {
            return -1;
        }
    }
    return 0;
}

int exec_module(PyObject *module) noexcept {
    if (state.module != nullptr) {
        if (state.module == module) {
            return 0;
        }
        PyErr_Format(PyExc_RuntimeError,
                     "Module '%.200s' has already been imported. Re-initialisation is not supported.", state.name);
        return -1;
    }
    state.module = Py_NewRef(module);
    PyObject *globals = PyModule_GetDict(module);
    PyObject *builtins = begin_load(globals);
    // Names looked up while loading (and by functions made now) are this module's.
    LookupScope scope(globals);
    auto fail = [](bool traceback) {
        if (traceback) {
            add_init_traceback();
        }
        Py_CLEAR(state.module);
        return -1;
    };
    if (builtins == nullptr || PyDict_SetItemString(globals, "__builtins__", builtins) < 0) {
        return fail(false);
    }
    const int runtime_major = static_cast<int>((Py_Version >> 24) & 0xff);
    const int runtime_minor = static_cast<int>((Py_Version >> 16) & 0xff);
    const bool other_runtime = runtime_major != PY_MAJOR_VERSION || runtime_minor != PY_MINOR_VERSION;
    if (other_runtime &&
        PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                         "compile time Python version %d.%d of module '%.100s' %s runtime version %d.%d",
                         PY_MAJOR_VERSION, PY_MINOR_VERSION, identity().qualified_name, "does not match",
                         runtime_major, runtime_minor) < 0) {
        return fail(false);
    }
    if (Name::make_all() < 0 || Constant::make_all() < 0) {
        return fail(false);
    }
    if (run_body(module, globals) < 0) {
        return fail(true);
    }
    return 0;
}

}  // namespace

PyObject *initialize(const ModuleDef &def, const char *name, const ModuleIdentity &identity) noexcept {
    if (state.def != nullptr) {
        // A later import of the same library: the definition is made already.
        return PyModuleDef_Init(&state.definition);
    }
    state.def = &def;
    state.name = name;
    set_identity(identity);
    state.slots[0] = {Py_mod_create, reinterpret_cast<void *>(create_module)};
    state.slots[1] = {Py_mod_exec, reinterpret_cast<void *>(exec_module)};
    state.slots[2] = {0, nullptr};
    state.definition = {
        PyModuleDef_HEAD_INIT, name, nullptr, 0, nullptr, state.slots, nullptr, nullptr, nullptr,
    };
    return PyModuleDef_Init(&state.definition);
}

}  // namespace frame
