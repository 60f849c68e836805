#include "function.hpp"

#include <cstddef>
#include <cstring>

#include "binding.hpp"
#include "errors.hpp"
#include "lookup.hpp"

namespace frame {

// --- calls -----------------------------------------------------------------

// Converts the bound slots to the native kinds, in parameter order, then
// refuses None for buffers and tests exact ints. Conversion failures return
// -1 (traceback wanted); the two refusals return -2 (no traceback).
int Call::convert() noexcept {
    const FunctionDef &def = *function_->def;
    const size_t n = def.params.size();
    bool saw_none = false;
    // The room of the buffer parameters is filled in parameter order, as
    // their slots count them.
    CallBuffer *buffer = buffers_;
    unsigned buffer_bit = 1;
    // Keeps a converted number; true when -1 came back, an error if one is set.
    const auto keep = [](auto &native, auto converted) noexcept {
        native = converted;
        return converted == -1;
    };
    for (size_t i = 0; i < n; ++i) {
        PyObject *value = slots_[i];
        bool unconverted = false;
        switch (def.params[i].kind) {
        case Kind::Object:
        case Kind::ExactInt: break;
        case Kind::Int32: unconverted = keep(natives_[i].int32, to_int32(value)); break;
        case Kind::SSize: unconverted = keep(natives_[i].ssize, to_ssize(value)); break;
        case Kind::Double: unconverted = keep(natives_[i].real, to_double(value)); break;
        case Kind::DoubleBuffer:
        case Kind::IndexBuffer: {
            BufferView &view = buffer->view.start(def.params[i].view);
            if (value == Py_None) {
                saw_none = true;
                view = missing_view();
            } else {
                Element element = def.params[i].kind == Kind::DoubleBuffer ? Element::Double : Element::Index;
                if (acquire_buffer(value, element, buffer->buffer, view) < 0) {
                    return -1;
                }
                held_ |= buffer_bit;
            }
            ++buffer;
            buffer_bit <<= 1;
            break;
        }
        }
        if (unconverted && PyErr_Occurred()) {
            return -1;
        }
    }
    if (saw_none) {
        for (size_t i = 0; i < n; ++i) {
            if (is_buffer(def.params[i].kind) && slots_[i] == Py_None) {
                raise_none_refused(def.params[i].name);
                return -2;
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (def.params[i].kind == Kind::ExactInt && require_exact_int(slots_[i], def.params[i].name) < 0) {
            return -2;
        }
    }
    return 0;
}

// Binding, conversion and the body, in the lookup namespace of the function's
// module. Names are looked up in the function's own __globals__.
template <int Buffers>
[[gnu::always_inline]] inline PyObject *call_function(FunctionObject *function, PyObject *const *args, size_t nargsf,
                                                      PyObject *kwnames) noexcept {
    const FunctionDef &def = *function->def;
    LookupScope scope(function->globals);
    CallBuffers<Buffers> room;
    Call call(function, room);
    if (bind(def, function->parameter_names, function->call_defaults, args, nargsf, kwnames, call.slots_) < 0)
        [[unlikely]] {
        return traced<PyObject *>(def, nullptr);
    }
    const int converted = call.convert();
    if (converted == -2) [[unlikely]] {
        return nullptr;  // the None and exact-int refusals carry no entry
    }
    return traced(def, converted == 0 ? def.body(call) : nullptr);
}

// A body can reach its own function again through a rebound module name, so
// every call passes the interpreter's recursion check, as its own callables
// do; it is left once the call's buffers are released.
template <int Buffers>
PyObject *function_vectorcall(PyObject *callable, PyObject *const *args, size_t nargsf, PyObject *kwnames) noexcept {
    auto *function = reinterpret_cast<FunctionObject *>(callable);
    if (Py_EnterRecursiveCall(" while calling a Python object")) [[unlikely]] {
        return traced<PyObject *>(*function->def, nullptr);
    }
    PyObject *result = call_function<Buffers>(function, args, nargsf, kwnames);
    Py_LeaveRecursiveCall();
    return result;
}

namespace {

// The vector call of each buffer count a function can have.
constexpr auto kVectorcalls = []<int... Buffers>(std::integer_sequence<int, Buffers...>) {
    return std::array<vectorcallfunc, sizeof...(Buffers)>{function_vectorcall<Buffers>...};
}(std::make_integer_sequence<int, kMaxParameters + 1>{});

// --- the type ----------------------------------------------------------------

FunctionObject *as_function(PyObject *self) noexcept { return reinterpret_cast<FunctionObject *>(self); }

// An attribute kept in a field of the function object, set by the type rules
// of the interpreter's own functions.
struct Field {
    PyObject *FunctionObject::*member;
    PyTypeObject *accepted;         // values of this type or a subtype; nullptr: read-only
    const char *refusal;            // the TypeError for a value it does not accept
    bool clearable = false;         // None and deletion leave NULL, which reads as None
    const char *warning = nullptr;  // said on assignment
};

Field name_field{&FunctionObject::name, &PyUnicode_Type, "__name__ must be set to a string object"};
Field qualname_field{&FunctionObject::qualname, &PyUnicode_Type, "__qualname__ must be set to a string object"};
Field doc_field{&FunctionObject::doc, &PyBaseObject_Type, nullptr, true};
// Calls keep the defaults fixed at load; assigning new ones says so.
Field defaults_field{&FunctionObject::defaults, &PyTuple_Type, "__defaults__ must be set to a tuple object", true,
                     "assigning __defaults__ does not change the default values this function is called with"};
Field kwdefaults_field{&FunctionObject::kwdefaults, &PyDict_Type, "__kwdefaults__ must be set to a dict object", true,
                       "assigning __kwdefaults__ does not change the default values this function is called with"};
Field annotations_field{&FunctionObject::annotations, &PyDict_Type, "__annotations__ must be set to a dict object",
                        true};
Field code_field{&FunctionObject::code, &PyCode_Type, "__code__ must be set to a code object"};
Field globals_field{&FunctionObject::globals, nullptr, nullptr};

PyObject *get_field(PyObject *self, void *closure) noexcept {
    PyObject *value = as_function(self)->*static_cast<Field *>(closure)->member;
    return Py_NewRef(value != nullptr ? value : Py_None);
}

int set_field(PyObject *self, PyObject *value, void *closure) noexcept {
    const Field &field = *static_cast<Field *>(closure);
    if (field.clearable && value == Py_None) {
        value = nullptr;
    }
    if (value == nullptr ? !field.clearable : !PyObject_TypeCheck(value, field.accepted)) {
        PyErr_SetString(PyExc_TypeError, field.refusal);
        return -1;
    }
    if (field.warning != nullptr && PyErr_WarnEx(PyExc_RuntimeWarning, field.warning, 1) < 0) {
        return -1;
    }
    Py_XSETREF(as_function(self)->*field.member, Py_XNewRef(value));
    return 0;
}

// A function without annotations answers a new empty dict, made on first read and kept.
PyObject *get_annotations(PyObject *self, void *closure) noexcept {
    FunctionObject *function = as_function(self);
    if (function->annotations == nullptr) {
        function->annotations = PyDict_New();
        if (function->annotations == nullptr) {
            return nullptr;
        }
    }
    return get_field(self, closure);
}

PyObject *get_closure(PyObject *, void *) noexcept { Py_RETURN_NONE; }

PyGetSetDef function_getset[] = {
    {"__name__", get_field, set_field, nullptr, &name_field},
    {"__qualname__", get_field, set_field, nullptr, &qualname_field},
    {"__doc__", get_field, set_field, nullptr, &doc_field},
    {"__defaults__", get_field, set_field, nullptr, &defaults_field},
    {"__kwdefaults__", get_field, set_field, nullptr, &kwdefaults_field},
    {"__annotations__", get_annotations, set_field, nullptr, &annotations_field},
    {"__code__", get_field, set_field, nullptr, &code_field},
    {"__globals__", get_field, nullptr, nullptr, &globals_field},
    {"__closure__", get_closure, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef function_members[] = {
    {"__module__", Py_T_OBJECT_EX, offsetof(FunctionObject, module), 0, nullptr},
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(FunctionObject, vectorcall), Py_READONLY, nullptr},
    {"__dictoffset__", Py_T_PYSSIZET, offsetof(FunctionObject, dict), Py_READONLY, nullptr},
    {"__weaklistoffset__", Py_T_PYSSIZET, offsetof(FunctionObject, weakrefs), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// The object fields a caller can set to any object, through which cycles can
// run. A cleared function can still be reached (from a finaliser, through a
// weak reference), so what a call, repr and the getters need stays until
// deallocation: the code (which the interpreter's own functions keep too),
// the name and qualified name (which those replace by empty strings; kept
// here, so that repr and pickling still name the function), the parameter
// names and call defaults (made here, holding nothing else) and the globals
// (a dict, which breaks its own cycles).
constexpr PyObject *FunctionObject::*kClearedFields[] = {
    &FunctionObject::module,      &FunctionObject::doc,         &FunctionObject::defaults,
    &FunctionObject::kwdefaults,  &FunctionObject::annotations, &FunctionObject::dict,
};
constexpr PyObject *FunctionObject::*kKeptFields[] = {
    &FunctionObject::parameter_names, &FunctionObject::call_defaults, &FunctionObject::name,
    &FunctionObject::qualname,        &FunctionObject::globals,       &FunctionObject::code,
};

int function_traverse(PyObject *self, visitproc visit, void *arg) noexcept {
    FunctionObject *f = as_function(self);
    Py_VISIT(Py_TYPE(self));
    for (PyObject *FunctionObject::*field : kKeptFields) {
        Py_VISIT(f->*field);
    }
    for (PyObject *FunctionObject::*field : kClearedFields) {
        Py_VISIT(f->*field);
    }
    return 0;
}

int function_clear(PyObject *self) noexcept {
    for (PyObject *FunctionObject::*field : kClearedFields) {
        Py_CLEAR(as_function(self)->*field);
    }
    return 0;
}

void function_dealloc(PyObject *self) noexcept {
    PyTypeObject *type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    if (as_function(self)->weakrefs != nullptr) {
        PyObject_ClearWeakRefs(self);
    }
    function_clear(self);
    for (PyObject *FunctionObject::*field : kKeptFields) {
        Py_CLEAR(as_function(self)->*field);
    }
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject *function_repr(PyObject *self) noexcept {
    return PyUnicode_FromFormat("<korvel function %U at %p>", as_function(self)->qualname, self);
}

// Pickled by reference, as the interpreter's own functions are: the qualified
// name, found again in the module that __module__ names.
PyObject *function_reduce(PyObject *self, PyObject *) noexcept { return Py_NewRef(as_function(self)->qualname); }

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Stored on a class, the function binds to instances as the interpreter's own do.
PyObject *function_descr_get(PyObject *self, PyObject *instance, PyObject *) noexcept {
    if (instance == nullptr || instance == Py_None) {
        return Py_NewRef(self);
    }
    return PyMethod_New(self, instance);
}

PyType_Slot function_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void *>(function_dealloc)},
    {Py_tp_repr, reinterpret_cast<void *>(function_repr)},
    {Py_tp_call, reinterpret_cast<void *>(PyVectorcall_Call)},
    {Py_tp_traverse, reinterpret_cast<void *>(function_traverse)},
    {Py_tp_clear, reinterpret_cast<void *>(function_clear)},
    {Py_tp_descr_get, reinterpret_cast<void *>(function_descr_get)},
    {Py_tp_methods, function_methods},
    {Py_tp_getset, function_getset},
    {Py_tp_members, function_members},
    {0, nullptr},
};

PyType_Spec function_spec = {
    "korvel_function",
    sizeof(FunctionObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR |
        Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    function_slots,
};

// The first library to load leaves the type in the interpreter-state dict
// for the others, under a key that carries the version of the instance
// layout together with a description of that layout. Raise the version with
// every change of FunctionObject.
constexpr int kLayoutVersion = 2;
constexpr const char *kSharedTypePrefix = "korvel.function_type.";

// (version, basic size, the offset of every field in order).
Ref describe_layout() noexcept {
    return Ref::steal(Py_BuildValue(
        "(innnnnnnnnnnnnnnnn)", kLayoutVersion, static_cast<Py_ssize_t>(sizeof(FunctionObject)),
        offsetof(FunctionObject, vectorcall), offsetof(FunctionObject, def), offsetof(FunctionObject, context),
        offsetof(FunctionObject, parameter_names), offsetof(FunctionObject, call_defaults),
        offsetof(FunctionObject, name), offsetof(FunctionObject, qualname), offsetof(FunctionObject, module),
        offsetof(FunctionObject, doc), offsetof(FunctionObject, defaults), offsetof(FunctionObject, kwdefaults),
        offsetof(FunctionObject, annotations), offsetof(FunctionObject, globals), offsetof(FunctionObject, dict),
        offsetof(FunctionObject, code), offsetof(FunctionObject, weakrefs)));
}

// A type left under another layout version fails the load: objects of both
// layouts would meet in one process.
int refuse_other_versions(PyObject *shared, PyObject *own_key) noexcept {
    Ref prefix = Ref::steal(PyUnicode_FromString(kSharedTypePrefix));
    if (!prefix) {
        return -1;
    }
    Py_ssize_t position = 0;
    PyObject *key;
    PyObject *value;
    while (PyDict_Next(shared, &position, &key, &value)) {
        if (!PyUnicode_Check(key) || PyUnicode_Tailmatch(key, prefix.get(), 0, PY_SSIZE_T_MAX, -1) != 1 ||
            PyUnicode_Compare(key, own_key) == 0) {
            continue;
        }
        Ref version = Ref::steal(PyUnicode_Substring(key, PyUnicode_GET_LENGTH(prefix.get()), PY_SSIZE_T_MAX));
        if (version) {
            PyErr_Format(PyExc_ImportError,
                         "the korvel function type in this interpreter has layout version %U, "
                         "this library needs layout version %d",
                         version.get(), kLayoutVersion);
        }
        return -1;
    }
    return 0;
}

// True when `type` was made as function_type() makes it, as far as a class
// made in Python cannot pretend: the type flags asked for (immutable, not
// instantiable, called by vector call) and no subclassing, which such a class
// always allows; the vector call at our offset, and no items. Besides, the
// size, the dict and weak reference offsets and the name, which it could copy.
bool made_as_ours(const PyTypeObject *type) noexcept {
    return (type->tp_flags & function_spec.flags) == function_spec.flags &&
           (type->tp_flags & Py_TPFLAGS_BASETYPE) == 0 &&
           type->tp_vectorcall_offset == static_cast<Py_ssize_t>(offsetof(FunctionObject, vectorcall)) &&
           type->tp_itemsize == function_spec.itemsize && type->tp_basicsize == function_spec.basicsize &&
           type->tp_dictoffset == static_cast<Py_ssize_t>(offsetof(FunctionObject, dict)) &&
           type->tp_weaklistoffset == static_cast<Py_ssize_t>(offsetof(FunctionObject, weakrefs)) &&
           std::strcmp(type->tp_name, function_spec.name) == 0;
}

// The type found under our key, if it is one with exactly our layout.
PyTypeObject *checked_shared_type(PyObject *entry, PyObject *layout) noexcept {
    const bool pair = PyTuple_Check(entry) && PyTuple_GET_SIZE(entry) == 2 && PyTuple_Check(PyTuple_GET_ITEM(entry, 1));
    const int same = pair ? PyObject_RichCompareBool(PyTuple_GET_ITEM(entry, 1), layout, Py_EQ) : 0;
    if (same < 0) {
        return nullptr;
    }
    PyObject *type = same ? PyTuple_GET_ITEM(entry, 0) : nullptr;
    if (type == nullptr || !PyType_Check(type) || !made_as_ours(reinterpret_cast<PyTypeObject *>(type))) {
        PyErr_Format(PyExc_ImportError,
                     "the korvel function type in this interpreter has another layout than layout version %d "
                     "of this library",
                     kLayoutVersion);
        return nullptr;
    }
    return reinterpret_cast<PyTypeObject *>(Py_NewRef(type));
}

PyTypeObject *cached_type = nullptr;

// --- making function objects ---------------------------------------------

// The tuple of the defaults fixed at load.
Ref make_defaults(std::span<const Default> values) noexcept {
    Ref defaults = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(values.size())));
    for (size_t i = 0; defaults && i < values.size(); ++i) {
        const bool flag = values[i].type == Default::Type::Bool;
        PyObject *value = flag ? PyBool_FromLong(values[i].value) : PyLong_FromLong(values[i].value);
        if (value == nullptr) {
            return Ref();
        }
        PyTuple_SET_ITEM(defaults.get(), static_cast<Py_ssize_t>(i), value);
    }
    return defaults;
}

// Stores the annotation `text` under `key`, unless there is no text; false on failure.
bool annotate(PyObject *annotations, const char *key, const char *text) noexcept {
    if (text == nullptr) {
        return true;
    }
    Ref value = Ref::steal(PyUnicode_FromString(text));
    return value && PyDict_SetItemString(annotations, key, value.get()) == 0;
}

Ref make_annotations(const FunctionDef &def) noexcept {
    Ref annotations = Ref::steal(PyDict_New());
    if (!annotations) {
        return annotations;
    }
    for (const Param &param : def.params) {
        if (!annotate(annotations.get(), param.name, param.annotation ? param.annotation : annotation_of(param.kind))) {
            return Ref();
        }
    }
    return annotate(annotations.get(), "return", def.returns) ? std::move(annotations) : Ref();
}

// A code object as the interpreter makes its own empty ones (bytecode that
// raises when run, so exec() or a function made from it fails cleanly), with
// the argument count, variable names, name, file and line of this function.
Ref make_code(const FunctionDef &def) noexcept {
    const auto n = static_cast<Py_ssize_t>(def.params.size());
    const Py_ssize_t count = n + static_cast<Py_ssize_t>(def.locals.size());
    Ref varnames = interned_tuple(count, [&](Py_ssize_t i) { return i < n ? def.params[i].name : def.locals[i - n]; });
    PyCodeObject *empty_code = PyCode_NewEmpty(identity().source_path, def.name, def.name.line);
    Ref empty = Ref::steal(reinterpret_cast<PyObject *>(empty_code));
    Ref replace = empty ? Ref::steal(PyObject_GetAttrString(empty.get(), "replace")) : Ref();
    if (!varnames || !replace) {
        return Ref();
    }
    Ref changes = Ref::steal(Py_BuildValue("{s:n,s:n,s:O,s:i}", "co_argcount", n, "co_nlocals", count, "co_varnames",
                                           varnames.get(), "co_flags", CO_OPTIMIZED | CO_NEWLOCALS));
    return changes ? Ref::steal(PyObject_VectorcallDict(replace.get(), nullptr, 0, changes.get())) : Ref();
}

}  // namespace

PyTypeObject *function_type() noexcept {
    if (cached_type != nullptr) {
        return cached_type;
    }
    PyObject *shared = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (shared == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "no interpreter state dict for the function type");
        return nullptr;
    }
    Ref key = Ref::steal(PyUnicode_FromFormat("%s%d", kSharedTypePrefix, kLayoutVersion));
    Ref layout = describe_layout();
    if (!key || !layout || refuse_other_versions(shared, key.get()) < 0) {
        return nullptr;
    }
    PyObject *found = PyDict_GetItemWithError(shared, key.get());
    if (found != nullptr) {
        cached_type = checked_shared_type(found, layout.get());
        return cached_type;
    }
    if (PyErr_Occurred()) {
        return nullptr;
    }
    Ref type = Ref::steal(PyType_FromSpec(&function_spec));
    Ref entry = type ? Ref::steal(PyTuple_Pack(2, type.get(), layout.get())) : Ref();
    if (!entry || PyDict_SetItem(shared, key.get(), entry.get()) < 0) {
        return nullptr;
    }
    cached_type = reinterpret_cast<PyTypeObject *>(type.release());
    return cached_type;
}

PyObject *make_function(const FunctionDef &def, void *context, const char *qualname) noexcept {
    PyTypeObject *type = function_type();
    if (type == nullptr) {
        return nullptr;
    }
    const auto n = static_cast<Py_ssize_t>(def.params.size());
    Ref names = interned_tuple(n, [&](Py_ssize_t i) { return def.params[i].name; });
    Ref defaults = def.defaults.empty() ? Ref() : make_defaults(def.defaults);
    const bool annotated = def.annotated && (n > 0 || def.returns != nullptr);
    Ref annotations = annotated ? make_annotations(def) : Ref();
    if (!names || (!def.defaults.empty() && !defaults) || (annotated && !annotations)) {
        return nullptr;
    }
    Ref code = make_code(def);
    Ref name = Ref::steal(PyUnicode_InternFromString(def.name));
    Ref qualified = qualname ? Ref::steal(PyUnicode_InternFromString(qualname)) : Ref::borrow(name.get());
    Ref module_name = Ref::steal(PyUnicode_FromString(identity().qualified_name));
    Ref doc = def.doc ? Ref::steal(PyUnicode_FromString(def.doc)) : Ref::borrow(Py_None);
    if (!code || !name || !qualified || !module_name || !doc) {
        return nullptr;
    }

    auto *function = PyObject_GC_New(FunctionObject, type);
    if (function == nullptr) {
        return nullptr;
    }
    function->vectorcall = kVectorcalls[def.params.buffers];
    function->def = &def;
    function->context = context;
    function->parameter_names = names.release();
    function->call_defaults = Py_XNewRef(defaults.get());
    function->name = name.release();
    function->qualname = qualified.release();
    function->module = module_name.release();
    function->doc = doc.release();
    function->defaults = defaults.release();
    function->kwdefaults = nullptr;
    function->annotations = annotations.release();
    function->globals = Py_NewRef(module_globals());
    function->dict = nullptr;
    function->code = code.release();
    function->weakrefs = nullptr;
    PyObject_GC_Track(function);
    return reinterpret_cast<PyObject *>(function);
}

}  // namespace frame
