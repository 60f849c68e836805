#include "view.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace frame {

BufferView missing_view() noexcept {
    BufferView view{};
    view.owner = Py_None;
    std::ranges::fill(view.suboffsets, -1);
    return view;
}

namespace {

// What a format character describes, for the dtype-mismatch message.
const char *describe_format(const char *format) noexcept {
    // A repeat count ("4s" of a NumPy bytes array) precedes the type it counts.
    while (*format >= '0' && *format <= '9') {
        ++format;
    }
    const bool complex = *format == 'Z';
    format += complex;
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

// The element type's name in the dtype-mismatch and item-size messages.
const char *expected_name(Element element) noexcept {
    constexpr const char *kNames[] = {"double", "const double", "Py_ssize_t"};  // in the order of Element
    return kNames[static_cast<int>(element)];
}

// Byte-order prefixes are read for the machine these modules are built for.
static_assert(std::endian::native == std::endian::little);

// How a buffer's elements lie, read from its Py_buffer with the fields an
// exporter may leave NULL taken as the buffer protocol defines them: no
// shape is one dimension of len / itemsize elements, no strides is
// C-contiguous, no format is unsigned bytes.
struct Layout {
    char *data;           // buf: where element 0 lies
    int dimensions;
    Py_ssize_t bytes;     // len
    Py_ssize_t itemsize;
    Py_ssize_t extent;    // elements along dimension 0
    Py_ssize_t stride;    // bytes between neighbours of a one-dimensional buffer
    const char *format;   // the element's format after its byte-order prefix
    bool big_endian;      // the prefix names big-endian order
    bool strides_given;
    bool suboffsets_given;
    bool indirect;        // dimension 0 is reached through its sub-offset
};

Layout layout_of(const Py_buffer &buffer) noexcept {
    Layout layout{};
    layout.data = static_cast<char *>(buffer.buf);
    layout.dimensions = buffer.ndim;
    layout.bytes = buffer.len;
    layout.itemsize = buffer.itemsize;
    const bool dimensioned = buffer.ndim >= 1;
    const Py_ssize_t counted = buffer.itemsize > 0 ? buffer.len / buffer.itemsize : 0;
    layout.extent = buffer.shape != nullptr && dimensioned ? buffer.shape[0] : counted;
    layout.strides_given = buffer.strides != nullptr && dimensioned;
    layout.stride = layout.strides_given ? buffer.strides[0] : buffer.itemsize;
    const char *format = buffer.format != nullptr ? buffer.format : "B";
    layout.big_endian = *format == '>' || *format == '!';
    const bool prefixed = layout.big_endian || *format == '@' || *format == '=' || *format == '<';
    layout.format = prefixed ? format + 1 : format;
    layout.suboffsets_given = buffer.suboffsets != nullptr && dimensioned;
    layout.indirect = layout.suboffsets_given && buffer.suboffsets[0] >= 0;
    return layout;
}

constexpr Py_ssize_t kItem = 8;

// True when every element is reached from buf by its stride alone.
bool direct(const Layout &layout) noexcept {
    return !layout.suboffsets_given || (layout.strides_given && !layout.indirect);
}

// True when a format (after its byte-order prefix) describes exactly one element of the kind.
bool describes(const char *element_format, Element element) noexcept {
    if (element == Element::Index) {
        return std::strcmp(element_format, "l") == 0 || std::strcmp(element_format, "q") == 0 ||
               std::strcmp(element_format, "n") == 0;
    }
    return std::strcmp(element_format, "d") == 0;
}

// The argument rules, in the order they are tested; 0, or -1 with the
// boundary's message.
int check_argument_layout(const Layout &layout, Element element) noexcept {
    if (layout.dimensions != 1) {
        PyErr_Format(PyExc_ValueError, "Buffer has wrong number of dimensions (expected %d, got %d)", 1,
                     layout.dimensions);
        return -1;
    }
    if (layout.big_endian) {
        PyErr_SetString(PyExc_ValueError, "Big-endian buffer not supported on little-endian compiler");
        return -1;
    }
    if (!describes(layout.format, element)) {
        PyErr_Format(PyExc_ValueError, "Buffer dtype mismatch, expected %s%s%s but got %s", "'",
                     expected_name(element), "'", describe_format(layout.format));
        return -1;
    }
    if (layout.itemsize != kItem) {
        const auto got = static_cast<size_t>(layout.itemsize);
        PyErr_Format(PyExc_ValueError, "Item size of buffer (%zu byte%s) does not match size of '%s' (%zu byte%s)",
                     got, got == 1 ? "" : "s", expected_name(element), static_cast<size_t>(kItem), "s");
        return -1;
    }
    if (layout.bytes > 0 && layout.extent > 1 && layout.stride != kItem) {
        PyErr_SetString(PyExc_ValueError, "Buffer and memoryview are not contiguous in the same dimension.");
        return -1;
    }
    if (layout.suboffsets_given && !layout.strides_given) {
        PyErr_SetString(PyExc_ValueError, "Buffer exposes suboffsets but no strides");
        return -1;
    }
    if (layout.indirect) {
        PyErr_Format(PyExc_ValueError, "Buffer not compatible with direct access in dimension %d.", 0);
        return -1;
    }
    return 0;
}

// What the strided form takes: one dimension of 8-byte elements of the kind,
// reached directly, at any stride; index buffers in either byte order.
bool fits_strided(const Layout &layout, Element element) noexcept {
    return layout.dimensions == 1 && layout.itemsize == kItem && direct(layout) &&
           describes(layout.format, element) && (!layout.big_endian || element == Element::Index);
}

void fill(BufferView &view, const Py_buffer &buffer, const Layout &layout) noexcept {
    view.owner = buffer.obj;
    view.data = layout.data;
    view.shape[0] = layout.extent;
    view.strides[0] = layout.stride;
    view.suboffsets[0] = -1;
}

// Where `view` starts in `whole`, in elements, or -1 when `whole` is not one
// dimension of 8-byte elements laid end to end or the view does not lie
// inside it. Addresses are compared as integers: a pointer difference between
// unrelated objects would be undefined.
Py_ssize_t element_offset(const Layout &whole, const BufferView &view) noexcept {
    const Py_ssize_t length = whole.extent;
    // As in acquire_buffer: the stride of a single element does not matter.
    if (whole.dimensions != 1 || whole.itemsize != kItem || !direct(whole) || (length > 1 && whole.stride != kItem)) {
        return -1;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(whole.data);
    const auto start = reinterpret_cast<std::uintptr_t>(view.data);
    if (start < base || (start - base) % kItem != 0) {
        return -1;
    }
    const std::uintptr_t offset = (start - base) / kItem;
    const auto first = static_cast<Py_ssize_t>(offset);
    if (offset > static_cast<std::uintptr_t>(length) || view.extent() < 0 || view.extent() > length - first) {
        return -1;
    }
    return first;
}

}  // namespace

int acquire_buffer(PyObject *object, Element element, Py_buffer &buffer, BufferView &view) noexcept {
    const int flags = PyBUF_C_CONTIGUOUS | PyBUF_FORMAT | (element != Element::ConstDouble ? PyBUF_WRITABLE : 0);
    if (PyObject_GetBuffer(object, &buffer, flags) < 0) {
        return -1;
    }
    const Layout layout = layout_of(buffer);
    if (check_argument_layout(layout, element) < 0) {
        PyBuffer_Release(&buffer);
        return -1;
    }
    fill(view, buffer, layout);
    return 0;
}

int HeldBuffer::acquire_strided(PyObject *object, Element element) noexcept {
    release();
    if (PyObject_GetBuffer(object, &buffer_, PyBUF_RECORDS_RO) < 0) {
        PyErr_Clear();
        return 0;
    }
    const Layout layout = layout_of(buffer_);
    if (!fits_strided(layout, element)) {
        PyBuffer_Release(&buffer_);
        return 0;
    }
    held_ = true;
    swapped_ = layout.big_endian;
    fill(view_, buffer_, layout);
    return 1;
}

Ref tail(PyObject *object, PyObject *start) noexcept {
    Ref bounds = Ref::steal(PySlice_New(start, nullptr, nullptr));
    return bounds ? Ref::steal(PyObject_GetItem(object, bounds.get())) : Ref();
}

Ref tail(PyObject *object, Py_ssize_t start) noexcept {
    Ref begin = Ref::steal(PyLong_FromSsize_t(start));
    return begin ? tail(object, begin.get()) : Ref();
}

Ref buffer_object(const BufferView &view, bool readonly) noexcept {
    Ref memory = Ref::steal(PyMemoryView_FromObject(view.owner));
    if (!memory) {
        return memory;
    }
    // A native caller's record may cover only part of what its owner exports:
    // narrow the memoryview to exactly the view's elements.
    const Layout whole = layout_of(*PyMemoryView_GET_BUFFER(memory.get()));
    const Py_ssize_t first = element_offset(whole, view);
    if (first < 0) {
        PyErr_SetString(PyExc_ValueError, "buffer view does not lie inside the buffer of its owner");
        return Ref();
    }
    if (first != 0 || view.extent() != whole.extent) {
        memory = Ref::steal(PySequence_GetSlice(memory.get(), first, first + view.extent()));
    }
    if (!memory || !readonly) {
        return memory;
    }
    return Ref::steal(PyObject_CallMethod(memory.get(), "toreadonly", nullptr));
}

}  // namespace frame
