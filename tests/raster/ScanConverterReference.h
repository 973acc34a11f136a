#pragma once
// The scan conversion kept as a reference for the tuned one (same signature as qarScanPolygon).
#include "raster/qarRasterStages.h"

int ReferenceScanPolygon(const qarRasterSurface& surface, const qarRasterPoly& poly, int* firstLine);
