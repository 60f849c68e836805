// Traceback entries and the bounds error.
#pragma once

#include <Python.h>

namespace frame {

// The names this library's module goes by, set once by its load: traceback
// entries, code objects and __module__ take them from here.
struct ModuleIdentity {
    const char *qualified_name = "";  // e.g. "korvel.ta_func.hypwave"
    const char *source_path = "";     // e.g. "korvel/ta_func/hypwave.cpp"
};
void set_identity(const ModuleIdentity &identity) noexcept;
const ModuleIdentity &identity() noexcept;

// Adds a traceback entry "<module qualified name>.<function>" pointing at the
// module's source file and the given line.
void add_traceback(const char *function, int line) noexcept;

// Adds the entry "init <module qualified name>" of a failed load.
void add_init_traceback() noexcept;

// IndexError "Out of bounds on buffer access (axis 0)".
void raise_out_of_bounds() noexcept;

}  // namespace frame
