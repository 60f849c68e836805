// Everything a module source needs of the shared frame. Only module sources
// include it: the build gives each the name of its module (KORVEL_MODULE).
//
// The units, included below bottom-up: a unit includes only units above it
// in this list, its .cpp too (tests/test_frame_layers.py checks it).
//
// One call of a function object passes, in order:
//   function.cpp  the vector call: the recursion check, the lookup namespace
//                 of the function's module (lookup.hpp), then
//   binding.cpp   positional and keyword arguments into one slot per
//                 parameter, the defaults fixed at load filled in;
//   function.cpp  Call::convert: each slot by the rule of its kind, in
//                 parameter order (convert.cpp for numbers, view.cpp for
//                 buffers, kept as the view type the entry takes), then the
//                 None refusal and the exact-int test;
//   the body      of the module source; for a native function
//                 native_body (function.hpp), which reads each argument as
//                 its entry's C++ type (entry.hpp) and calls the entry;
//   the result    boxed by the entry's result type; ~Call releases the views.
// A failure on the way adds the function's traceback entry (errors.cpp),
// named and placed by its description; a failing native entry first adds its
// own (traced(), entry.hpp), also when called through its capsule or by its
// module. A failed load adds "init <module>" (module.cpp).
//
// A module source holds its entry points and bodies, one FunctionDef per
// function, its statements and native exports in a ModuleDef, and
// PyInit_<module>, which hands that to initialize_module() below; the load
// (module.cpp) runs the statements in order, making each function object
// (function.cpp) from its description.
#pragma once

#include "ref.hpp"
#include "names.hpp"
#include "errors.hpp"
#include "convert.hpp"
#include "view.hpp"
#include "number.hpp"
#include "lookup.hpp"
#include "remembered.hpp"
#include "outside.hpp"
#include "road.hpp"
#include "entry.hpp"
#include "binding.hpp"
#include "function.hpp"
#include "module.hpp"

namespace frame {

// The PyInit_<module> body of the module this source builds: its qualified
// name and source path follow from its one name in the build.
inline PyObject *initialize_module(const ModuleDef &def) noexcept {
    return initialize(def, KORVEL_MODULE,
                      {"korvel.ta_func." KORVEL_MODULE, "korvel/ta_func/" KORVEL_MODULE ".cpp"});
}

}  // namespace frame
