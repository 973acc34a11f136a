// The span array, the gradient table and the perspective map of the polygon being drawn.
#include "raster/qarSpan.h"

qarSpan qarSpans[QAR_DEVICE_SCAN_LINE_ARRAY_SIZE];
int qarSpanCount = 0;
int qarSpanDepthIndex = 0;
int qarSpanCarryCount = 0;
qarGradient qarGradients[QAR_SPAN_ATTRIBUTES];
qarPerspectiveMap qarPerspective;
