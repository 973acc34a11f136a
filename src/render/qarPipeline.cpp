// The 3D pipeline's vertex classification and the object-space clipping of faces against the
// view's side planes (Sutherland-Hodgman, one plane at a time, each stage into its own buffers).
#include "render/qarPipeline.h"

#include "core/qarMatrix.h"
#include "core/qarProcessor.h"
#include "render/qarMesh.h"
#include "render/qarRasterTarget.h"

#include <climits>
#include <cmath>
#include <cstddef>

uint32_t qarFrameCounter = 0;

void qarProjectVertex(qarMatrix& m, const qarVector& position, qarVertex& v, const qarRasterTarget& r)
{
    qarVector p;
    m.TransformPoint(position, p);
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

constinit bool gProjectFour = false;

void SelectProjection(qarPath path)
{
    gProjectFour = path == qarPath::Avx;
}

[[maybe_unused]] const bool kRegistered = qarRegisterKernel(qarKernel::VertexProjection, SelectProjection);

}  // namespace

bool qarVertexTransform::CanProjectFour()
{
    return gProjectFour;
}

// One row of the point transform in four lanes, before the translation:
// out_r = m_r2 z + ((m_r0 + y)(m_r1 + x) - c_r - x y)
__attribute__((target("avx"), always_inline)) static inline __m128 ProjectRow(const double* m, double c, __m256d X,
                                                                               __m256d Y, __m256d Z, __m256d XY)
{
    const __m256d a = _mm256_mul_pd(_mm256_set1_pd(m[2]), Z);
    const __m256d b = _mm256_mul_pd(_mm256_add_pd(_mm256_set1_pd(m[0]), Y), _mm256_add_pd(_mm256_set1_pd(m[1]), X));
    const __m256d d = _mm256_sub_pd(_mm256_sub_pd(b, _mm256_set1_pd(c)), XY);
    return _mm256_cvtpd_ps(_mm256_add_pd(a, d));
}

namespace {

// Lanes of m take a, the others b.
[[gnu::always_inline]] inline __m128i Select(__m128i m, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

// qarComputeOutcodes in four lanes (screen x, y, camera depth z), and the mirror plane's side of
// the positions (px, py, pz).
[[gnu::always_inline]] inline __m128i Outcodes(__m128 x, __m128 y, __m128 z, const qarOutcodeView& view, __m128 px,
                                               __m128 py, __m128 pz)
{
    const float w = view.w, h = view.h;
    const __m128 zero = _mm_setzero_ps();
    auto mask = [](__m128 m) { return _mm_castps_si128(m); };
    auto bits = [](uint32_t b) { return _mm_set1_epi32(int32_t(b)); };
    // y < 0: y < -20h ? above-far : top; else y > h: y > 20h ? below-far : bottom (x alike)
    const __m128i yLow = Select(mask(_mm_cmplt_ps(y, _mm_set1_ps(-20 * h))), bits(QAR_OUT_ABOVE_FAR), bits(0x1));
    const __m128i yHigh = Select(mask(_mm_cmpgt_ps(y, _mm_set1_ps(20 * h))), bits(QAR_OUT_BELOW_FAR), bits(0x2));
    const __m128i cy = Select(mask(_mm_cmplt_ps(y, zero)), yLow,
                              _mm_and_si128(mask(_mm_cmpgt_ps(y, _mm_set1_ps(h))), yHigh));
    const __m128i xLow = Select(mask(_mm_cmplt_ps(x, _mm_set1_ps(-20 * w))), bits(QAR_OUT_LEFT_FAR), bits(0x4));
    const __m128i xHigh = Select(mask(_mm_cmpgt_ps(x, _mm_set1_ps(20 * w))), bits(QAR_OUT_RIGHT_FAR), bits(0x8));
    const __m128i cx = Select(mask(_mm_cmplt_ps(x, zero)), xLow,
                              _mm_and_si128(mask(_mm_cmpgt_ps(x, _mm_set1_ps(w))), xHigh));
    // A non-finite coordinate: beyond every guard band.
    const __m128 f = _mm_add_ps(_mm_sub_ps(x, x), _mm_sub_ps(y, y));
    const __m128i far = _mm_and_si128(mask(_mm_cmpneq_ps(f, zero)), bits(QAR_OUT_LEFT_FAR));
    // Behind the eye (z <= 0, or NaN): 0x10 alone.
    __m128i out = Select(mask(_mm_cmpgt_ps(z, zero)), _mm_or_si128(_mm_or_si128(cy, cx), far), bits(0x10));
    if (const qarPlane* m = view.mirror) {
        // nx x + ny y + nz z + d, summed left to right
        const __m128 s = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m->nx), px), _mm_mul_ps(_mm_set1_ps(m->ny), py)),
                       _mm_mul_ps(_mm_set1_ps(m->nz), pz)),
            _mm_set1_ps(m->d));
        out = _mm_or_si128(out, _mm_and_si128(mask(_mm_cmpgt_ps(s, zero)), bits(QAR_OUT_MIRROR)));
    }
    return out;
}

}  // namespace

// Lanes are vertices: the positions come in as rows (x, y, z, -) and are turned into columns,
// the four screen records (screenX, screenY, viewZ, depth, adjacent in a vertex) go out the
// same way. Additions and products as in Point and Project, one rounding each, none fused.
__attribute__((target("avx"))) void qarVertexTransform::ProjectFour(qarVertex* const v[4], double inverseFar,
                                                                     double depthScale, const qarOutcodeView* view,
                                                                     uint32_t codes[4]) const
{
    static_assert(offsetof(qarVertex, screenY) == offsetof(qarVertex, screenX) + 4 &&
                      offsetof(qarVertex, viewZ) == offsetof(qarVertex, screenX) + 8 &&
                      offsetof(qarVertex, depth) == offsetof(qarVertex, screenX) + 12 &&
                      offsetof(qarVertex, screenX) == offsetof(qarVertex, position) + 12,
                  "ProjectFour reads position with screenX and writes screenX..depth as four floats");
    __m128 x = _mm_loadu_ps(&v[0]->position.x), y = _mm_loadu_ps(&v[1]->position.x);
    __m128 z = _mm_loadu_ps(&v[2]->position.x), w = _mm_loadu_ps(&v[3]->position.x);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    const __m256d X = _mm256_cvtps_pd(x), Y = _mm256_cvtps_pd(y), Z = _mm256_cvtps_pd(z);
    const __m256d XY = _mm256_mul_pd(X, Y);
    __m128 ox = ProjectRow(md_, cache_[0], X, Y, Z, XY), oy = ProjectRow(md_ + 3, cache_[1], X, Y, Z, XY);
    __m128 oz = ProjectRow(md_ + 6, cache_[2], X, Y, Z, XY);
    if (translation_) {
        ox = _mm_add_ps(ox, _mm_set1_ps(t_[0]));
        oy = _mm_add_ps(oy, _mm_set1_ps(t_[1]));
        oz = _mm_add_ps(oz, _mm_set1_ps(t_[2]));
    }
    // screen = X, Y times float(1/z); depth = (1/z - inverseFar) x depthScale
    const __m256d rz = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_cvtps_pd(oz));
    const __m128 inv = _mm256_cvtpd_ps(rz);
    __m128 sx = _mm_mul_ps(ox, inv), sy = _mm_mul_ps(oy, inv), vz = oz;
    __m128 depth =
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sub_pd(rz, _mm256_set1_pd(inverseFar)), _mm256_set1_pd(depthScale)));
    if (view)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes), Outcodes(sx, sy, vz, *view, x, y, z));
    _MM_TRANSPOSE4_PS(sx, sy, vz, depth);
    _mm_storeu_ps(&v[0]->screenX, sx);
    _mm_storeu_ps(&v[1]->screenX, sy);
    _mm_storeu_ps(&v[2]->screenX, vz);
    _mm_storeu_ps(&v[3]->screenX, depth);
}

void qarVertexTransform::NormalEnvironmentFour(qarVertex* const v[4]) const
{
    static_assert(offsetof(qarVertex, env0) == offsetof(qarVertex, normal) + 12 &&
                      offsetof(qarVertex, env1) == offsetof(qarVertex, env0) + 4,
                  "NormalEnvironmentFour reads normal with env0 and writes env0, env1 as a pair");
    __m128 x = _mm_loadu_ps(&v[0]->normal.x), y = _mm_loadu_ps(&v[1]->normal.x);
    __m128 z = _mm_loadu_ps(&v[2]->normal.x), w = _mm_loadu_ps(&v[3]->normal.x);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    __m128 nx = x, ny = y;
    if (linear_) {
        // n'_r = m_r0 x + m_r1 y + m_r2 z, summed left to right
        nx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m_[0]), x), _mm_mul_ps(_mm_set1_ps(m_[1]), y)),
                        _mm_mul_ps(_mm_set1_ps(m_[2]), z));
        ny = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m_[3]), x), _mm_mul_ps(_mm_set1_ps(m_[4]), y)),
                        _mm_mul_ps(_mm_set1_ps(m_[5]), z));
    }
    const __m128 scale = _mm_set1_ps(8388608.0f);
    const __m128 sx = _mm_mul_ps(nx, scale), sy = _mm_mul_ps(ny, scale);
    const __m128i tx = _mm_cvttps_epi32(sx), ty = _mm_cvttps_epi32(sy);
    // The processor's answer 0x80000000 (NaN, out of range) and 2147483520 need qarTruncSaturate.
    const __m128i lowest = _mm_set1_epi32(INT32_MIN), edge = _mm_set1_epi32(2147483520);
    const __m128i odd = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(tx, lowest), _mm_cmpeq_epi32(tx, edge)),
                                     _mm_or_si128(_mm_cmpeq_epi32(ty, lowest), _mm_cmpeq_epi32(ty, edge)));
    if (__builtin_expect(_mm_movemask_epi8(odd) != 0, 0)) {
        for (int i = 0; i < 4; ++i)
            NormalEnvironment(*v[i]);
        return;
    }
    // 0x800000 + t wraps like the 64-bit sum truncated to 32 bits.
    const __m128i bias = _mm_set1_epi32(0x800000);
    const __m128i e0 = _mm_add_epi32(tx, bias), e1 = _mm_add_epi32(ty, bias);
    const __m128i lo = _mm_unpacklo_epi32(e0, e1), hi = _mm_unpackhi_epi32(e0, e1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&v[0]->env0), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&v[1]->env0), _mm_unpackhi_epi64(lo, lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&v[2]->env0), hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&v[3]->env0), _mm_unpackhi_epi64(hi, hi));
}

namespace {

constexpr int kStageCorners = 32;

struct Stage {
    qarVertex vertex[kStageCorners];
    qarTexCoord tex[kStageCorners];
    qarVertex* vp[kStageCorners];
    qarTexCoord* tp[kStageCorners];
    qarFace face;
};

Stage gStages[4];

float Side(const qarPlane& p, const qarVector& v)
{
    return p.nx * v.x + p.ny * v.y + p.nz * v.z + p.d;
}

}  // namespace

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
        bool mapped = texCoords && in->texCoords;
        for (int i = 0; mapped && i < n; ++i)
            mapped = in->texCoords[i] != nullptr;
        int k = 0;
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
            const qarVertex* A = aInside ? a : b;
            const qarVertex* B = aInside ? b : a;
            const qarVector d = B->position - A->position;
            const float nd = pl.nx * d.x + pl.ny * d.y + pl.nz * d.z;
            const float t = -Side(pl, A->position) / nd;
            qarVertex& v = st.vertex[k];
            v = *A;
            v.position = A->position + d * t;
            v.normal = A->normal + (B->normal - A->normal) * t;
            qarProjectVertex(m, v.position, v, r);
            v.flags &= ~QAR_OUT_ALL;
            v.frameStamp = qarFrameCounter;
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
                const int64_t t16 = int64_t(t * 65536.0f);
                st.tex[k].u = int32_t(ta.u + t16 * (int64_t(tb.u) - ta.u) / 65536);
                st.tex[k].v = int32_t(ta.v + t16 * (int64_t(tb.v) - ta.v) / 65536);
                st.tex[k].w = ta.w;
            }
            ++k;
        }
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
    result = *in;
    result.flags &= ~QAR_OUT_ALL;
    return &result;
}
