#pragma once
// The 3D pipeline's shared pieces: the frame counter that stamps transformed vertices, vertex
// outcodes with the 20x guard band, and the clipping of a face against the four object-space
// side planes of the view (for faces reaching behind the eye or past the guard band).

#include "core/qarMatrix.h"
#include "core/qarProcessor.h"
#include "core/qarVector.h"
#include "raster/qarFace.h"

#include <cstdint>

class qarRasterTarget;

// Outcode bits beyond the screen-edge ones of qarOutcode.
constexpr uint32_t QAR_OUT_BELOW_FAR = 0x800000;   // y > 20 x viewHeight
constexpr uint32_t QAR_OUT_ABOVE_FAR = 0x1000000;  // y < -20 x viewHeight
constexpr uint32_t QAR_OUT_RIGHT_FAR = 0x2000000;  // x > 20 x viewWidth
constexpr uint32_t QAR_OUT_LEFT_FAR = 0x4000000;   // x < -20 x viewWidth
constexpr uint32_t QAR_OUT_GUARD = 0x7800000;      // any guard-band bit
constexpr uint32_t QAR_OUT_MIRROR = 0x8000000;     // far side of the camera's extra clip plane
constexpr uint32_t QAR_OUT_ALL = 0x0F80001F;       // every outcode bit

// Incremented once per mesh per view; a vertex whose frameStamp equals it is already done.
extern uint32_t qarFrameCounter;

// Truncation toward zero, saturating, 0 for NaN; 2147483520 (the largest float below 2^31)
// gives 2147483647 like every larger value.
inline int32_t qarTruncSaturateSlow(float v)
{
    if (v >= -2147483648.0f && v < 2147483520.0f)
        return int32_t(v);
    if (!(v == v))
        return 0;
    if (v >= 2147483520.0f)
        return 2147483647;
    return -2147483647 - 1;
}

// The same, inline: values in range (which NaN is not) truncate, the rest take the long way.
[[gnu::always_inline]] inline int32_t qarTruncSaturate(float v)
{
    if (v >= -2147483648.0f && v < 2147483520.0f) [[likely]]
        return int32_t(v);
    return qarTruncSaturateSlow(v);
}

// Outcodes of a projected point (camera depth z, screen x, y). Behind the eye (z <= 0) gives
// OutcodeBehind alone; a coordinate past the guard band gets only the guard-band bit.
inline uint32_t qarComputeOutcodes(float x, float y, float z, float w, float h)
{
    if (!(z > 0))
        return OutcodeBehind;
    uint32_t c = 0;
    if (y < 0)
        c |= y < -20 * h ? QAR_OUT_ABOVE_FAR : OutcodeTop;
    else if (y > h)
        c |= y > 20 * h ? QAR_OUT_BELOW_FAR : OutcodeBottom;
    if (x < 0)
        c |= x < -20 * w ? QAR_OUT_LEFT_FAR : OutcodeLeft;
    else if (x > w)
        c |= x > 20 * w ? QAR_OUT_RIGHT_FAR : OutcodeRight;
    // A non-finite coordinate (z within rounding of 0) is treated as beyond every guard band.
    if (!((x - x) + (y - y) == 0))
        c |= QAR_OUT_LEFT_FAR;
    return c;
}

// What vertex outcodes depend on: the viewport size and, in a mirror's view, the mirror plane
// (object space; null otherwise).
struct qarOutcodeView {
    float w, h;
    const qarPlane* mirror;
};

// Projects an object-space position with a screen matrix into the vertex's screen fields
// (screen x = X/z, y = Y/z, viewZ, depth = (1/z - inverseFar) x depthScale).
void qarProjectVertex(qarMatrix& screenMatrix, const qarVector& position, qarVertex& v, const qarRasterTarget& target);

// Clips a face against planes[0..3] (left, bottom, right, top; inside: n.p + d <= 0), making
// new vertices in object space and projecting them. texCoords: interpolate texture
// coordinates too. Returns the clipped face (static storage, valid until the next call) or
// null when nothing remains.
qarFace* qarClipFace3D(const qarFace& face, const qarPlane planes[4], qarMatrix& screenMatrix,
                       const qarRasterTarget& target, bool texCoords);

// A matrix's transforms for a run of vertices, with the matrix held in locals: the same
// arithmetic as qarMatrix::TransformPoint and TransformDirection, without a call and the flag
// tests per vertex. The point transform's product cache is filled on construction.
class qarVertexTransform {
public:
    // points: Point will be used (directions alone need no cache).
    explicit qarVertexTransform(qarMatrix& matrix, bool points = true)
    {
        if (points && (matrix.flags & MatrixLinear)) {
            qarVector unused;
            matrix.TransformPoint(qarVector(), unused);  // fills the product cache when stale
        }
        linear_ = (matrix.flags & MatrixLinear) != 0;
        translation_ = (matrix.flags & MatrixTranslation) != 0;
        for (int i = 0; i < 9; ++i)
            m_[i] = matrix.m[i];
        for (int i = 0; i < 3; ++i) {
            t_[i] = matrix.t[i];
            cache_[i] = matrix.cache[i];
        }
        // Rows 0 and 1 side by side, converted to double once (exactly).
        for (int c = 0; c < 3; ++c)
            rows01_[c] = Pair{double(m_[c]), double(m_[3 + c])};
        cache01_ = Pair{cache_[0], cache_[1]};
        for (int i = 0; i < 9; ++i)
            md_[i] = m_[i];
    }

    // out_r = m_r2 z + ((m_r0 + y)(m_r1 + x) - c_r - x y) + t_r
    void Point(const qarVector& p, float out[3]) const
    {
        const float px = p.x, py = p.y, pz = p.z;
        if (!linear_) {
            out[0] = px, out[1] = py, out[2] = pz;
            if (translation_)
                out[0] = px + t_[0], out[1] = py + t_[1], out[2] = pz + t_[2];
            return;
        }
        const double x = px, y = py, z = pz, xy = x * y;
        // Rows 0 and 1 in one pair of lanes, each lane the scalar formula.
        const Pair X = {x, x}, Y = {y, y}, Z = {z, z}, XY = {xy, xy};
        const Pair o01 = rows01_[2] * Z + ((rows01_[0] + Y) * (rows01_[1] + X) - cache01_ - XY);
        out[0] = float(o01[0]);
        out[1] = float(o01[1]);
        out[2] = float(double(m_[8]) * z + ((double(m_[6]) + y) * (double(m_[7]) + x) - cache_[2] - xy));
        if (translation_) {
            out[0] += t_[0];
            out[1] += t_[1];
            out[2] += t_[2];
        }
    }

    // Projection of a vertex: (X, Y, z) = Point(position); screen x = X/z, y = Y/z, viewZ = z,
    // depth = (1/z - inverseFar) x depthScale.
    void Project(qarVertex& v, double inverseFar, double depthScale) const
    {
        float p[3];
        Point(v.position, p);
        const double rz = 1.0 / double(p[2]);
        // One division for both: a quotient of floats taken in double (53 bits > 2 x 24 + 2) and
        // rounded to float is the correctly rounded float quotient 1.0f / z.
        const float inv = float(rz);
        v.screenX = p[0] * inv;
        v.screenY = p[1] * inv;
        v.viewZ = p[2];
        v.depth = float((rz - inverseFar) * depthScale);
    }

    // Project of four vertices (lane i: v[i]); the same vertex may come more than once. With
    // view, codes[i] receives qarComputeOutcodes of v[i]'s projection, with QAR_OUT_MIRROR where
    // the mirror plane has Distance(position) > 0. On the vertex projection's AVX path the four
    // are projected at once in 256-bit double lanes, each lane the arithmetic of Project in the
    // same order (only for a linear transform); else one at a time.
    void ProjectFour(qarVertex* const v[4], double inverseFar, double depthScale, const qarOutcodeView* view = nullptr,
                     uint32_t codes[4] = nullptr) const;
    bool Linear() const { return linear_; }
    // The vertex projection's path projects four vertices at once (the processor dispatch's
    // choice): a mesh then lists its fresh vertices for ProjectFour.
    static bool CanProjectFour();

    // Environment coordinates from the normal turned by this (the model-view) transform:
    // env = 0x800000 + trunc(n' x 8388608) for n'x and n'y (texel 128 +- 128 of a 256-texel map).
    void NormalEnvironment(qarVertex& v) const
    {
        float nx, ny;
        DirectionXY(v.normal, nx, ny);
        v.env0 = int32_t(0x800000 + int64_t(qarTruncSaturate(nx * 8388608.0f)));
        v.env1 = int32_t(0x800000 + int64_t(qarTruncSaturate(ny * 8388608.0f)));
    }
    // NormalEnvironment of four vertices at once (lane i: v[i], the same arithmetic); the same
    // vertex may come more than once.
    void NormalEnvironmentFour(qarVertex* const v[4]) const;

    // The first two components of M v.
    void DirectionXY(const qarVector& v, float& x, float& y) const
    {
        if (!linear_) {
            x = v.x, y = v.y;
            return;
        }
        x = m_[0] * v.x + m_[1] * v.y + m_[2] * v.z;
        y = m_[3] * v.x + m_[4] * v.y + m_[5] * v.z;
    }

private:
#if QAR_X86_PATHS
    // ProjectFour's AVX path (qarPipelineAvx.cpp).
    void ProjectFourAvx(qarVertex* const v[4], double inverseFar, double depthScale, const qarOutcodeView* view,
                        uint32_t codes[4]) const;
#endif
    typedef double Pair __attribute__((vector_size(16)));
    Pair rows01_[3];  // (m_0c, m_1c) for column c
    Pair cache01_;
    double md_[9];  // m_ in double (exactly), for ProjectFour
    float m_[9];
    float t_[3];
    double cache_[3];
    bool linear_, translation_;
};
