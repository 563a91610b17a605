// The byte classes, for the programs that include them by this name: they
// are part of the call syntax, engine/syntax.h.
#pragma once

#include "engine/syntax.h"
