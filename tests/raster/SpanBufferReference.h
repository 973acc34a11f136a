#pragma once
// The span-buffer insertion kept as a reference for the tuned one (same signature as
// qarInsertSpans).
#include "raster/qarRasterStages.h"

int ReferenceInsertSpans(const qarRasterSurface& surface, const qarRasterPoly& poly, int lines, int firstLine);
