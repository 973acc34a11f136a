#pragma once
// The polygon setup kept as a reference for the tuned one (same signature as qarSetupPolygon).
#include "raster/qarRasterStages.h"

bool ReferenceSetupPolygon(const qarRasterSurface& surface, const qarRasterPolygon& input, bool mirror,
                           qarRasterPoly& poly, int* level);
