// Module-level lookups answered from memory while the module namespace is
// unchanged, so that a name looked up at every use costs a comparison.
//
// Invariants:
// - A remembered value is borrowed: the namespace holds it, and it is answered
//   only while the namespace is known unchanged since it was read.
// - One namespace is watched: the one given to the last watch_globals(), which
//   unwatches the one before, so the dict watcher (the interpreter's notice,
//   sent before every change of a watched dict) hears of that namespace alone.
//   Each notice advances the generation, which makes every remembered value
//   stale; so does the start of watching.
// - A value is remembered only while the memory is on, and only when found in
//   the namespace: answers from the builtins are looked up afresh every time.
// - Values are remembered for the watched namespace only, and answered only
//   while a function whose __globals__ it is runs: a function that outlived a
//   failed load, and an entry point called from outside, look names up afresh.
// - Watching starts with the memory on only if every key of the namespace is
//   an exact str. Once a key of another type enters (its comparison could run
//   code, which a remembered answer would skip), or the namespace is cloned or
//   deallocated, the memory is switched off and stays off while it is watched.
// A value read at the current generation was therefore read while the memory
// was on and the namespace has not changed since, so the hot path is one
// comparison of the generation and one of the namespace, and a remembered
// lookup cannot be told apart from frame::global().
#pragma once

#include <Python.h>

#include <cstdint>
#include <utility>

#include "lookup.hpp"
#include "ref.hpp"

namespace frame {

namespace remembered {
// Advanced before every change of the watched namespace (switching the memory
// off is such a change) and at the start of watching.
extern std::uint64_t generation;
// The namespace watched, NULL before watching and once it is deallocated.
extern PyObject *watched;
}  // namespace remembered

// Starts watching the module namespace in place of the one watched before;
// noting a module-level name at load calls it. Without a free watcher slot
// the memory stays off and every lookup is fresh. 0, or -1 with an exception.
int watch_globals() noexcept;

// What a lookup found: an object the caller keeps alive itself (borrowed), or
// one held here. Empty after a failed lookup, with the exception set.
class Found {
public:
    explicit Found(PyObject *kept) noexcept : object_(kept) {}
    explicit Found(Ref held) noexcept : object_(held.get()), held_(std::move(held)) {}

    PyObject *get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    PyObject *object_;
    Ref held_;
};

// frame::global(name), answered from memory while the namespace is unchanged.
// Declare one at namespace scope per name looked up on a hot path.
class RememberedGlobal {
public:
    explicit RememberedGlobal(const Name &name) noexcept : name_(name) {}
    RememberedGlobal(const RememberedGlobal &) = delete;
    RememberedGlobal &operator=(const RememberedGlobal &) = delete;

    Ref get() const noexcept {
        if (current()) [[likely]] {
            return Ref::borrow(value_);
        }
        return refresh();
    }

    // True when a lookup now would answer `object`, known without looking up
    // (false says nothing): the test of get()'s hot path and one comparison more.
    bool answers(PyObject *object) const noexcept { return current() && value_ == object; }

    // As get(), but an answer that is `kept` (an object the caller holds a
    // reference to for as long as the answer is used, such as one taken at
    // load) comes without a reference of its own: no reference-count traffic.
    Found get(PyObject *kept) const noexcept {
        if (answers(kept)) [[likely]] {
            return Found(kept);
        }
        return Found(get());
    }

private:
    // The remembered value answers: read at this generation, and the running
    // function's namespace is the watched one.
    bool current() const noexcept {
        return seen_ == remembered::generation && LookupScope::running() == remembered::watched;
    }

    // The fresh lookup, remembering what the namespace answered.
    Ref refresh() const noexcept;

    const Name &name_;
    mutable PyObject *value_ = nullptr;                // borrowed from the namespace
    mutable std::uint64_t seen_ = ~std::uint64_t{0};  // the generation value_ was read at
};

}  // namespace frame
