#include "remembered.hpp"

namespace frame {

std::uint64_t remembered::generation = 0;
PyObject *remembered::watched = nullptr;

namespace {

enum class Memory { Unwatched, On, Off };

int watcher = -1;
Memory memory = Memory::Unwatched;

int on_change(PyDict_WatchEvent event, PyObject *, PyObject *key, PyObject *) noexcept {
    ++remembered::generation;
    if (event == PyDict_EVENT_CLONED || event == PyDict_EVENT_DEALLOCATED ||
        (key != nullptr && !PyUnicode_CheckExact(key))) {
        memory = Memory::Off;
    }
    return 0;
}

}  // namespace

int watch_globals() noexcept {
    if (watcher < 0) {
        watcher = PyDict_AddWatcher(on_change);
        if (watcher < 0) {
            PyErr_Clear();
            return 0;
        }
    }
    if (PyDict_Watch(watcher, module_globals()) < 0) {
        return -1;
    }
    remembered::watched = module_globals();
    ++remembered::generation;
    if (memory == Memory::Unwatched) {
        memory = Memory::On;
    }
    return 0;
}

Ref RememberedGlobal::refresh() const noexcept {
    PyObject *globals = module_globals();
    PyObject *found = PyDict_GetItemWithError(globals, name_.get());
    if (found == nullptr) {
        return PyErr_Occurred() ? Ref() : builtin(name_);
    }
    if (memory == Memory::On && globals == remembered::watched) {
        value_ = found;
        seen_ = remembered::generation;
    }
    return Ref::borrow(found);
}

}  // namespace frame
