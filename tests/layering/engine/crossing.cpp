// Each of these reaches a folder above the engine.
#include "../objects/above.h"
#include "engine/../objects/above.h"
#include <../objects/above.h>
