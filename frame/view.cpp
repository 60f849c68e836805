#include "view.hpp"

#include <cstdint>
#include <cstring>

namespace frame {

BufferView missing_view() noexcept {
    BufferView view{};
    view.owner = Py_None;
    for (auto &suboffset : view.suboffsets) {
        suboffset = -1;
    }
    return view;
}

namespace {

// What a format character describes, for the dtype-mismatch message.
const char *describe_format(const char *format) noexcept {
    // A repeat count ("4s" of a NumPy bytes array) precedes the type it counts.
    while (*format >= '0' && *format <= '9') {
        ++format;
    }
    bool complex = false;
    if (*format == 'Z') {
        complex = true;
        ++format;
    }
    switch (*format) {
    case '?': return "'bool'";
    case 'c': return "'char'";
    case 'b': return "'signed char'";
    case 'B': return "'unsigned char'";
    case 'h': return "'short'";
    case 'H': return "'unsigned short'";
    case 'i': return "'int'";
    case 'I': return "'unsigned int'";
    case 'l': return "'long'";
    case 'L': return "'unsigned long'";
    case 'q': return "'long long'";
    case 'Q': return "'unsigned long long'";
    case 'f': return complex ? "'complex float'" : "'float'";
    case 'd': return complex ? "'complex double'" : "'double'";
    case 'g': return complex ? "'complex long double'" : "'long double'";
    case 'T': return "a struct";
    case 'O': return "Python object";
    case 'P': return "a pointer";
    case 's':
    case 'p': return "a string";
    case '\0': return "end";
    default: return "unparsable format string";
    }
}

const char *expected_name(Element element) noexcept {
    switch (element) {
    case Element::Double: return "double";
    case Element::ConstDouble: return "const double";
    case Element::Index: return "Py_ssize_t";
    }
    return "";
}

// The format of a buffer, an absent one read as the unsigned bytes it stands for.
const char *format_of(const char *format) noexcept { return format != nullptr ? format : "B"; }

bool big_endian(const char *format) noexcept { return *format == '>' || *format == '!'; }

// The format after a prefix that names the machine's own (little-endian) order.
const char *without_native_order(const char *format) noexcept {
    return *format == '@' || *format == '=' || *format == '<' ? format + 1 : format;
}

bool describes(const char *element_format, Element element) noexcept {
    if (element == Element::Index) {
        return std::strcmp(element_format, "l") == 0 || std::strcmp(element_format, "q") == 0 ||
               std::strcmp(element_format, "n") == 0;
    }
    return std::strcmp(element_format, "d") == 0;
}

// Checks the format describes exactly one element of the wanted kind.
int check_format(const char *format, Element element) noexcept {
    format = format_of(format);
    if (big_endian(format)) {
        PyErr_SetString(PyExc_ValueError, "Big-endian buffer not supported on little-endian compiler");
        return -1;
    }
    format = without_native_order(format);
    if (!describes(format, element)) {
        PyErr_Format(PyExc_ValueError, "Buffer dtype mismatch, expected %s%s%s but got %s", "'",
                     expected_name(element), "'", describe_format(format));
        return -1;
    }
    return 0;
}

}  // namespace

bool format_describes(const char *format, Element element) noexcept {
    format = format_of(format);
    return !big_endian(format) && describes(without_native_order(format), element);
}

int acquire_buffer(PyObject *object, Element element, Py_buffer &buffer, BufferView &view) noexcept {
    int flags = PyBUF_C_CONTIGUOUS | PyBUF_FORMAT;
    if (element != Element::ConstDouble) {
        flags |= PyBUF_WRITABLE;
    }
    if (PyObject_GetBuffer(object, &buffer, flags) < 0) {
        return -1;
    }
    if (buffer.ndim != 1) {
        PyErr_Format(PyExc_ValueError, "Buffer has wrong number of dimensions (expected %d, got %d)", 1,
                     buffer.ndim);
        PyBuffer_Release(&buffer);
        return -1;
    }
    if (check_format(buffer.format, element) < 0) {
        PyBuffer_Release(&buffer);
        return -1;
    }
    constexpr size_t item = 8;
    if (static_cast<size_t>(buffer.itemsize) != item) {
        size_t got = static_cast<size_t>(buffer.itemsize);
        PyErr_Format(PyExc_ValueError, "Item size of buffer (%zu byte%s) does not match size of '%s' (%zu byte%s)",
                     got, got == 1 ? "" : "s", expected_name(element), item, "s");
        PyBuffer_Release(&buffer);
        return -1;
    }
    Py_ssize_t extent = buffer.shape ? buffer.shape[0] : buffer.len / buffer.itemsize;
    Py_ssize_t stride = buffer.strides ? buffer.strides[0] : buffer.itemsize;
    if (buffer.len > 0 && extent > 1 && stride != buffer.itemsize) {
        PyErr_SetString(PyExc_ValueError, "Buffer and memoryview are not contiguous in the same dimension.");
        PyBuffer_Release(&buffer);
        return -1;
    }
    if (buffer.suboffsets != nullptr) {
        if (buffer.strides == nullptr) {
            PyErr_SetString(PyExc_ValueError, "Buffer exposes suboffsets but no strides");
            PyBuffer_Release(&buffer);
            return -1;
        }
        if (buffer.suboffsets[0] >= 0) {
            PyErr_Format(PyExc_ValueError, "Buffer not compatible with direct access in dimension %d.", 0);
            PyBuffer_Release(&buffer);
            return -1;
        }
    }
    view.owner = buffer.obj;
    view.data = static_cast<char *>(buffer.buf);
    view.shape[0] = extent;
    view.strides[0] = stride;
    view.suboffsets[0] = -1;
    return 0;
}

Ref tail(PyObject *object, PyObject *start) noexcept {
    Ref bounds = Ref::steal(PySlice_New(start, nullptr, nullptr));
    if (!bounds) {
        return bounds;
    }
    return Ref::steal(PyObject_GetItem(object, bounds.get()));
}

Ref tail(PyObject *object, Py_ssize_t start) noexcept {
    Ref begin = Ref::steal(PyLong_FromSsize_t(start));
    return begin ? tail(object, begin.get()) : Ref();
}

namespace {
int hold(HeldBuffer &held, Ref slice, Element element) noexcept {
    // The held buffer keeps the slice alive through its own reference.
    return slice ? held.acquire(slice.get(), element) : -1;
}
}  // namespace

int acquire_tail(HeldBuffer &held, PyObject *object, PyObject *start, Element element) noexcept {
    return hold(held, tail(object, start), element);
}

int acquire_tail(HeldBuffer &held, PyObject *object, Py_ssize_t start, Element element) noexcept {
    return hold(held, tail(object, start), element);
}

namespace {

// Where `view` starts in `whole`, in elements, or -1 when the owner's buffer
// is not one dimension of 8-byte elements laid end to end or the view does not
// lie inside it. Addresses are compared as integers: a pointer difference
// between unrelated objects would be undefined.
Py_ssize_t element_offset(const Py_buffer &whole, const BufferView &view) noexcept {
    constexpr Py_ssize_t item = 8;
    if (whole.ndim != 1 || whole.shape == nullptr || whole.itemsize != item) {
        return -1;
    }
    const Py_ssize_t length = whole.shape[0];
    // As in acquire_buffer: the stride of a single element does not matter.
    if (length > 1 && whole.strides != nullptr && whole.strides[0] != item) {
        return -1;
    }
    if (whole.suboffsets != nullptr && whole.suboffsets[0] >= 0) {
        return -1;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(whole.buf);
    const auto start = reinterpret_cast<std::uintptr_t>(view.data);
    if (start < base || (start - base) % item != 0) {
        return -1;
    }
    const std::uintptr_t offset = (start - base) / item;
    if (offset > static_cast<std::uintptr_t>(length)) {
        return -1;
    }
    const Py_ssize_t first = static_cast<Py_ssize_t>(offset);
    if (view.extent() < 0 || view.extent() > length - first) {
        return -1;
    }
    return first;
}

}  // namespace

Ref buffer_object(const BufferView &view, bool readonly) noexcept {
    Ref memory = Ref::steal(PyMemoryView_FromObject(view.owner));
    if (!memory) {
        return memory;
    }
    // A native caller's record may cover only part of what its owner exports:
    // narrow the memoryview to exactly the view's elements.
    const Py_buffer &whole = *PyMemoryView_GET_BUFFER(memory.get());
    const Py_ssize_t first = element_offset(whole, view);
    if (first < 0) {
        PyErr_SetString(PyExc_ValueError, "buffer view does not lie inside the buffer of its owner");
        return Ref();
    }
    if (first != 0 || view.extent() != whole.shape[0]) {
        memory = Ref::steal(PySequence_GetSlice(memory.get(), first, first + view.extent()));
        if (!memory) {
            return memory;
        }
    }
    if (!readonly) {
        return memory;
    }
    return Ref::steal(PyObject_CallMethod(memory.get(), "toreadonly", nullptr));
}

}  // namespace frame
