// Polygon setup's AVX2 path: the affine triangles and quadrilaterals in SSE lanes with AVX2
// encodings (three-operand forms; no fused multiply-add, so the same roundings).
#include "raster/qarPolygonSetupSse.h"

namespace {

template <int N, bool Mirror, bool Textured>
[[gnu::noinline]] bool SetupAffineAvx2(const qarRasterSurface& s, const qarRasterPolygon& in, qarRasterPoly& p,
                                       int* level)
{
    return SetupAffineSse<N, Mirror, Textured>(s, in, p, level);
}

}  // namespace

extern const qarAffineSetup qarSetupAffineAvx2[8] = {SetupAffineAvx2<3, false, false>, SetupAffineAvx2<3, false, true>,
                                                     SetupAffineAvx2<3, true, false>,  SetupAffineAvx2<3, true, true>,
                                                     SetupAffineAvx2<4, false, false>, SetupAffineAvx2<4, false, true>,
                                                     SetupAffineAvx2<4, true, false>,  SetupAffineAvx2<4, true, true>};
