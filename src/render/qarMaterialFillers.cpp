// Material side of the span fillers: filler and attribute selection by type, and the mirror's
// screen rectangle. OWNED BY THE RENDERING WORK (branch `raster`): this file holds only what the
// engine needs to link until the fillers replace these bodies; replace them in place and keep
// the signatures declared in qarMaterial.h. Until then every material has no filler, requests
// depth only, and no mirror is visible.
#include "render/qarMaterial.h"

void qarMaterial::SelectFillers()
{
    mainFiller = nullptr;
    secondFiller = nullptr;
    attributes = AttributeDepth;
}

int qarMaterial::GetMirrorRect(int& x0, int& y0, int& x1, int& y1, qarVector points[3], qarPlane& plane)
{
    x0 = y0 = 1000000;
    x1 = y1 = -1000000;
    return 0;
}
