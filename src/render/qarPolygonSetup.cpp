// Polygon setup: the reference triangle, the constant screen-space gradients of every
// attribute (in double precision, truncated to 32-bit integers), the perspective mapping onto
// 28-bit values and the texture level.
#include "render/qarMesh.h"
#include "render/qarRasterStages.h"

#include <bit>
#include <cmath>
#include <cstdlib>

// Turns a polygon into what rasterizing needs: corner positions, integer attribute values per
// corner, and one constant screen gradient for each attribute. qarSetupPolygon checks the corners,
// picks a reference triangle and derives all gradients from it; the helpers before it convert,
// clamp and shift values and choose the texture level. An attribute's slot in a corner's values is
// also its index in the shared qarGradients. Those gradients, and qarPerspective for perspective
// polygons, describe only the last polygon set up, so they must be used before the next call.
int32_t qarToInt32(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return int32_t(-2147483647 - 1);
    return int32_t(value);
}

// Keeps the low 32 bits instead of saturating: 4294967301, which is 2^32 + 5, gives 5.
int32_t qarWrapInt32(double value)
{
    // The clamp keeps the 64-bit conversion defined. The low 32 bits of 2^62 are zero, so anything
    // this large, infinity included, gives 0.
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
    // The axis with the larger shift weighs more: shifts 8 and 6 give sa = 2 and sb = 0, so gx
    // counts four times.
    const int32_t m = std::min(t.shiftA, t.shiftB);
    const int sa = std::min(t.shiftA - m, 16), sb = std::min(t.shiftB - m, 16);
    const uint64_t gx = uint64_t(std::llabs(dudx) + std::llabs(dvdx));
    const uint64_t gy = uint64_t(std::llabs(dudy) + std::llabs(dvdy));
    const uint64_t g = (gx << sa) + (gy << sb);
    // With equal shifts and g = 2^18 the quotient is 128, q is 127, b is 6 and the level is 1. Any
    // g below 2^18 gives 256 and level 0.
    const uint64_t quotient = 256 / ((g >> 18) + 1);
    // Without this return, quotient - 1 would wrap to the largest unsigned value and select level
    // 0, the opposite end.
    if (quotient == 0)
        return 7;  // minified beyond every level: the smallest one
    const uint64_t q = quotient - 1;
    int b = q == 0 ? 1 : int(std::bit_width(q)) - 1;
    if (b > 7)
        b = 7;
    return 7 - b;
}

namespace {

constexpr double kDepthMax = 2147483647.0;
constexpr double k28 = 268435456.0;  // 2^28

double ClampDepth(float d)
{
    // Written as a negation so that NaN also becomes 0.
    if (!(d > 0))
        return 0;
    return d > kDepthMax ? kDepthMax : double(d);
}

// The reference triangle's corner indices and its doubled signed area D.
struct Reference {
    int m, o, t;
    double D;
};

// Tries each run of three consecutive corners and keeps the one with the largest |D|, because
// gradients are divided by D and a thin or collinear triple would spoil them. A triangle needs one
// try, since its rotations have the same area.
Reference ChooseReference(const qarRasterPoly& p)
{
    Reference best{0, 1, 2, 0};
    const int n = p.count;
    const int tries = n == 3 ? 1 : n;
    for (int k = 0; k < tries; ++k) {
        const qarRasterVertex& m = p.v[k];
        const qarRasterVertex& o = p.v[(k + 1) % n];
        const qarRasterVertex& t = p.v[(k + 2) % n];
        // Corners (0,0), (4,0), (0,3) give D = 12, twice the area of 6.
        const double D = (m.x - t.x) * (o.y - t.y) - (o.x - t.x) * (m.y - t.y);
        if (k == 0 || std::fabs(D) > std::fabs(best.D))
            best = {k, (k + 1) % n, (k + 2) % n, D};
    }
    return best;
}

// dA/dx, dA/dy of per-vertex values A (as doubles) over the reference triangle.
void Gradient(const Reference& r, const qarRasterPoly& p, const double* A, double& gx, double& gy)
{
    const qarRasterVertex &m = p.v[r.m], &o = p.v[r.o], &t = p.v[r.t];
    // Solves the plane through three values. On the corners (0,0), (4,0), (0,3) with values 0, 8,
    // 0, gx is 24 / 12 = 2 and gy is 0. D must be nonzero, which qarSetupPolygon checks first.
    const double am = A[r.m] - A[r.t], ao = A[r.o] - A[r.t];
    gx = (am * (o.y - t.y) - ao * (m.y - t.y)) / r.D;
    gy = (ao * (m.x - t.x) - am * (o.x - t.x)) / r.D;
}

// A positive count divides and a negative one multiplies: 4096 becomes 256 with 4 and 65536 with
// -4. Counts stop at 31 because shifting by 32 is undefined; left shifts go through unsigned, so
// high bits drop off.
int32_t ShiftU(int32_t u, int shiftC)
{
    return shiftC >= 0 ? (u >> std::min(shiftC, 31)) : int32_t(uint32_t(u) << std::min(-shiftC, 31));
}

// The sign works the other way round from ShiftU: positive multiplies.
int32_t ShiftV(int32_t v, int shiftD)
{
    return shiftD >= 0 ? int32_t(uint32_t(v) << std::min(shiftD, 31)) : (v >> std::min(-shiftD, 31));
}

}  // namespace

// Returns false for a bad corner count, a null vertex, a non-finite position or zero area; p may
// be partly filled by then. On success it also writes integer depths, and in perspective u/z and
// v/z, back into the caller's vertices.
bool qarSetupPolygon(const qarRasterSurface& surface, const qarRasterPolygon& in, bool mirror, qarRasterPoly& p,
                     int* level)
{
    *level = 0;
    const int n = in.count;
    if (n < 3 || n > QAR_RASTER_MAX_INPUT || !in.vertices)
        return false;
    const uint32_t at = in.attributes;
    const bool textured = (at & 0x01) != 0;
    // Perspective rules out environment mapping, so the environment branch below exists only in
    // the affine path.
    const bool environment = (at & 0x02) != 0 && (at & 0x20) == 0;
    const bool perspective = (at & 0x20) != 0;
    const bool projector = perspective && (at & 0x40) && (in.flags & 0x800);
    const qarTextureShifts* tex = textured ? in.texture : nullptr;

    // Corners in screen order (reversed in a mirror pass: the reflection reverses the winding).
    const qarVertex* vx[QAR_RASTER_MAX_INPUT];
    const qarTexCoord* tc[QAR_RASTER_MAX_INPUT];
    for (int i = 0; i < n; ++i) {
        const int j = mirror ? n - 1 - i : i;
        vx[i] = in.vertices[j];
        // A missing texture coordinate is allowed and counts as 0 later on.
        tc[i] = in.texCoords ? in.texCoords[j] : nullptr;
        if (!vx[i])
            return false;
        const double x = vx[i]->screenX, y = vx[i]->screenY;
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;
        p.v[i].x = x;
        p.v[i].y = y;
    }
    p.count = n;
    p.perspective = perspective;

    const Reference ref = ChooseReference(p);
    if (ref.D == 0 || !std::isfinite(ref.D))
        return false;

    double A[QAR_RASTER_MAX_INPUT];
    double gx, gy;
    int k = 0;
    // Writes slot k without advancing it; the caller increments k once the corner values are
    // stored in the same slot.
    auto put = [&](double ggx, double ggy) {
        qarGradients[k].dx = qarToInt32(ggx);
        qarGradients[k].dy = qarToInt32(ggy);
    };

    if (!perspective) {
        if (textured) {
            for (int i = 0; i < n; ++i)
                A[i] = tc[i] ? tc[i]->u : 0;
            Gradient(ref, p, A, gx, gy);
            // The level is chosen from the unshifted gradients, because the shifts c and d
            // themselves depend on the level.
            const int32_t dudx = qarToInt32(gx), dudy = qarToInt32(gy);
            for (int i = 0; i < n; ++i)
                A[i] = tc[i] ? tc[i]->v : 0;
            Gradient(ref, p, A, gx, gy);
            const int32_t dvdx = qarToInt32(gx), dvdy = qarToInt32(gy);
            int c = 0, d = 0;
            if (tex) {
                *level = qarChooseTextureLevel(*tex, dudx, dvdx, dudy, dvdy);
                c = tex->shiftC[*level];
                d = tex->shiftD[*level];
            }
            qarGradients[0] = {ShiftU(dudx, c), ShiftU(dudy, c)};
            qarGradients[1] = {ShiftV(dvdx, d), ShiftV(dvdy, d)};
            // Corner values take the same shifts as the gradients, so stepping across the polygon
            // stays in one scale.
            for (int i = 0; i < n; ++i) {
                p.v[i].a[0] = ShiftU(tc[i] ? tc[i]->u : 0, c);
                p.v[i].a[1] = ShiftV(tc[i] ? tc[i]->v : 0, d);
            }
            k = 2;
        }
        if (environment) {
            for (int i = 0; i < n; ++i)
                A[i] = vx[i]->env0;
            Gradient(ref, p, A, gx, gy);
            put(gx, gy);
            for (int i = 0; i < n; ++i)
                p.v[i].a[k] = vx[i]->env0;
            ++k;
            for (int i = 0; i < n; ++i)
                A[i] = vx[i]->env1;
            Gradient(ref, p, A, gx, gy);
            // The gradient is taken before the shift by 8, and the shift drops the top bits of
            // both gradient and corner values, so they agree modulo 2^32.
            qarGradients[k].dx = int32_t(uint32_t(qarToInt32(gx)) << 8);
            qarGradients[k].dy = int32_t(uint32_t(qarToInt32(gy)) << 8);
            for (int i = 0; i < n; ++i)
                p.v[i].a[k] = int32_t(uint32_t(vx[i]->env1) << 8);
            ++k;
        }
        // Depth: every vertex's integer depth is its depth clamped to [0, 2^31 - 1].
        for (int i = 0; i < n; ++i) {
            const int32_t di = int32_t(ClampDepth(vx[i]->depth));
            const_cast<qarVertex*>(vx[i])->depthInt = di;
            A[i] = di;
            p.v[i].a[k] = di;
        }
        Gradient(ref, p, A, gx, gy);
        put(gx, gy);
        // The depth slot varies: 0 alone, 2 after texture or environment, 4 after both.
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
        // Depth stands for 1/z, so the largest value is the nearest corner; ties keep the first.
        if (depth[i] > depth[nearest])
            nearest = i;
        dmax = std::max(dmax, depth[i]);
    }
    qarPerspectiveMap& pm = qarPerspective;
    // The inverse is offset + scale x out. Values 10, 20, 30 give offset 10 and outputs 0, 2^27
    // and 2^28. Equal values all map to 0, which avoids dividing by zero.
    auto map28 = [&](const double* values, double& offset, double& scale, double* out) {
        double lo = values[0], hi = values[0];
        for (int i = 1; i < n; ++i)
            lo = std::min(lo, values[i]), hi = std::max(hi, values[i]);
        offset = lo;
        scale = (hi - lo) / k28;
        for (int i = 0; i < n; ++i)
            out[i] = hi > lo ? std::floor((values[i] - lo) * k28 / (hi - lo)) : 0.0;
    };
    double uz[QAR_RASTER_MAX_INPUT], vz[QAR_RASTER_MAX_INPUT], d28[QAR_RASTER_MAX_INPUT];
    double u28[QAR_RASTER_MAX_INPUT], v28[QAR_RASTER_MAX_INPUT];
    double dux = 0, duy = 0, dvx = 0, dvy = 0;
    map28(depth, pm.depthOffset, pm.depthScale, d28);
    // Puts the depth mapping into 1/z = depth x depthUnit + inverseFar, so 1/z follows directly
    // from a 28-bit depth. Needs the depth mapping filled just before.
    pm.wOffset = pm.depthOffset * surface.depthUnit + surface.inverseFar;
    pm.wScale = pm.depthScale * surface.depthUnit;
    if (textured) {
        for (int i = 0; i < n; ++i) {
            // w is 1/z. Multiplied by it, u and v become linear across the screen, which constant
            // gradients require.
            const double w = depth[i] * surface.depthUnit + surface.inverseFar;
            uz[i] = (tc[i] ? tc[i]->u : 0) * w;
            vz[i] = (tc[i] ? tc[i]->v : 0) * w;
        }
        map28(uz, pm.uOffset, pm.uScale, u28);
        map28(vz, pm.vOffset, pm.vScale, v28);
        Gradient(ref, p, u28, dux, duy);
        Gradient(ref, p, v28, dvx, dvy);
        qarGradients[0] = {qarToInt32(dux), qarToInt32(duy)};
        qarGradients[1] = {qarToInt32(dvx), qarToInt32(dvy)};
        for (int i = 0; i < n; ++i) {
            const_cast<qarVertex*>(vx[i])->uz = p.v[i].a[0] = int32_t(u28[i]);
            const_cast<qarVertex*>(vx[i])->vz = p.v[i].a[1] = int32_t(v28[i]);
        }
        k = 2;
    } else {
        // Clears what an earlier textured polygon left in the shared mapping.
        pm.uOffset = pm.uScale = pm.vOffset = pm.vScale = 0;
    }
    // gx and gy must keep the depth gradient until the level choice below has used it; the
    // projector part overwrites them.
    Gradient(ref, p, d28, gx, gy);
    put(gx, gy);
    for (int i = 0; i < n; ++i) {
        const_cast<qarVertex*>(vx[i])->depthInt = p.v[i].a[k] = int32_t(d28[i]);
    }
    p.depthIndex = k++;

    if (textured && tex) {
        // Level from the true u, v gradients at the nearest vertex: du = (d(u/z) - u d(1/z)) / (1/z).
        const double w = depth[nearest] * surface.depthUnit + surface.inverseFar;
        const double u = tc[nearest] ? tc[nearest]->u : 0, v = tc[nearest] ? tc[nearest]->v : 0;
        // The gradients are per 28-bit unit, so each is multiplied by its scale to get back to
        // true units.
        const double dwx = gx * pm.wScale, dwy = gy * pm.wScale;
        const double dudx = (dux * pm.uScale - u * dwx) / w, dudy = (duy * pm.uScale - u * dwy) / w;
        const double dvdx = (dvx * pm.vScale - v * dwx) / w, dvdy = (dvy * pm.vScale - v * dwy) / w;
        *level = qarChooseTextureLevel(*tex, qarToInt32(dudx), qarToInt32(dvdx), qarToInt32(dudy), qarToInt32(dvdy));
        // Does in floating point what ShiftU and ShiftV do to integers: shiftC = 3 makes fu 0.125.
        // Scaling only the mapping leaves the 28-bit corner values and gradients valid.
        const double fu = std::ldexp(1.0, -tex->shiftC[*level]), fv = std::ldexp(1.0, tex->shiftD[*level]);
        pm.uOffset *= fu, pm.uScale *= fu;
        pm.vOffset *= fv, pm.vScale *= fv;
    }

    if (projector) {
        for (int i = 0; i < n; ++i)
            A[i] = vx[i]->proj0;
        Gradient(ref, p, A, gx, gy);
        put(gx, gy);
        for (int i = 0; i < n; ++i)
            p.v[i].a[k] = qarWrapInt32(vx[i]->proj0);
        ++k;
        for (int i = 0; i < n; ++i)
            A[i] = vx[i]->proj1;
        Gradient(ref, p, A, gx, gy);
        // Wraps where the first coordinate's gradient saturates; the corner values of both wrap.
        qarGradients[k].dx = qarWrapInt32(gx);
        qarGradients[k].dy = qarWrapInt32(gy);
        for (int i = 0; i < n; ++i)
            p.v[i].a[k] = qarWrapInt32(vx[i]->proj1);
        ++k;
    }
    p.attrCount = k;
    return true;
}
