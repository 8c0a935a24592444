// Relative paths that stay within what the engine may see.
#include "../support/text.h"
#include "engine/../support/text.h"
#include <string>
