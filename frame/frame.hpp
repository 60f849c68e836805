// Everything a module source needs of the shared frame. Only module sources
// include it: the build gives each the name of its module (KORVEL_MODULE).
#pragma once

#include "binding.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "function.hpp"
#include "kept.hpp"
#include "module.hpp"
#include "names.hpp"
#include "number.hpp"
#include "outside.hpp"
#include "ref.hpp"
#include "remembered.hpp"
#include "road.hpp"
#include "view.hpp"

namespace frame {

// The PyInit_<module> body of the module this source builds: its qualified
// name and source path follow from its one name in the build.
inline PyObject *initialize_module(const ModuleDef &def) noexcept {
    return initialize(def, {KORVEL_MODULE, "korvel.ta_func." KORVEL_MODULE, "korvel/ta_func/" KORVEL_MODULE ".cpp"});
}

}  // namespace frame
