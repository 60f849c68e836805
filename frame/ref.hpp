// Owning reference to an interpreter object.
#pragma once

#include <Python.h>

#include <utility>

namespace frame {

// Move-only owner of one strong reference; releases it on every path.
class Ref {
public:
    Ref() noexcept = default;
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    Ref(Ref &&other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref &operator=(Ref &&other) noexcept {
        if (this != &other) {
            Py_XDECREF(object_);
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~Ref() { Py_XDECREF(object_); }

    // Takes over a new reference (nullptr allowed: an empty Ref reports failure).
    static Ref steal(PyObject *object) noexcept { return Ref(object); }
    // Adds a reference to a borrowed one.
    static Ref borrow(PyObject *object) noexcept {
        Py_XINCREF(object);
        return Ref(object);
    }

    PyObject *get() const noexcept { return object_; }
    PyObject *release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    explicit Ref(PyObject *object) noexcept : object_(object) {}
    PyObject *object_ = nullptr;
};

}  // namespace frame
