// A header above the engine.
#pragma once
