// The built-in objects of the language and their registration with the
// engine: the Global object, Array, and the classes beside them in objects/.
#pragma once

#include "objects/ecma_array.h"
#include "objects/ecma_date.h"
#include "objects/ecma_global.h"
#include "objects/ecma_number.h"
#include "objects/ecma_regexp.h"
#include "objects/ecma_string.h"

class TJEngine;

// The library of the language's built-in objects, for a new engine
// (TJEngine's constructor): registers the core classes ("Global", "Array",
// ... in the language's order), names the classes that wrap primitive values
// (String, Boolean, Number) and the list class (Array), makes the Global
// object and the other singletons in the permanent factory and connects the
// Global object's output and argument array to the engine.
void RegisterCoreClasses(TJEngine& engine);
