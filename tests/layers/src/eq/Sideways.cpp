// eq sits beside graph/math, not above it.
#include "eq/Sideways.h"
#include "graph/math/ResponseMath.h"
#include "model/ValueTables.h"
