// Traceback entries and the few errors the frame raises itself.
#pragma once

#include <Python.h>

#include <source_location>

namespace frame {

// Adds a traceback entry "<module qualified name>.<function>" pointing at the
// module's source file and the given line.
void add_traceback(const char *function, int line) noexcept;

// Adds the entry "init <module qualified name>" of a failed load.
void add_init_traceback() noexcept;

// Error-path helpers for native entry points: add the entry, return the
// failure value of the entry's result type.
inline int fail(const char *function,
                std::source_location where = std::source_location::current()) noexcept {
    add_traceback(function, static_cast<int>(where.line()));
    return -1;
}
inline PyObject *fail_null(const char *function,
                           std::source_location where = std::source_location::current()) noexcept {
    add_traceback(function, static_cast<int>(where.line()));
    return nullptr;
}

// IndexError "Out of bounds on buffer access (axis 0)".
void raise_out_of_bounds() noexcept;

}  // namespace frame
