#include "remembered.hpp"

namespace frame {

std::uint64_t remembered::generation = 0;
PyObject *remembered::watched = nullptr;

namespace {

int watcher = -1;
// On only while the watched namespace has held exact str keys alone since
// watching started.
bool memory_on = false;

bool only_exact_str_keys(PyObject *dict) noexcept {
    Py_ssize_t position = 0;
    PyObject *key;
    PyObject *value;
    while (PyDict_Next(dict, &position, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) {
            return false;
        }
    }
    return true;
}

// Hears of the watched namespace only: the one before is unwatched when
// another is watched.
int on_change(PyDict_WatchEvent event, PyObject *, PyObject *key, PyObject *) noexcept {
    ++remembered::generation;
    if (event == PyDict_EVENT_DEALLOCATED) {
        remembered::watched = nullptr;  // nothing left to unwatch
        memory_on = false;
    } else if (event == PyDict_EVENT_CLONED || (key != nullptr && !PyUnicode_CheckExact(key))) {
        memory_on = false;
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
    // Nothing answers from memory until the new namespace is watched.
    ++remembered::generation;
    memory_on = false;
    PyObject *globals = module_globals();
    if (remembered::watched != nullptr && remembered::watched != globals) {
        if (PyDict_Unwatch(watcher, remembered::watched) < 0) {
            return -1;
        }
        remembered::watched = nullptr;
    }
    if (PyDict_Watch(watcher, globals) < 0) {
        return -1;
    }
    remembered::watched = globals;
    // The watcher never saw the keys that arrived before watching.
    memory_on = only_exact_str_keys(globals);
    return 0;
}

Ref RememberedGlobal::refresh() const noexcept {
    PyObject *globals = module_globals();
    PyObject *found = PyDict_GetItemWithError(globals, name_.get());
    if (found == nullptr) {
        return PyErr_Occurred() ? Ref() : builtin(name_);
    }
    if (memory_on && globals == remembered::watched) {
        value_ = found;
        seen_ = remembered::generation;
    }
    return Ref::borrow(found);
}

}  // namespace frame
