#include "view.hpp"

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

// Checks the format describes exactly one element of the wanted kind.
int check_format(const char *format, Element element) noexcept {
    if (format == nullptr) {
        format = "B";  // an exporter without a format exports unsigned bytes
    }
    switch (*format) {
    case '@':
    case '=':
    case '<':
        ++format;
        break;
    case '>':
    case '!':
        PyErr_SetString(PyExc_ValueError, "Big-endian buffer not supported on little-endian compiler");
        return -1;
    default:
        break;
    }
    bool matches;
    if (element == Element::Index) {
        matches = (std::strcmp(format, "l") == 0 || std::strcmp(format, "q") == 0 ||
                   std::strcmp(format, "n") == 0);
    } else {
        matches = std::strcmp(format, "d") == 0;
    }
    if (!matches) {
        PyErr_Format(PyExc_ValueError, "Buffer dtype mismatch, expected %s%s%s but got %s", "'",
                     expected_name(element), "'", describe_format(format));
        return -1;
    }
    return 0;
}

}  // namespace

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

Ref buffer_object(const BufferView &view, bool readonly) noexcept {
    Ref memory = Ref::steal(PyMemoryView_FromObject(view.owner));
    if (!memory) {
        return memory;
    }
    // A native caller's record may cover only part of what its owner exports:
    // narrow the memoryview to exactly the view's elements.
    const Py_buffer *whole = PyMemoryView_GET_BUFFER(memory.get());
    const char *start = static_cast<const char *>(whole->buf);
    const Py_ssize_t offset = view.data - start;
    if (whole->buf != view.data || whole->ndim != 1 || whole->shape[0] != view.extent()) {
        if (whole->ndim != 1 || whole->itemsize != 8 || whole->strides[0] != 8 || offset < 0 || offset % 8 != 0 ||
            view.extent() > whole->shape[0] - offset / 8) {
            PyErr_SetString(PyExc_ValueError, "buffer view does not lie inside the buffer of its owner");
            return Ref();
        }
        memory = Ref::steal(PySequence_GetSlice(memory.get(), offset / 8, offset / 8 + view.extent()));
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
