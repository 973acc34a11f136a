// Polygon setup: the reference triangle, the constant screen-space gradients of every
// attribute (in double precision, truncated to 32-bit integers), the perspective mapping onto
// 28-bit values and the texture level. The portable path; the affine triangles and
// quadrilaterals also have x86 paths in SSE lanes (qarPolygonSetupSse.cpp, qarPolygonSetupAvx2.cpp).
#include "core/qarProcessor.h"
#include "raster/qarPolygonSetupKernels.h"

int32_t qarWrapInt32(double value)
{
    constexpr double limit = 4611686018427387904.0;  // 2^62
    if (!(value == value))
        return 0;
    if (value >= limit)
        value = limit;
    if (value <= -limit)
        value = -limit;
    return int32_t(uint32_t(uint64_t(int64_t(value))));
}

int qarChooseTextureLevel(const qarTextureShifts& t, int64_t dudx, int64_t dvdx, int64_t dudy, int64_t dvdy)
{
    return TextureLevel(t.shiftA, t.shiftB, dudx, dvdx, dudy, dvdy);
}

namespace {

// The setup of an N-corner polygon (N = 0: any count), so that the per-corner loops of
// triangles and quadrilaterals unroll.
template <int N>
bool Setup(const qarRasterSurface& surface, const qarRasterPolygon& in, bool mirror, qarRasterPoly& p, int* level)
{
    const int n = N ? N : in.count;
    if (n < 3 || n > QAR_RASTER_MAX_INPUT)  // checked by the caller; said again for the per-corner arrays
        return false;
    const uint32_t at = in.attributes;
    const bool textured = (at & AttributeTexture) != 0;
    const bool environment = (at & AttributeEnvironment) != 0 && (at & AttributePerspective) == 0;
    const bool perspective = (at & AttributePerspective) != 0;
    const bool projector = perspective && (at & AttributeProjector) && (in.flags & FaceProjected);
    const bool hasLevels = textured && in.texture;

    // Corners in screen order (reversed in a mirror pass: the reflection reverses the winding).
    qarVertex* vx[QAR_RASTER_MAX_INPUT];
    int32_t tuv[QAR_RASTER_MAX_INPUT][2];  // texture coordinates u, v (0 without)
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    // Corner i of the screen order is input corner j: its vertex (null when missing) and its u, v.
    auto take = [&](int i, int j) {
        qarVertex* v = in.vertices[j];
        vx[i] = v;
        if (textured) {
            const qarTexCoord* t = in.texCoords ? in.texCoords[j] : nullptr;
            tuv[i][0] = t ? t->u : 0;
            tuv[i][1] = t ? t->v : 0;
        }
        return v;
    };
    {
        float finite = 0;  // x - x is 0 for every finite x, NaN for infinities and NaN: the sum stays 0
        for (int i = 0; i < n; ++i) {
            const int j = mirror ? n - 1 - i : i;
            qarVertex* v = take(i, j);
            if (!v)
                return false;
            const float fx = v->screenX, fy = v->screenY;
            finite += (fx - fx) + (fy - fy);
            const double x = fx, y = fy;
            p.v[i].x = x;
            p.v[i].y = y;
            if (i == 0) {
                xmin = xmax = x;
                ymin = ymax = y;
            } else {
                xmin = std::min(xmin, x), xmax = std::max(xmax, x);
                ymin = std::min(ymin, y), ymax = std::max(ymax, y);
            }
        }
        if (!(finite == 0))
            return false;
    }
    // A scan line y is covered when ceil(top) <= y < ceil(bottom) on the corners' 16.16 values:
    // with no line in [ymin - 2^-16, ymax + 2^-16) inside the viewport there is nothing to set up.
    {
        // first = max(ceil(top), 0); from top >= viewHeight on, ceil(top) is past the viewport, and
        // below it the truncation to an int is exact.
        const double top = ymin - 1.0 / 65536, height = double(surface.viewHeight);
        double first = 0;
        if (top > 0) {
            if (top >= height)
                return false;
            const double whole = double(int32_t(top));
            first = whole < top ? whole + 1 : whole;
        }
        if (!(first < ymax + 1.0 / 65536) || first >= height)
            return false;
    }
    p.count = n;
    p.perspective = perspective;
    p.inside = xmin >= 0 && xmax <= surface.viewWidth && ymin >= 0 && ymax <= QAR_RASTER_FAR_BOTTOM;

    const Reference ref = ChooseReference<N>(p);
    if (ref.D == 0 || !std::isfinite(ref.D))
        return false;

    auto put = [](int k, Pair g) {
        qarGradients[k].dx = ToInt32(g[0]);
        qarGradients[k].dy = ToInt32(g[1]);
    };
    auto U = [&](int i) { return tuv[i][0]; };
    auto V = [&](int i) { return tuv[i][1]; };
    int k = 0;

    if (!perspective) {
        if (textured) {
            Pair gx, gy;
            GradientPair(ref, [&](int i) { return Pair{double(tuv[i][0]), double(tuv[i][1])}; }, gx, gy);
            const int32_t dudx = ToInt32(gx[0]), dudy = ToInt32(gy[0]);
            const int32_t dvdx = ToInt32(gx[1]), dvdy = ToInt32(gy[1]);
            int c = 0, d = 0;
            if (hasLevels) {
                *level = ChooseLevel(in, dudx, dvdx, dudy, dvdy);
                LevelShifts(in, *level, c, d);
            }
            qarGradients[0] = {ShiftU(dudx, c), ShiftU(dudy, c)};
            qarGradients[1] = {ShiftV(dvdx, d), ShiftV(dvdy, d)};
            if (c == 0 && d == 0) {
                for (int i = 0; i < n; ++i)
                    p.v[i].a[0] = tuv[i][0], p.v[i].a[1] = tuv[i][1];
            } else if (c >= 0 && d >= 0) {
                // u >> c, v << d (the usual level shifts)
                const int cs = std::min(c, 31), ds = std::min(d, 31);
                for (int i = 0; i < n; ++i)
                    p.v[i].a[0] = tuv[i][0] >> cs, p.v[i].a[1] = int32_t(uint32_t(tuv[i][1]) << ds);
            } else {
                for (int i = 0; i < n; ++i) {
                    p.v[i].a[0] = ShiftU(tuv[i][0], c);
                    p.v[i].a[1] = ShiftV(tuv[i][1], d);
                }
            }
            k = 2;
        }
        if (environment) {
            for (int i = 0; i < n; ++i) {
                p.v[i].a[k] = vx[i]->env0;
                p.v[i].a[k + 1] = int32_t(uint32_t(vx[i]->env1) << 8);
            }
            Pair gx, gy;
            GradientPair(ref, [&](int i) { return Pair{double(vx[i]->env0), double(vx[i]->env1)}; }, gx, gy);
            qarGradients[k] = {ToInt32(gx[0]), ToInt32(gy[0])};
            qarGradients[k + 1] = {int32_t(uint32_t(ToInt32(gx[1])) << 8), int32_t(uint32_t(ToInt32(gy[1])) << 8)};
            k += 2;
        }
        // Depth: every vertex's integer depth is its depth clamped to [0, 2^31 - 1].
        for (int i = 0; i < n; ++i) {
            const int32_t di = int32_t(ClampDepth(vx[i]->depth));
            vx[i]->depthInt = di;
            p.v[i].a[k] = di;
        }
        put(k, GradientOf(ref, [&](int i) { return p.v[i].a[k]; }));
        p.depthIndex = k++;
        p.attrCount = k;
        return true;
    }

    // Perspective: depth, u/z and v/z each mapped onto 0 .. 2^28 with their own offset and scale.
    double depth[QAR_RASTER_MAX_INPUT];
    double dmin = kDepthMax, dmax = 0;
    int nearest = 0;
    for (int i = 0; i < n; ++i) {
        depth[i] = ClampDepth(vx[i]->depth);
        dmin = std::min(dmin, depth[i]);
        if (depth[i] > depth[nearest])
            nearest = i;
        dmax = std::max(dmax, depth[i]);
    }
    qarPerspectiveMap& pm = qarPerspective;
    auto map28 = [&](const double* values, double& offset, double& scale, double* out) {
        double lo = values[0], hi = values[0];
        for (int i = 1; i < n; ++i)
            lo = std::min(lo, values[i]), hi = std::max(hi, values[i]);
        offset = lo;
        scale = (hi - lo) / k28;
        // floor((v - lo) 2^28 / (hi - lo)): the quotient lies in [0, 2^28] (rounding is monotone),
        // where truncation to an int is the floor.
        for (int i = 0; i < n; ++i)
            out[i] = hi > lo ? double(int32_t((values[i] - lo) * k28 / (hi - lo))) : 0.0;
    };
    double uz[QAR_RASTER_MAX_INPUT], vz[QAR_RASTER_MAX_INPUT], d28[QAR_RASTER_MAX_INPUT];
    double u28[QAR_RASTER_MAX_INPUT], v28[QAR_RASTER_MAX_INPUT];
    Pair gu = {0, 0}, gv = {0, 0};
    map28(depth, pm.depthOffset, pm.depthScale, d28);
    pm.wOffset = pm.depthOffset * surface.depthUnit + surface.inverseFar;
    pm.wScale = pm.depthScale * surface.depthUnit;
    if (textured) {
        for (int i = 0; i < n; ++i) {
            const double w = depth[i] * surface.depthUnit + surface.inverseFar;
            uz[i] = U(i) * w;
            vz[i] = V(i) * w;
        }
        map28(uz, pm.uOffset, pm.uScale, u28);
        map28(vz, pm.vOffset, pm.vScale, v28);
        gu = Gradient(ref, u28[ref.m], u28[ref.o], u28[ref.t]);
        gv = Gradient(ref, v28[ref.m], v28[ref.o], v28[ref.t]);
        put(0, gu);
        put(1, gv);
        for (int i = 0; i < n; ++i) {
            vx[i]->uz = p.v[i].a[0] = int32_t(u28[i]);
            vx[i]->vz = p.v[i].a[1] = int32_t(v28[i]);
        }
        k = 2;
    } else {
        pm.uOffset = pm.uScale = pm.vOffset = pm.vScale = 0;
    }
    const Pair gd = Gradient(ref, d28[ref.m], d28[ref.o], d28[ref.t]);
    put(k, gd);
    for (int i = 0; i < n; ++i)
        vx[i]->depthInt = p.v[i].a[k] = int32_t(d28[i]);
    p.depthIndex = k++;

    if (hasLevels) {
        // Level from the true u, v gradients at the nearest vertex: du = (d(u/z) - u d(1/z)) / (1/z).
        const double w = depth[nearest] * surface.depthUnit + surface.inverseFar;
        const double u = U(nearest), v = V(nearest);
        const double dwx = gd[0] * pm.wScale, dwy = gd[1] * pm.wScale;
        const double dudx = (gu[0] * pm.uScale - u * dwx) / w, dudy = (gu[1] * pm.uScale - u * dwy) / w;
        const double dvdx = (gv[0] * pm.vScale - v * dwx) / w, dvdy = (gv[1] * pm.vScale - v * dwy) / w;
        *level = ChooseLevel(in, qarToInt32(dudx), qarToInt32(dvdx), qarToInt32(dudy), qarToInt32(dvdy));
        int c, d;
        LevelShifts(in, *level, c, d);
        const double fu = std::ldexp(1.0, -c), fv = std::ldexp(1.0, d);
        pm.uOffset *= fu, pm.uScale *= fu;
        pm.vOffset *= fv, pm.vScale *= fv;
    }

    if (projector) {
        put(k, GradientOf(ref, [&](int i) { return vx[i]->proj0; }));
        for (int i = 0; i < n; ++i)
            p.v[i].a[k] = qarWrapInt32(vx[i]->proj0);
        ++k;
        const Pair g1 = GradientOf(ref, [&](int i) { return vx[i]->proj1; });
        qarGradients[k].dx = qarWrapInt32(g1[0]);
        qarGradients[k].dy = qarWrapInt32(g1[1]);
        for (int i = 0; i < n; ++i)
            p.v[i].a[k] = qarWrapInt32(vx[i]->proj1);
        ++k;
    }
    p.attrCount = k;
    return true;
}

// The affine triangles and quadrilaterals, one function each, by (corners - 3) * 4 + mirror * 2 +
// textured.
template <int N, bool Mirror, bool Textured>
[[gnu::noinline]] bool SetupAffinePortable(const qarRasterSurface& s, const qarRasterPolygon& in, qarRasterPoly& p,
                                           int* level)
{
    return SetupAffine<N, Mirror, Textured>(s, in, p, level);
}

const qarAffineSetup kSetupAffinePortable[8] = {
    SetupAffinePortable<3, false, false>, SetupAffinePortable<3, false, true>, SetupAffinePortable<3, true, false>,
    SetupAffinePortable<3, true, true>,   SetupAffinePortable<4, false, false>, SetupAffinePortable<4, false, true>,
    SetupAffinePortable<4, true, false>,  SetupAffinePortable<4, true, true>};

}  // namespace

#if QAR_X86_PATHS
extern const qarAffineSetup qarSetupAffineSse2[8];  // qarPolygonSetupSse.cpp
extern const qarAffineSetup qarSetupAffineAvx2[8];  // qarPolygonSetupAvx2.cpp
#endif

// The portable paths until the dispatch has chosen.
const qarAffineSetup* qarSetupAffine = kSetupAffinePortable;

namespace {

void Select(qarPath path)
{
    qarSetupAffine = kSetupAffinePortable;
#if QAR_X86_PATHS
    if (path == qarPath::Sse2)
        qarSetupAffine = qarSetupAffineSse2;
    else if (path == qarPath::Avx2)
        qarSetupAffine = qarSetupAffineAvx2;
#endif
}

[[maybe_unused]] const bool kRegistered = qarRegisterKernel(qarKernel::PolygonSetup, Select);

}  // namespace

bool qarSetupPolygon(const qarRasterSurface& surface, const qarRasterPolygon& in, bool mirror, qarRasterPoly& p,
                     int* level)
{
    *level = 0;
    const int n = in.count;
    if (!in.vertices)
        return false;
    // Affine triangles and quadrilaterals without environment coordinates: their own paths.
    if ((in.attributes & AttributesNotAffine) == 0 && unsigned(n) - 3u < 2u)
        return qarSetupAffine[(n - 3) * 4 + mirror * 2 + (in.attributes & AttributeTexture)](surface, in, p, level);
    if (n < 3 || n > QAR_RASTER_MAX_INPUT)
        return false;
    switch (n) {
    case 3: return Setup<3>(surface, in, mirror, p, level);
    case 4: return Setup<4>(surface, in, mirror, p, level);
    default: return Setup<0>(surface, in, mirror, p, level);
    }
}
