// The 3D pipeline's vertex classification and the object-space clipping of faces against the
// view's side planes (Sutherland-Hodgman, one plane at a time, each stage into its own buffers).
#include "render/qarPipeline.h"

#include "core/qarMatrix.h"
#include "core/qarProcessor.h"
#include "core/qarVector4.h"
#include "raster/qarFace.h"
#include "render/qarRasterTarget.h"

#include <climits>
#include <cmath>
#include <cstddef>

// Projects vertices to the screen singly or in fours, turns normals into environment coordinates,
// and cuts a face by the view's four side planes in object space. The clipper hands the face from
// plane to plane; a plane that cuts writes a new face into its own static stage, and the next
// plane reads it from there. New corners are projected through qarProjectVertex, then snapped to
// the screen edge and stamped with the frame counter below. Stages and result are shared static
// storage, so calls to the clipper must not overlap, and a returned face must be used before the
// next call.
uint32_t qarFrameCounter = 0;

void qarProjectVertex(qarMatrix& m, const qarVector& position, qarVertex& v, const qarRasterTarget& r)
{
    qarVector p;
    m.TransformPoint(position, p);
    // No test of z here: z = 0 gives an infinite quotient, which the outcodes then have to catch.
    const double rz = 1.0 / double(p.z);
    // One division for both: a quotient of floats taken in double (53 bits > 2 x 24 + 2) and
    // rounded to float is the correctly rounded float quotient 1.0f / z.
    const float inv = float(rz);
    v.screenX = p.x * inv;
    v.screenY = p.y * inv;
    v.viewZ = p.z;
    v.depth = float((rz - r.inverseFar) * r.depthScale);
}

namespace {

// Constant-initialized, so it already holds false before any dynamic initializer runs, the
// registration below included.
constinit bool gProjectFour = false;

void SelectProjection(qarPath path) { gProjectFour = QAR_X86_PATHS && path == qarPath::Avx; }

[[maybe_unused]] const bool kRegistered = qarRegisterKernel(qarKernel::VertexProjection, SelectProjection);

}  // namespace

bool qarVertexTransform::CanProjectFour() { return gProjectFour; }

void qarVertexTransform::ProjectFour(qarVertex* const v[4], double inverseFar, double depthScale,
                                     const qarOutcodeView* view, uint32_t codes[4]) const
{
#if QAR_X86_PATHS
    // The AVX rows know only the product formula with its cache. A transform without a linear part
    // takes the loop, where Point handles it.
    if (gProjectFour && linear_) {
        ProjectFourAvx(v, inverseFar, depthScale, view, codes);
        return;
    }
#endif
    for (int i = 0; i < 4; ++i) {
        qarVertex& x = *v[i];
        Project(x, inverseFar, depthScale);
        if (view) {
            // Assigned, not or-ed, so codes needs no clearing beforehand; without a view it is
            // never touched and may be null.
            codes[i] = qarComputeOutcodes(x.screenX, x.screenY, x.viewZ, view->w, view->h);
            if (view->mirror && view->mirror->Distance(x.position) > 0)
                codes[i] |= QAR_OUT_MIRROR;
        }
    }
}

void qarVertexTransform::NormalEnvironmentFour(qarVertex* const v[4]) const
{
    static_assert(offsetof(qarVertex, env0) == offsetof(qarVertex, normal) + 12 &&
                      offsetof(qarVertex, env1) == offsetof(qarVertex, env0) + 4,
                  "NormalEnvironmentFour reads normal with env0 as four floats");
    using Int4 = int32_t __attribute__((vector_size(16)));
    using Bits4 = uint32_t __attribute__((vector_size(16)));
    // lane i: vertex i's normal (rows read as four floats, then turned into columns)
    qarVector4 r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = qarLoad4(&v[i]->normal.x);
    // For normals 0 and 1 this gives (x0, x1, y0, y1), and the next shuffles join such halves into
    // full x, y and z columns. Element 3 of each row, the bits of env0, is never picked.
    const qarVector4 xy01 = QAR_SHUFFLE(r[0], r[1], 0, 4, 1, 5), xy23 = QAR_SHUFFLE(r[2], r[3], 0, 4, 1, 5);
    const qarVector4 z01 = QAR_SHUFFLE(r[0], r[1], 2, 6, 2, 6), z23 = QAR_SHUFFLE(r[2], r[3], 2, 6, 2, 6);
    const qarVector4 x = QAR_SHUFFLE(xy01, xy23, 0, 1, 4, 5), y = QAR_SHUFFLE(xy01, xy23, 2, 3, 6, 7);
    const qarVector4 z = QAR_SHUFFLE(z01, z23, 0, 1, 4, 5);
    qarVector4 nx = x, ny = y;
    if (linear_) {
        // n'_r = m_r0 x + m_r1 y + m_r2 z, summed left to right
        nx = (m_[0] * x + m_[1] * y) + m_[2] * z;
        ny = (m_[3] * x + m_[4] * y) + m_[5] * z;
    }
    // A turned component of 0.5 becomes 4194304 here, and adding 0x800000 below gives 12582912.
    const qarVector4 sx = nx * 8388608.0f, sy = ny * 8388608.0f;
    // qarTruncSaturate's long way for all four when a lane is outside the truncation's range (or NaN)
    const Int4 inRange = (sx >= -2147483648.0f) & (sx < 2147483520.0f) & (sy >= -2147483648.0f) & (sy < 2147483520.0f);
    // Each lane is all ones or zero, so the combined value is nonzero only when all four vertices
    // are in range.
    if (!(inRange[0] & inRange[1] & inRange[2] & inRange[3])) [[unlikely]] {
        for (int i = 0; i < 4; ++i)
            NormalEnvironment(*v[i]);
        return;
    }
    // 0x800000 + t wraps like the 64-bit sum truncated to 32 bits.
    const Bits4 e0 = Bits4(__builtin_convertvector(sx, Int4)) + 0x800000u;
    const Bits4 e1 = Bits4(__builtin_convertvector(sy, Int4)) + 0x800000u;
    for (int i = 0; i < 4; ++i)
        v[i]->env0 = int32_t(e0[i]), v[i]->env1 = int32_t(e1[i]);
}

namespace {

constexpr int kStageCorners = 32;

// A face refers to its corners through arrays of pointers, so each stage keeps both the corners
// and the pointers to them.
struct Stage {
    qarVertex vertex[kStageCorners];
    qarTexCoord tex[kStageCorners];
    qarVertex* vp[kStageCorners];
    qarTexCoord* tp[kStageCorners];
    qarFace face;
};

// One stage per plane: a pass reads its corners from an earlier stage while writing its own. A
// face returned by an earlier call may point in here, so it must not be passed in again as input.
Stage gStages[4];

float Side(const qarPlane& p, const qarVector& v) { return p.nx * v.x + p.ny * v.y + p.nz * v.z + p.d; }

}  // namespace

// A face that no plane cuts comes back as a copy of the face record whose vertex pointers are
// still the caller's.
qarFace* qarClipFace3D(const qarFace& input, const qarPlane planes[4], qarMatrix& m, const qarRasterTarget& r,
                       bool texCoords)
{
    const float w = float(r.viewWidth), h = float(r.viewHeight);
    const qarFace* in = &input;
    for (int s = 0; s < 4; ++s) {
        const qarPlane& pl = planes[s];
        const int n = in->vertexCount;
        bool anyOut = false;
        for (int i = 0; i < n; ++i)
            anyOut |= Side(pl, in->vertices[i]->position) > 0;
        if (!anyOut)
            continue;  // unchanged: the input goes on
        Stage& st = gStages[s];
        // A single null entry drops the texture coordinates for this stage, and so for every later
        // one that cuts.
        bool mapped = texCoords && in->texCoords;
        for (int i = 0; mapped && i < n; ++i)
            mapped = in->texCoords[i] != nullptr;
        int k = 0;
        // Each edge emits its start if inside, then the crossing point if its ends differ. A
        // triangle with one corner outside thus yields four corners: two kept and two new.
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            const qarVertex* a = in->vertices[i];
            const qarVertex* b = in->vertices[j];
            const float sa = Side(pl, a->position), sb = Side(pl, b->position);
            if (sa <= 0) {
                if (k >= kStageCorners)
                    return nullptr;
                st.vertex[k] = *a;
                if (mapped)
                    st.tex[k] = *in->texCoords[i];
                ++k;
            }
            if ((sa <= 0) == (sb <= 0))
                continue;
            if (k >= kStageCorners)
                return nullptr;
            // New vertex on the plane: from the inside end A towards the outside end B.
            const bool aInside = sa <= 0;
            // Two faces walking a shared edge in opposite directions interpolate from the same
            // end, so they get the same point and no crack opens.
            const qarVertex* A = aInside ? a : b;
            const qarVertex* B = aInside ? b : a;
            const qarVector d = B->position - A->position;
            const float nd = pl.nx * d.x + pl.ny * d.y + pl.nz * d.z;
            // With A at -1 and B at 3, nd is 4 and t is 0.25.
            const float t = -Side(pl, A->position) / nd;
            qarVertex& v = st.vertex[k];
            // Fields not set below keep A's values.
            v = *A;
            v.position = A->position + d * t;
            v.normal = A->normal + (B->normal - A->normal) * t;
            qarProjectVertex(m, v.position, v, r);
            // The corner now counts as on screen; the snapping tests of later planes rely on these
            // cleared bits.
            v.flags &= ~QAR_OUT_ALL;
            v.frameStamp = qarFrameCounter;
            // Projection rounds, so the coordinate belonging to this plane is set exactly. An edge
            // already running along a screen side keeps that side too: cut by the bottom plane, an
            // edge on x = 0 ends at exactly (0, h).
            switch (s) {
            case 0: v.screenX = 0; break;
            case 1:
                v.screenY = h;
                if (A->screenX == 0 && B->screenX == 0 && !(A->flags & QAR_OUT_ALL) && !(B->flags & QAR_OUT_ALL))
                    v.screenX = 0;
                break;
            case 2:
                v.screenX = w;
                if (A->screenY == h && B->screenY == h && !(A->flags & QAR_OUT_ALL) && !(B->flags & QAR_OUT_ALL))
                    v.screenY = h;
                break;
            default:
                v.screenY = 0;
                if (!(A->flags & QAR_OUT_ALL) && !(B->flags & QAR_OUT_ALL)) {
                    if (A->screenX == 0 && B->screenX == 0)
                        v.screenX = 0;
                    else if (A->screenX == w && B->screenX == w)
                        v.screenX = w;
                }
                break;
            }
            if (mapped) {
                const qarTexCoord& ta = *in->texCoords[aInside ? i : j];
                const qarTexCoord& tb = *in->texCoords[aInside ? j : i];
                // t in 16.16 fixed point: t = 0.25 is 16384, and u from 1000 to 3000 gives 1500.
                // The 64-bit product cannot overflow.
                const int64_t t16 = int64_t(t * 65536.0f);
                st.tex[k].u = int32_t(ta.u + t16 * (int64_t(tb.u) - ta.u) / 65536);
                st.tex[k].v = int32_t(ta.v + t16 * (int64_t(tb.v) - ta.v) / 65536);
                st.tex[k].w = ta.w;
            }
            ++k;
        }
        // Fewer than three corners enclose no area; a face wholly outside arrives here with none.
        if (k < 3)
            return nullptr;
        for (int i = 0; i < k; ++i) {
            st.vp[i] = &st.vertex[i];
            st.tp[i] = &st.tex[i];
        }
        st.face = *in;
        st.face.vertexCount = k;
        st.face.vertices = st.vp;
        st.face.texCoords = mapped ? st.tp : nullptr;
        in = &st.face;
    }
    static qarFace result;
    // Copied once more so that clearing the outcode bits leaves the caller's face alone when no
    // plane cut it.
    result = *in;
    result.flags &= ~QAR_OUT_ALL;
    result.original = qarOriginalFace(&input);
    return &result;
}
