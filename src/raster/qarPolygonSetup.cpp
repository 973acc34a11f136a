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

// What a polygon's attribute bits ask of setup.
struct SetupNeeds {
    bool textured, environment, perspective, projector, hasLevels;

    explicit SetupNeeds(const qarRasterPolygon& in)
    {
        const uint32_t at = in.attributes;
        textured = (at & AttributeTexture) != 0;
        environment = (at & AttributeEnvironment) != 0 && (at & AttributePerspective) == 0;
        perspective = (at & AttributePerspective) != 0;
        projector = perspective && (at & AttributeProjector) && (in.flags & FaceProjected);
        hasLevels = textured && in.texture;
    }
};

// A polygon's corners in screen order (reversed in a mirror pass: the reflection reverses the
// winding): vertex, texture coordinates (with a texture; 0 without coordinates), and the
// bounds of their screen positions.
struct SetupCorners {
    qarVertex* vx[QAR_RASTER_MAX_INPUT];
    int32_t tuv[QAR_RASTER_MAX_INPUT][2];
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// Takes the n corners into c and their screen positions into p.v; false for a missing vertex or
// a position that is not finite.
[[gnu::always_inline]] inline bool TakeCorners(const qarRasterPolygon& in, int n, bool mirror, bool textured,
                                               SetupCorners& c, qarRasterPoly& p)
{
    float finite = 0;  // x - x is 0 for every finite x, NaN for infinities and NaN: the sum stays 0
    for (int i = 0; i < n; ++i) {
        const int j = mirror ? n - 1 - i : i;
        qarVertex* v = in.vertices[j];
        c.vx[i] = v;
        if (textured) {
            const qarTexCoord* t = in.texCoords ? in.texCoords[j] : nullptr;
            c.tuv[i][0] = t ? t->u : 0;
            c.tuv[i][1] = t ? t->v : 0;
        }
        if (!v)
            return false;
        const float fx = v->screenX, fy = v->screenY;
        finite += (fx - fx) + (fy - fy);
        const double x = fx, y = fy;
        p.v[i].x = x;
        p.v[i].y = y;
        if (i == 0) {
            c.xmin = c.xmax = x;
            c.ymin = c.ymax = y;
        } else {
            c.xmin = std::min(c.xmin, x), c.xmax = std::max(c.xmax, x);
            c.ymin = std::min(c.ymin, y), c.ymax = std::max(c.ymax, y);
        }
    }
    return finite == 0;
}

// A scan line y is covered when ceil(top) <= y < ceil(bottom) on the corners' 16.16 values:
// true when some line in [ymin - 2^-16, ymax + 2^-16) lies inside the viewport.
[[gnu::always_inline]] inline bool CoversAViewportLine(const qarRasterSurface& surface, double ymin, double ymax)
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
    return first < ymax + 1.0 / 65536 && first < height;
}

// A gradient into qarGradients[k], each component truncated to an int32.
[[gnu::always_inline]] inline void PutGradient(int k, Pair g)
{
    qarGradients[k].dx = ToInt32(g[0]);
    qarGradients[k].dy = ToInt32(g[1]);
}

// Affine texture coordinates as attributes 0 and 1: the gradients of u and v choose the level,
// whose shifts scale both the corners' values and the gradients (u >> c, v << d).
[[gnu::always_inline]] inline void AffineTexture(const qarRasterPolygon& in, const Reference& ref,
                                                 const SetupCorners& c, int n, bool hasLevels, qarRasterPoly& p,
                                                 int* level)
{
    Pair gx, gy;
    GradientPair(
        ref,
        [&](int i) {
            return Pair{double(c.tuv[i][0]), double(c.tuv[i][1])};
        },
        gx, gy);
    const int32_t dudx = ToInt32(gx[0]), dudy = ToInt32(gy[0]);
    const int32_t dvdx = ToInt32(gx[1]), dvdy = ToInt32(gy[1]);
    int sc = 0, sd = 0;
    if (hasLevels) {
        *level = ChooseLevel(in, dudx, dvdx, dudy, dvdy);
        LevelShifts(in, *level, sc, sd);
    }
    qarGradients[0] = {ShiftU(dudx, sc), ShiftU(dudy, sc)};
    qarGradients[1] = {ShiftV(dvdx, sd), ShiftV(dvdy, sd)};
    if (sc == 0 && sd == 0) {
        for (int i = 0; i < n; ++i)
            p.v[i].a[0] = c.tuv[i][0], p.v[i].a[1] = c.tuv[i][1];
    } else if (sc >= 0 && sd >= 0) {
        // u >> c, v << d (the usual level shifts)
        const int cs = std::min(sc, 31), ds = std::min(sd, 31);
        for (int i = 0; i < n; ++i)
            p.v[i].a[0] = c.tuv[i][0] >> cs, p.v[i].a[1] = int32_t(uint32_t(c.tuv[i][1]) << ds);
    } else {
        for (int i = 0; i < n; ++i) {
            p.v[i].a[0] = ShiftU(c.tuv[i][0], sc);
            p.v[i].a[1] = ShiftV(c.tuv[i][1], sd);
        }
    }
}

// Environment-map coordinates as attributes k and k + 1 (v scaled to the map's rows: << 8).
[[gnu::always_inline]] inline void EnvironmentCoordinates(const Reference& ref, const SetupCorners& c, int n, int k,
                                                          qarRasterPoly& p)
{
    for (int i = 0; i < n; ++i) {
        p.v[i].a[k] = c.vx[i]->env0;
        p.v[i].a[k + 1] = int32_t(uint32_t(c.vx[i]->env1) << 8);
    }
    Pair gx, gy;
    GradientPair(
        ref,
        [&](int i) {
            return Pair{double(c.vx[i]->env0), double(c.vx[i]->env1)};
        },
        gx, gy);
    qarGradients[k] = {ToInt32(gx[0]), ToInt32(gy[0])};
    qarGradients[k + 1] = {int32_t(uint32_t(ToInt32(gx[1])) << 8), int32_t(uint32_t(ToInt32(gy[1])) << 8)};
}

// Affine attributes: texture (0, 1), environment, then depth; every vertex's integer depth is its
// depth clamped to [0, 2^31 - 1].
[[gnu::always_inline]] inline void AffineAttributes(const qarRasterPolygon& in, const SetupNeeds& needs,
                                                    const Reference& ref, const SetupCorners& c, int n,
                                                    qarRasterPoly& p, int* level)
{
    int k = 0;
    if (needs.textured) {
        AffineTexture(in, ref, c, n, needs.hasLevels, p, level);
        k = 2;
    }
    if (needs.environment) {
        EnvironmentCoordinates(ref, c, n, k, p);
        k += 2;
    }
    for (int i = 0; i < n; ++i) {
        const int32_t di = int32_t(ClampDepth(c.vx[i]->depth));
        c.vx[i]->depthInt = di;
        p.v[i].a[k] = di;
    }
    PutGradient(k, GradientOf(ref, [&](int i) { return p.v[i].a[k]; }));
    p.depthIndex = k++;
    p.attrCount = k;
}

// values[0..n) mapped onto 0 .. 2^28: out = floor((v - lo) 2^28 / (hi - lo)), offset = lo,
// scale = (hi - lo) / 2^28 (all 0 when the values are equal).
[[gnu::always_inline]] inline void Map28(const double* values, int n, double& offset, double& scale, double* out)
{
    double lo = values[0], hi = values[0];
    for (int i = 1; i < n; ++i)
        lo = std::min(lo, values[i]), hi = std::max(hi, values[i]);
    offset = lo;
    scale = (hi - lo) / k28;
    // The quotient lies in [0, 2^28] (rounding is monotone), where truncation to an int is the floor.
    for (int i = 0; i < n; ++i)
        out[i] = hi > lo ? double(int32_t((values[i] - lo) * k28 / (hi - lo))) : 0.0;
}

// The perspective texture's level, from the true u, v gradients at the nearest vertex:
// du = (d(u/z) - u d(1/z)) / (1/z); its shifts scale the u and v mappings.
[[gnu::always_inline]] inline void PerspectiveLevel(const qarRasterSurface& surface, const qarRasterPolygon& in,
                                                    double depthNearest, int32_t u0, int32_t v0, Pair gu, Pair gv,
                                                    Pair gd, int* level)
{
    qarPerspectiveMap& pm = qarPerspective;
    const double w = depthNearest * surface.depthUnit + surface.inverseFar;
    const double u = u0, v = v0;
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

// The projector camera's view coordinates as attributes k and k + 1, wrapped modulo 2^32.
[[gnu::always_inline]] inline void ProjectorCoordinates(const Reference& ref, const SetupCorners& c, int n, int k,
                                                        qarRasterPoly& p)
{
    PutGradient(k, GradientOf(ref, [&](int i) { return c.vx[i]->proj0; }));
    for (int i = 0; i < n; ++i)
        p.v[i].a[k] = qarWrapInt32(c.vx[i]->proj0);
    const Pair g1 = GradientOf(ref, [&](int i) { return c.vx[i]->proj1; });
    qarGradients[k + 1].dx = qarWrapInt32(g1[0]);
    qarGradients[k + 1].dy = qarWrapInt32(g1[1]);
    for (int i = 0; i < n; ++i)
        p.v[i].a[k + 1] = qarWrapInt32(c.vx[i]->proj1);
}

// Perspective attributes: u/z and v/z (with a texture), depth, each mapped onto 0 .. 2^28 with
// its own offset and scale (qarPerspective), then the projector's coordinates.
[[gnu::always_inline]] inline void PerspectiveAttributes(const qarRasterSurface& surface, const qarRasterPolygon& in,
                                                         const SetupNeeds& needs, const Reference& ref,
                                                         const SetupCorners& c, int n, qarRasterPoly& p, int* level)
{
    double depth[QAR_RASTER_MAX_INPUT];
    int nearest = 0;
    for (int i = 0; i < n; ++i) {
        depth[i] = ClampDepth(c.vx[i]->depth);
        if (depth[i] > depth[nearest])
            nearest = i;
    }
    qarPerspectiveMap& pm = qarPerspective;
    double uz[QAR_RASTER_MAX_INPUT], vz[QAR_RASTER_MAX_INPUT], d28[QAR_RASTER_MAX_INPUT];
    double u28[QAR_RASTER_MAX_INPUT], v28[QAR_RASTER_MAX_INPUT];
    Pair gu = {0, 0}, gv = {0, 0};
    Map28(depth, n, pm.depthOffset, pm.depthScale, d28);
    pm.wOffset = pm.depthOffset * surface.depthUnit + surface.inverseFar;
    pm.wScale = pm.depthScale * surface.depthUnit;
    int k = 0;
    if (needs.textured) {
        for (int i = 0; i < n; ++i) {
            const double w = depth[i] * surface.depthUnit + surface.inverseFar;
            uz[i] = c.tuv[i][0] * w;
            vz[i] = c.tuv[i][1] * w;
        }
        Map28(uz, n, pm.uOffset, pm.uScale, u28);
        Map28(vz, n, pm.vOffset, pm.vScale, v28);
        gu = Gradient(ref, u28[ref.m], u28[ref.o], u28[ref.t]);
        gv = Gradient(ref, v28[ref.m], v28[ref.o], v28[ref.t]);
        PutGradient(0, gu);
        PutGradient(1, gv);
        for (int i = 0; i < n; ++i) {
            c.vx[i]->uz = p.v[i].a[0] = int32_t(u28[i]);
            c.vx[i]->vz = p.v[i].a[1] = int32_t(v28[i]);
        }
        k = 2;
    } else {
        pm.uOffset = pm.uScale = pm.vOffset = pm.vScale = 0;
    }
    const Pair gd = Gradient(ref, d28[ref.m], d28[ref.o], d28[ref.t]);
    PutGradient(k, gd);
    for (int i = 0; i < n; ++i)
        c.vx[i]->depthInt = p.v[i].a[k] = int32_t(d28[i]);
    p.depthIndex = k++;
    if (needs.hasLevels)
        PerspectiveLevel(surface, in, depth[nearest], c.tuv[nearest][0], c.tuv[nearest][1], gu, gv, gd, level);
    if (needs.projector) {
        ProjectorCoordinates(ref, c, n, k, p);
        k += 2;
    }
    p.attrCount = k;
}

// The setup of an N-corner polygon (N = 0: any count), so that the per-corner loops of
// triangles and quadrilaterals unroll: the corners taken, a polygon that covers no line of the
// viewport or has no area dropped, then the attributes, affine or perspective.
template <int N>
bool Setup(const qarRasterSurface& surface, const qarRasterPolygon& in, bool mirror, qarRasterPoly& p, int* level)
{
    const int n = N ? N : in.count;
    if (n < 3 || n > QAR_RASTER_MAX_INPUT)  // checked by the caller; said again for the per-corner arrays
        return false;
    const SetupNeeds needs(in);
    SetupCorners c;
    if (!TakeCorners(in, n, mirror, needs.textured, c, p) || !CoversAViewportLine(surface, c.ymin, c.ymax))
        return false;
    p.count = n;
    p.perspective = needs.perspective;
    p.inside = c.xmin >= 0 && c.xmax <= surface.viewWidth && c.ymin >= 0 && c.ymax <= QAR_RASTER_FAR_BOTTOM;

    const Reference ref = ChooseReference<N>(p);
    if (ref.D == 0 || !std::isfinite(ref.D))
        return false;
    if (needs.perspective)
        PerspectiveAttributes(surface, in, needs, ref, c, n, p, level);
    else
        AffineAttributes(in, needs, ref, c, n, p, level);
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
    SetupAffinePortable<3, false, false>, SetupAffinePortable<3, false, true>,  SetupAffinePortable<3, true, false>,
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
