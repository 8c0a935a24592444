// Everything of the value and object model in one include: values, the
// member table, class information, objects, function records and factories,
// and the engine's exceptions. Units that need only part of it include the
// part's own header.
#pragma once

#include "engine/ecma_class.h"
#include "engine/ecma_errors.h"
#include "engine/ecma_function.h"
#include "engine/ecma_hash.h"
#include "engine/ecma_object_model.h"
#include "engine/ecma_value.h"
