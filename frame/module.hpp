// Module definition and load: the create and exec steps, the one-interpreter
// rule, the top-level statements and the native entry-point table.
#pragma once

#include <Python.h>

#include <array>
#include <span>

#include "entry.hpp"
#include "kept.hpp"

namespace frame {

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

// What a module is, given once by its source; its names come from the build
// (see frame::initialize_module).
struct ModuleDef {
    std::span<const NativeExport> exports = {};
    std::span<const Statement> statements;
    // What the module's fast paths compare against (see frame::Noted).
    std::span<const Noted> noted = {};
    // The C-function attribute: a module attribute wrapping a maths function.
    const char *cfunction_name = nullptr;
    double (*cfunction)(double) = nullptr;
};

// The PyInit_<name> body: returns the definition for multi-phase
// initialisation of `def`, the module `name` (its last name component, e.g.
// "hypwave") known as `identity` (see frame::initialize_module).
PyObject *initialize(const ModuleDef &def, const char *name, const ModuleIdentity &identity) noexcept;

}  // namespace frame
