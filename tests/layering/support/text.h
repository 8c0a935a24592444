// A header below the engine.
#pragma once
