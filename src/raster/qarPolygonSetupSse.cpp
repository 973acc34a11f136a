// Polygon setup's SSE path: the affine triangles and quadrilaterals in SSE lanes, for any x86-64
// processor.
#include "raster/qarPolygonSetupSse.h"

namespace {

template <int N, bool Mirror, bool Textured>
[[gnu::noinline]] bool SetupAffineSse2(const qarRasterSurface& s, const qarRasterPolygon& in, qarRasterPoly& p,
                                       int* level)
{
    return SetupAffineSse<N, Mirror, Textured>(s, in, p, level);
}

}  // namespace

extern const qarAffineSetup qarSetupAffineSse2[8] = {SetupAffineSse2<3, false, false>, SetupAffineSse2<3, false, true>,
                                                     SetupAffineSse2<3, true, false>,  SetupAffineSse2<3, true, true>,
                                                     SetupAffineSse2<4, false, false>, SetupAffineSse2<4, false, true>,
                                                     SetupAffineSse2<4, true, false>,  SetupAffineSse2<4, true, true>};
