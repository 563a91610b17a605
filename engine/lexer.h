// The states of the walk inside a call, for the code that includes them by
// this name: they are part of the call syntax, engine/syntax.h.
#pragma once

#include "engine/syntax.h"
