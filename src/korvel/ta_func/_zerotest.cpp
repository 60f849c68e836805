// TA_IS_ZERO, the zero test that corevals binds. A module of its own that
// imports nothing, so that loading it cannot reach back into corevals: an
// interrupted first import of corevals then leaves nothing holding the
// half-made module.
#include <Python.h>

#include "ref.hpp"

namespace {

using frame::Ref;

constexpr double kZeroThreshold = 1e-8;

// A plain builtin (METH_O): dmtrend calls it twice per bar, and a call of the
// frame's function type costs about three times as much.
PyObject *is_zero(PyObject *, PyObject *x) noexcept {
    if (PyFloat_CheckExact(x)) [[likely]] {
        const double value = PyFloat_AS_DOUBLE(x);
        return PyBool_FromLong(-kZeroThreshold < value && value < kZeroThreshold);  // NaN: false
    }
    // Anything else answers what the chained comparison -1e-8 < x < 1e-8 does.
    Ref low = Ref::steal(PyFloat_FromDouble(-kZeroThreshold));
    if (!low) {
        return nullptr;
    }
    Ref above = Ref::steal(PyObject_RichCompare(low.get(), x, Py_LT));
    if (!above) {
        return nullptr;
    }
    int truth = PyObject_IsTrue(above.get());
    if (truth <= 0) {
        return truth < 0 ? nullptr : above.release();
    }
    Ref high = Ref::steal(PyFloat_FromDouble(kZeroThreshold));
    if (!high) {
        return nullptr;
    }
    return PyObject_RichCompare(x, high.get(), Py_LT);
}

PyMethodDef kMethods[] = {
    {"TA_IS_ZERO", is_zero, METH_O,
     "TA_IS_ZERO(x, /)\n--\n\nTrue when x lies strictly between -1e-8 and 1e-8 (NaN is not zero)."},
    {nullptr, nullptr, 0, nullptr},
};

// No state: the module may load into any interpreter, any number of times.
PyModuleDef_Slot kSlots[] = {
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, KORVEL_MODULE, nullptr, 0, kMethods, kSlots, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__zerotest() { return PyModuleDef_Init(&kModule); }
