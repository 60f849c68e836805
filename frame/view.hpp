// Buffer views: what a function holds for an acquired buffer and what a native
// entry point receives, by value, for each buffer parameter, and the element
// access every module reads and writes them through.
#pragma once

#include <Python.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "errors.hpp"
#include "ref.hpp"

namespace frame {

inline constexpr int kMaxDimensions = 8;

// --- element access ----------------------------------------------------------
// Buffers need not be aligned for their elements (the argument rules accept
// any address), so every element is copied in or out with one std::memcpy:
// defined at any address, and a plain load or store on x86-64.

template <class T>
inline T load(const char *at) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <class T>
inline void store(char *at, T value) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(at, &value, sizeof value);
}

// The elements of type T `stride` bytes apart from `first` (any stride,
// negative or zero included): a Py_ssize_t, or a constant one (Packed).
template <class T, class Stride = Py_ssize_t>
class Spaced {
public:
    Spaced(char *first, Stride stride) noexcept : first_(first), stride_(stride) {}
    T operator[](Py_ssize_t i) const noexcept { return load<T>(first_ + i * Py_ssize_t{stride_}); }
    void set(Py_ssize_t i, T value) const noexcept { store(first_ + i * Py_ssize_t{stride_}, value); }

private:
    char *first_;
    [[no_unique_address]] Stride stride_;
};

// The elements of type T laid end to end from `first`.
template <class T>
using Packed = Spaced<T, std::integral_constant<Py_ssize_t, sizeof(T)>>;

// --- views ---------------------------------------------------------------------

// The record handed to native entry points. One-dimensional views use entry 0.
// A missing view (None given by a native caller) has owner None, no data and
// extent 0.
struct BufferView {
    PyObject *owner;
    char *data;
    Py_ssize_t shape[kMaxDimensions];
    Py_ssize_t strides[kMaxDimensions];
    Py_ssize_t suboffsets[kMaxDimensions];

    Py_ssize_t extent() const noexcept { return shape[0]; }
    Py_ssize_t stride() const noexcept { return strides[0]; }
    bool missing() const noexcept { return owner == Py_None; }

    // The elements from position `first` on, 8 bytes apart from `data`: the
    // layout of every view an entry point takes, whose strides are not
    // consulted. `first` must lie inside the view, or be 0.
    template <class T>
    Packed<T> elements(Py_ssize_t first = 0) const noexcept {
        static_assert(sizeof(T) == 8, "views hold 8-byte elements");
        return Packed<T>(data + first * Py_ssize_t{sizeof(T)}, {});
    }
    // Element i, read and written without a bounds test.
    template <class T>
    T at(Py_ssize_t i) const noexcept {
        return elements<T>()[i];
    }
    template <class T>
    void set(Py_ssize_t i, T value) const noexcept {
        elements<T>().set(i, value);
    }

    // The elements from position `first` on, strides[0] bytes apart: the
    // layout HeldBuffer::acquire_strided() fills in.
    template <class T>
    Spaced<T> spaced(Py_ssize_t first = 0) const noexcept {
        static_assert(sizeof(T) == 8, "views hold 8-byte elements");
        return Spaced<T>(data + first * stride(), stride());
    }

    // The elements as a C array of T where they are one (laid end to end from
    // an address aligned for T, or at most one of them there); nullptr otherwise.
    template <class T>
    T *as_array() const noexcept {
        static_assert(sizeof(T) == 8, "views hold 8-byte elements");
        const bool packed = extent() <= 1 || stride() == Py_ssize_t{sizeof(T)};
        const bool aligned = reinterpret_cast<std::uintptr_t>(data) % alignof(T) == 0;
        return packed && aligned ? reinterpret_cast<T *>(data) : nullptr;
    }
};

enum class Element { Double, ConstDouble, Index };

// The view types of native entry-point parameters, one per buffer kind, each
// with the layout of BufferView: the entry's signature states the kind of
// every buffer it takes, and native callers pass the one record.
template <Element E>
struct View : BufferView {
    View() noexcept = default;
    explicit View(const BufferView &view) noexcept : BufferView(view) {}
};
using DoubleView = View<Element::Double>;            // doubles the entry writes
using ConstDoubleView = View<Element::ConstDouble>;  // doubles the entry only reads: read-only memory will do
using IndexView = View<Element::Index>;              // pointer-sized integers the entry writes
static_assert(sizeof(DoubleView) == sizeof(BufferView) && std::is_standard_layout_v<DoubleView> &&
              std::is_trivially_copyable_v<DoubleView>);

// The view of None.
BufferView missing_view() noexcept;

// The argument rules' acquisition: requests the buffer of `object`
// (C-contiguous, with format, writable unless ConstDouble) and checks
// dimensions, element type and byte order, item size and layout, refusing
// with the boundary's messages. On success fills `view` and leaves `buffer`
// for the caller to release with PyBuffer_Release; -1 with an exception set
// (and nothing held) otherwise.
int acquire_buffer(PyObject *object, Element element, Py_buffer &buffer, BufferView &view) noexcept;

// An acquired buffer together with its view; released when it goes out of scope.
class HeldBuffer {
public:
    HeldBuffer() noexcept = default;
    HeldBuffer(const HeldBuffer &) = delete;
    HeldBuffer &operator=(const HeldBuffer &) = delete;
    ~HeldBuffer() { release(); }

    // 0 on success, -1 with an exception set; see acquire_buffer().
    int acquire(PyObject *object, Element element) noexcept {
        release();
        held_ = acquire_buffer(object, element, buffer_, view_) == 0;
        return held_ ? 0 : -1;
    }

    // The strided form, for the stand-in modules' buffers: the buffer of
    // `object` requested with strides and format, read-only ones included
    // (writes are the caller's to refuse, see readonly()), and taken when it
    // holds one dimension of 8-byte elements of the kind at any stride and
    // address; index buffers in either byte order (see set_index()). 1 when
    // held; 0, with nothing held and no exception, when the exporter refuses
    // the request or the buffer does not fit.
    int acquire_strided(PyObject *object, Element element) noexcept;

    void release() noexcept {
        if (held_) {
            held_ = false;
            PyBuffer_Release(&buffer_);
        }
        view_ = {};
        swapped_ = false;
    }

    const BufferView &view() const noexcept { return view_; }
    bool readonly() const noexcept { return held_ && buffer_.readonly; }

    // Stores `value` as element i of a held index buffer (strides[0] bytes
    // apart), in the buffer's own byte order.
    void set_index(Py_ssize_t i, Py_ssize_t value) const noexcept {
        view_.spaced<Py_ssize_t>().set(i, swapped_ ? static_cast<Py_ssize_t>(__builtin_bswap64(value)) : value);
    }

private:
    bool held_ = false;
    bool swapped_ = false;  // elements in the other byte order than the machine's
    Py_buffer buffer_{};    // valid while held_
    BufferView view_{};     // while nothing is held: no owner, no data, extent 0
};

// `object[start:]`, made through the object's own subscript, so the
// interpreter's slice rules apply.
Ref tail(PyObject *object, PyObject *start) noexcept;
Ref tail(PyObject *object, Py_ssize_t start) noexcept;

// Acquires `object[start:]` as a view; the held buffer keeps the slice alive
// through its own reference. `start` is a PyObject * or a Py_ssize_t.
template <class Start>
int acquire_tail(HeldBuffer &held, PyObject *object, Start start, Element element) noexcept {
    Ref slice = tail(object, start);
    return slice ? held.acquire(slice.get(), element) : -1;
}

// A fresh memoryview over exactly the elements of a view (read-only on
// request), for handing a buffer to a callee in the interpreter. The owner
// must export one dimension of 8-byte elements laid end to end, and the view
// must lie inside that buffer on an element boundary; otherwise ValueError.
Ref buffer_object(const BufferView &view, bool readonly) noexcept;

// True when `index` lies inside the view; otherwise raises the bounds error.
// A negative index counts as outside.
inline bool check_bounds(const BufferView &view, Py_ssize_t index) noexcept {
    if (static_cast<size_t>(index) < static_cast<size_t>(view.extent())) [[likely]] {
        return true;
    }
    raise_out_of_bounds();
    return false;
}

// True when both index outputs of an index-range function can take element 0;
// otherwise raises the bounds error.
inline bool check_index_outputs(const BufferView &outBegIdx, const BufferView &outNBElement) noexcept {
    return check_bounds(outBegIdx, 0) && check_bounds(outNBElement, 0);
}

// True when positions first .. first + count - 1 all lie inside the view (an
// empty run always does); otherwise raises the bounds error.
inline bool check_run(const BufferView &view, Py_ssize_t first, Py_ssize_t count) noexcept {
    if (count <= 0) {
        return true;
    }
    if (first >= 0 && first < view.extent() && count <= view.extent() - first) [[likely]] {
        return true;
    }
    raise_out_of_bounds();
    return false;
}

// Bounds-tested element access (a negative index counts as outside); false
// with the bounds error set, and nothing read or written.
inline bool read(const BufferView &view, Py_ssize_t index, double &value) noexcept {
    if (!check_bounds(view, index)) {
        return false;
    }
    value = view.at<double>(index);
    return true;
}
template <class T>
inline bool write_element(const BufferView &view, Py_ssize_t index, T value) noexcept {
    if (!check_bounds(view, index)) {
        return false;
    }
    view.set<T>(index, value);
    return true;
}
inline bool write(const BufferView &view, Py_ssize_t index, double value) noexcept {
    return write_element(view, index, value);
}
// Element 0 of an index buffer.
inline bool write_index(const BufferView &view, Py_ssize_t value) noexcept { return write_element(view, 0, value); }

// Copies `count` elements of `from`, from its position `first` on, to the
// start of `to`, as if through a copy of the source: the two may overlap.
// Both runs must lie inside their views.
inline void move_elements(const BufferView &to, const BufferView &from, Py_ssize_t first, Py_ssize_t count) noexcept {
    constexpr Py_ssize_t item = 8;
    std::memmove(to.data, from.data + first * item, static_cast<size_t>(count * item));
}

}  // namespace frame
