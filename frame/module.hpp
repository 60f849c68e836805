// Module definition and load: the create and exec steps, the one-interpreter
// rule, imports, module-level name lookup and the native entry-point table.
#pragma once

#include <Python.h>

#include <array>
#include <span>

#include "function.hpp"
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

// One top-level statement of a module, run in source order at load.
struct Statement {
    enum class Op { Import, ImportFrom, Define } op;
    const char *module = nullptr;  // "numpy", or the sibling of a relative import
    int level = 0;
    std::array<const char *, 6> names{};  // Import: the alias; ImportFrom: the names in order
    const FunctionDef *function = nullptr;
};
constexpr Statement import_as(const char *module, const char *alias) {
    return {Statement::Op::Import, module, 0, {alias}, nullptr};
}
constexpr Statement import_from(int level, const char *module, std::array<const char *, 6> names) {
    return {Statement::Op::ImportFrom, module, level, names, nullptr};
}
constexpr Statement define(const FunctionDef &function) {
    return {Statement::Op::Define, nullptr, 0, {}, &function};
}

// The names of a module, all made from its one name in the build.
struct ModuleNames {
    const char *name;            // last name component, e.g. "hypwave"
    const char *qualified_name;  // e.g. "korvel.ta_func.hypwave"
    const char *source_path;     // e.g. "korvel/ta_func/hypwave.cpp"
};

// What a module is, given once by its source; the names are filled in at
// initialisation from the build's name of the module.
struct ModuleDef {
    const char *name = nullptr;
    const char *qualified_name = nullptr;
    const char *source_path = nullptr;
    std::span<const NativeExport> exports = {};
    std::span<const Statement> statements;
    // Runs after the module is registered and before the exports.
    int (*prepare)() noexcept = nullptr;
    // Runs after the statements, to note what the module's fast paths compare against.
    int (*loaded)() noexcept = nullptr;
    // The C-function attribute: a module attribute wrapping a maths function.
    const char *cfunction_name = nullptr;
    double (*cfunction)(double) = nullptr;
};

// The PyInit_<name> body: returns the definition for multi-phase
// initialisation of `def` under `names` (see frame::initialize_module).
PyObject *initialize(const ModuleDef &def, const ModuleNames &names) noexcept;

// The module being defined by this library.
const ModuleDef &module_def() noexcept;

// The namespace that module-level names are looked up in: the __globals__ of
// the function of this library that is running on this thread, else (at load,
// or in a native entry point called from outside) the namespace of the module
// the last load of this library worked on. NULL only before any load began.
PyObject *module_globals() noexcept;

// Makes `globals` the lookup namespace of this thread for the scope's
// lifetime and restores the previous one after, so nested and re-entrant
// calls each see their own. `globals` must outlive the scope.
class LookupScope {
public:
    explicit LookupScope(PyObject *globals) noexcept : saved_(running_globals) { running_globals = globals; }
    LookupScope(const LookupScope &) = delete;
    LookupScope &operator=(const LookupScope &) = delete;
    ~LookupScope() { running_globals = saved_; }

    // The __globals__ of the function of this library running on this thread
    // (or of the module being loaded); NULL outside both.
    static PyObject *running() noexcept { return running_globals; }

private:
    friend PyObject *module_globals() noexcept;
    // Borrowed: the running function or the load holds it. One per thread,
    // since another thread can run between two bytecodes of a call. Read at
    // every lookup: the initial-exec model makes that one load instead of a
    // call, for 8 bytes of the static TLS space kept for loaded libraries.
    [[gnu::tls_model("initial-exec")]] static constinit thread_local PyObject *running_globals;
    PyObject *saved_;
};

// Lookup of a module-level name: the lookup namespace, then the builtins
// taken at load; NameError "name '%U' is not defined" when neither has it.
Ref global(const Name &name) noexcept;
// Lookup among the builtins only, with the same NameError.
Ref builtin(const Name &name) noexcept;

// Looks up `holder` and returns its attribute `member` (for example np.zeros).
Ref global_attr(const Name &holder, const Name &member) noexcept;

}  // namespace frame
