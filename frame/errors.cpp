#include "errors.hpp"

#include <cstdio>

#include "module.hpp"

namespace frame {

void add_traceback(const char *function, int line) noexcept {
    const ModuleDef &def = module_def();
    char name[256];
    std::snprintf(name, sizeof name, "%s.%s", def.qualified_name, function);
    _PyTraceback_Add(name, def.source_path, line);
}

void add_init_traceback() noexcept {
    const ModuleDef &def = module_def();
    char name[256];
    std::snprintf(name, sizeof name, "init %s", def.qualified_name);
    _PyTraceback_Add(name, def.source_path, 1);
}

void raise_out_of_bounds() noexcept {
    PyErr_Format(PyExc_IndexError, "Out of bounds on buffer access (axis %d)", 0);
}

}  // namespace frame
