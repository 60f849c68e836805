// Everything a module source needs of the shared frame.
#pragma once

#include "binding.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "function.hpp"
#include "module.hpp"
#include "number.hpp"
#include "outside.hpp"
#include "ref.hpp"
#include "remembered.hpp"
#include "road.hpp"
#include "view.hpp"
