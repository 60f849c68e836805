// Everything a module source needs of the shared frame. Only module sources
// include it: the build gives each the name of its module (KORVEL_MODULE).
// The units are included below bottom-up: a unit includes only units above
// it in this list, its .cpp too (tests/test_frame_layers.py checks it). How
// a call passes through them: "How it works" in README.md.
#pragma once

#include "ref.hpp"
#include "names.hpp"
#include "errors.hpp"
#include "convert.hpp"
#include "view.hpp"
#include "number.hpp"
#include "lookup.hpp"
#include "remembered.hpp"
#include "kept.hpp"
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
