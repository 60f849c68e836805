#include "module.hpp"


#include "errors.hpp"

namespace frame {

// --- interned names --------------------------------------------------------

namespace {
constinit Name *registered_names = nullptr;
constinit Constant *registered_constants = nullptr;
}

Name::Name(const char *text) noexcept : text_(text), next_(registered_names) { registered_names = this; }

int Name::intern_all() noexcept {
    for (Name *name = registered_names; name != nullptr; name = name->next_) {
        if (name->object_ == nullptr) {
            name->object_ = PyUnicode_InternFromString(name->text_);
            if (name->object_ == nullptr) {
                return -1;
            }
        }
    }
    return 0;
}

Constant::Constant(Factory factory) noexcept : factory_(factory), next_(registered_constants) {
    registered_constants = this;
}

int Constant::make_all() noexcept {
    for (Constant *constant = registered_constants; constant != nullptr; constant = constant->next_) {
        if (constant->object_ == nullptr) {
            constant->object_ = constant->factory_();
            if (constant->object_ == nullptr) {
                return -1;
            }
        }
    }
    return 0;
}

// --- process-wide state of this library --------------------------------------

namespace {

struct State {
    const ModuleDef *def = nullptr;  // &named once initialised
    ModuleDef named;                 // the module's definition with its names
    PyModuleDef_Slot slots[3] = {};
    PyModuleDef definition = {};
    std::int64_t interpreter = -1;  // the interpreter that first created the module
    PyObject *module = nullptr;     // set from the start of the exec step
    // The namespace of the module the last exec step worked on, owned: kept
    // after a failed load for the entry points of that module's table.
    PyObject *globals = nullptr;
    PyObject *builtins = nullptr;
};
State state;

const Name kSpecName{"__spec__"};
const Name kInitializing{"_initializing"};
const Name kNameAttr{"__name__"};
const Name kTestAttr{"__test__"};

// The attribute that holds the native entry-point table.
constexpr const char *kNativeTable = "__native_api__";

}  // namespace

const ModuleDef &module_def() noexcept { return *state.def; }

// --- name lookup -------------------------------------------------------------

[[gnu::tls_model("initial-exec")]] constinit thread_local PyObject *LookupScope::running_globals = nullptr;

PyObject *module_globals() noexcept {
    PyObject *running = LookupScope::running_globals;
    return running != nullptr ? running : state.globals;
}

Ref builtin(const Name &name) noexcept {
    PyObject *found = PyObject_GetAttr(state.builtins, name.get());
    if (found == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.get());
        }
        return Ref();
    }
    return Ref::steal(found);
}

Ref global(const Name &name) noexcept {
    PyObject *globals = module_globals();
    if (globals == nullptr) [[unlikely]] {
        PyErr_Format(PyExc_RuntimeError, "name '%U' looked up before module '%s' was loaded", name.get(),
                     state.def->qualified_name);
        return Ref();
    }
    PyObject *found = PyDict_GetItemWithError(globals, name.get());
    if (found != nullptr) [[likely]] {
        return Ref::borrow(found);
    }
    if (PyErr_Occurred()) {
        return Ref();
    }
    return builtin(name);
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

// --- create step ---------------------------------------------------------------

namespace {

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
    if (!name) {
        return nullptr;
    }
    Ref module = Ref::steal(PyModule_NewObject(name.get()));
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

// `import <module> as <alias>`: a module already in sys.modules is used as it
// is unless it is still initialising.
int run_import(const Statement &statement) noexcept {
    Ref name = Ref::steal(PyUnicode_FromString(statement.module));
    if (!name) {
        return -1;
    }
    Ref module = Ref::steal(PyImport_GetModule(name.get()));
    if (!module && PyErr_Occurred()) {
        return -1;
    }
    if (module.get() == Py_None) {
        module = Ref();  // a blocked import: let the import system refuse it
    }
    bool initializing = false;
    if (module) {
        Ref spec = Ref::steal(PyObject_GetAttr(module.get(), kSpecName.get()));
        if (spec) {
            Ref flag = Ref::steal(PyObject_GetAttr(spec.get(), kInitializing.get()));
            if (flag) {
                int truth = PyObject_IsTrue(flag.get());
                if (truth < 0) {
                    return -1;
                }
                initializing = truth == 1;
            }
        }
        PyErr_Clear();  // a module without __spec__ or _initializing is settled
    }
    if (!module || initializing) {
        Ref locals = Ref::steal(PyDict_New());
        if (!locals) {
            return -1;
        }
        module = Ref::steal(PyImport_ImportModuleLevelObject(name.get(), state.globals, locals.get(), nullptr, 0));
        if (!module) {
            return -1;
        }
    }
    return PyDict_SetItemString(state.globals, statement.names[0], module.get());
}

// `from <dots><module> import a, b, ...`
int run_import_from(const Statement &statement) noexcept {
    Ref name = Ref::steal(PyUnicode_FromString(statement.module));
    Py_ssize_t count = 0;
    while (count < static_cast<Py_ssize_t>(statement.names.size()) && statement.names[count] != nullptr) {
        ++count;
    }
    Ref fromlist = Ref::steal(PyTuple_New(count));
    Ref locals = Ref::steal(PyDict_New());
    if (!name || !fromlist || !locals) {
        return -1;
    }
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject *item = PyUnicode_InternFromString(statement.names[i]);
        if (item == nullptr) {
            return -1;
        }
        PyTuple_SET_ITEM(fromlist.get(), i, item);
    }
    Ref module = Ref::steal(
        PyImport_ImportModuleLevelObject(name.get(), state.globals, locals.get(), fromlist.get(), statement.level));
    if (!module) {
        return -1;
    }
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject *wanted = PyTuple_GET_ITEM(fromlist.get(), i);
        Ref value = Ref::steal(PyObject_GetAttr(module.get(), wanted));
        if (!value) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
                return -1;
            }
            PyErr_Clear();
            // A submodule that is imported but not yet an attribute of its package.
            Ref package = Ref::steal(PyObject_GetAttr(module.get(), kNameAttr.get()));
            if (!package) {
                return -1;
            }
            Ref full = Ref::steal(PyUnicode_FromFormat("%U.%U", package.get(), wanted));
            if (!full) {
                return -1;
            }
            value = Ref::steal(PyImport_GetModule(full.get()));
            if (!value) {
                if (!PyErr_Occurred()) {
                    PyErr_Format(PyExc_ImportError, "cannot import name %S", wanted);
                }
                return -1;
            }
        }
        if (PyDict_SetItem(state.globals, wanted, value.get()) < 0) {
            return -1;
        }
    }
    return 0;
}

int run_define(const FunctionDef &def) noexcept {
    Ref function = Ref::steal(make_function(def));
    if (!function) {
        return -1;
    }
    return PyDict_SetItemString(state.globals, def.name, function.get());
}

int export_entry(PyObject *module, const NativeExport &entry) noexcept {
    Ref table = Ref::steal(PyObject_GetAttrString(module, kNativeTable));
    if (!table) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
            return -1;
        }
        PyErr_Clear();
        table = Ref::steal(PyDict_New());
        if (!table || PyObject_SetAttrString(module, kNativeTable, table.get()) < 0) {
            return -1;
        }
    }
    Ref capsule = Ref::steal(PyCapsule_New(entry.address, entry.signature, nullptr));
    if (!capsule) {
        return -1;
    }
    return PyDict_SetItemString(table.get(), entry.name, capsule.get());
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
constexpr auto kWrapParams = params({{"x", Kind::Double}});
const FunctionDef kWrapDef{
    .name = "wrap",
    .params = kWrapParams,
    .body = call_wrapped_maths,
    .doc = "wrap(x: float) -> float",
    .annotated = false,
};

// The exec step's own work once the interpreter checks have passed: register
// the module, publish its native table, run its statements in order, add
// __test__ and the maths attribute. A failure here carries the "init" entry.
int run_body(PyObject *module) noexcept {
    const ModuleDef &def = *state.def;
    PyObject *table = PyImport_GetModuleDict();
    Ref qualified_name = Ref::steal(PyUnicode_FromString(def.qualified_name));
    if (!qualified_name) {
        return -1;
    }
    int present = PyDict_Contains(table, qualified_name.get());
    if (present < 0) {
        return -1;
    }
    if (present == 0 && PyDict_SetItemString(table, def.qualified_name, module) < 0) {
        return -1;
    }
    if (def.prepare != nullptr && def.prepare() < 0) {
        return -1;
    }
    for (const NativeExport &entry : def.exports) {
        if (export_entry(module, entry) < 0) {
            return -1;
        }
    }
    for (const Statement &statement : def.statements) {
        int status = 0;
        switch (statement.op) {
        case Statement::Op::Import: status = run_import(statement); break;
        case Statement::Op::ImportFrom: status = run_import_from(statement); break;
        case Statement::Op::Define: status = run_define(*statement.function); break;
        }
        if (status < 0) {
            return -1;
        }
    }
    if (def.loaded != nullptr && def.loaded() < 0) {
        return -1;
    }
    Ref tests = Ref::steal(PyDict_New());
    if (!tests || PyDict_SetItem(state.globals, kTestAttr.get(), tests.get()) < 0) {
        return -1;
    }
    if (def.cfunction != nullptr) {
        Ref wrap = Ref::steal(make_function(kWrapDef, reinterpret_cast<void *>(def.cfunction), def.cfunction_name));
        if (!wrap || PyDict_SetItemString(state.globals, def.cfunction_name, wrap.get()) < 0) {
            return -1;
        }
    }
    return 0;
}

int exec_module(PyObject *module) noexcept {
    const ModuleDef &def = *state.def;
    if (state.module != nullptr) {
        if (state.module == module) {
            return 0;
        }
        PyErr_Format(PyExc_RuntimeError,
                     "Module '%.200s' has already been imported. Re-initialisation is not supported.", def.name);
        return -1;
    }
    state.module = Py_NewRef(module);
    Py_XSETREF(state.globals, Py_NewRef(PyModule_GetDict(module)));
    // Names looked up while loading (and by functions made now) are this module's.
    LookupScope scope(state.globals);
    auto fail = [](bool traceback) {
        if (traceback) {
            add_init_traceback();
        }
        Py_CLEAR(state.module);
        return -1;
    };
    if (state.builtins == nullptr) {
        state.builtins = PyImport_ImportModule("builtins");
        if (state.builtins == nullptr) {
            return fail(false);
        }
    }
    if (PyDict_SetItemString(state.globals, "__builtins__", state.builtins) < 0) {
        return fail(false);
    }
    const unsigned long runtime = Py_Version;
    const int runtime_major = static_cast<int>((runtime >> 24) & 0xff);
    const int runtime_minor = static_cast<int>((runtime >> 16) & 0xff);
    if (runtime_major != PY_MAJOR_VERSION || runtime_minor != PY_MINOR_VERSION) {
        if (PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                             "compile time Python version %d.%d of module '%.100s' %s runtime version %d.%d",
                             PY_MAJOR_VERSION, PY_MINOR_VERSION, def.qualified_name, "does not match",
                             runtime_major, runtime_minor) < 0) {
            return fail(false);
        }
    }
    if (Name::intern_all() < 0 || Constant::make_all() < 0) {
        return fail(false);
    }
    if (run_body(module) < 0) {
        return fail(true);
    }
    return 0;
}

}  // namespace

PyObject *initialize(const ModuleDef &def, const ModuleNames &names) noexcept {
    if (state.def != nullptr) {
        // A later import of the same library: the definition is made already.
        return PyModuleDef_Init(&state.definition);
    }
    state.named = def;
    state.named.name = names.name;
    state.named.qualified_name = names.qualified_name;
    state.named.source_path = names.source_path;
    state.def = &state.named;
    state.slots[0] = {Py_mod_create, reinterpret_cast<void *>(create_module)};
    state.slots[1] = {Py_mod_exec, reinterpret_cast<void *>(exec_module)};
    state.slots[2] = {0, nullptr};
    state.definition = {
        PyModuleDef_HEAD_INIT, names.name, nullptr, 0, nullptr, state.slots, nullptr, nullptr, nullptr,
    };
    return PyModuleDef_Init(&state.definition);
}

}  // namespace frame
