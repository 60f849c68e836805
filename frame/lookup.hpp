// Lookup of module-level names: the namespace a name is looked up in, then
// the builtins. The load feeds both: the namespace it works on and the
// builtins module it takes.
#pragma once

#include <Python.h>

#include "names.hpp"
#include "ref.hpp"

namespace frame {

// Called by the load at its start: `globals` becomes the namespace names are
// looked up in outside a running function (kept, also after a failed load,
// for the entry points of that module's table). Returns the builtins module,
// taken at the first load and kept (borrowed), or NULL with an exception.
PyObject *begin_load(PyObject *globals) noexcept;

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
