/*
 * Keeps the module's identity, set by its load, and builds traceback entry names from it; snprintf
 * cuts short any name longer than the 256-byte buffer.
 */
#include "errors.hpp"

#include <cstdio>

namespace frame {

namespace {
ModuleIdentity module_identity;
}  // namespace

void set_identity(const ModuleIdentity &identity) noexcept { module_identity = identity; }

const ModuleIdentity &identity() noexcept { return module_identity; }

void add_traceback(const char *function, int line) noexcept {
    char name[256];
    std::snprintf(name, sizeof name, "%s.%s", module_identity.qualified_name, function);
    _PyTraceback_Add(name, module_identity.source_path, line);
}

void add_init_traceback() noexcept {
    char name[256];
    std::snprintf(name, sizeof name, "init %s", module_identity.qualified_name);
    _PyTraceback_Add(name, module_identity.source_path, 1);
}

void raise_out_of_bounds() noexcept {
    PyErr_Format(PyExc_IndexError, "Out of bounds on buffer access (axis %d)", 0);
}

}  // namespace frame
