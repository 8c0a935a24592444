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

// Registers the core classes with the engine ("Global", "Array", ... in the
// language's order), makes the Global object and the other singletons in the
// permanent factory and connects the Global object's output and argument
// array to the engine. Called by the engine's constructor.
void RegisterCoreClasses(TJEngine& engine);
