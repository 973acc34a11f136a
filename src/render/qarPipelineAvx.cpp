// The vertex projection's AVX path: four vertices projected at once in 256-bit double lanes,
// with their outcodes in four float lanes. Each lane gives the one-vertex projection's bits.
#include "render/qarPipeline.h"

#include <immintrin.h>

#include <cstddef>

namespace {

// One row of the point transform in four lanes, before the translation:
// out_r = m_r2 z + ((m_r0 + y)(m_r1 + x) - c_r - x y)
[[gnu::always_inline]] inline __m128 ProjectRow(const double* m, double c, __m256d X, __m256d Y, __m256d Z, __m256d XY)
{
    const __m256d a = _mm256_mul_pd(_mm256_set1_pd(m[2]), Z);
    const __m256d b = _mm256_mul_pd(_mm256_add_pd(_mm256_set1_pd(m[0]), Y), _mm256_add_pd(_mm256_set1_pd(m[1]), X));
    const __m256d d = _mm256_sub_pd(_mm256_sub_pd(b, _mm256_set1_pd(c)), XY);
    return _mm256_cvtpd_ps(_mm256_add_pd(a, d));
}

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
    const __m128i yLow = Select(mask(_mm_cmplt_ps(y, _mm_set1_ps(-20 * h))), bits(QAR_OUT_ABOVE_FAR), bits(OutcodeTop));
    const __m128i yHigh =
        Select(mask(_mm_cmpgt_ps(y, _mm_set1_ps(20 * h))), bits(QAR_OUT_BELOW_FAR), bits(OutcodeBottom));
    const __m128i cy =
        Select(mask(_mm_cmplt_ps(y, zero)), yLow, _mm_and_si128(mask(_mm_cmpgt_ps(y, _mm_set1_ps(h))), yHigh));
    const __m128i xLow = Select(mask(_mm_cmplt_ps(x, _mm_set1_ps(-20 * w))), bits(QAR_OUT_LEFT_FAR), bits(OutcodeLeft));
    const __m128i xHigh =
        Select(mask(_mm_cmpgt_ps(x, _mm_set1_ps(20 * w))), bits(QAR_OUT_RIGHT_FAR), bits(OutcodeRight));
    const __m128i cx =
        Select(mask(_mm_cmplt_ps(x, zero)), xLow, _mm_and_si128(mask(_mm_cmpgt_ps(x, _mm_set1_ps(w))), xHigh));
    // A non-finite coordinate: beyond every guard band.
    const __m128 f = _mm_add_ps(_mm_sub_ps(x, x), _mm_sub_ps(y, y));
    const __m128i far = _mm_and_si128(mask(_mm_cmpneq_ps(f, zero)), bits(QAR_OUT_LEFT_FAR));
    // Behind the eye (z <= 0, or NaN): OutcodeBehind alone.
    __m128i out = Select(mask(_mm_cmpgt_ps(z, zero)), _mm_or_si128(_mm_or_si128(cy, cx), far), bits(OutcodeBehind));
    if (const qarPlane* m = view.mirror) {
        // nx x + ny y + nz z + d, summed left to right
        const __m128 s =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m->nx), px), _mm_mul_ps(_mm_set1_ps(m->ny), py)),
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
void qarVertexTransform::ProjectFourAvx(qarVertex* const v[4], double inverseFar, double depthScale,
                                        const qarOutcodeView* view, uint32_t codes[4]) const
{
    static_assert(offsetof(qarVertex, screenY) == offsetof(qarVertex, screenX) + 4 &&
                      offsetof(qarVertex, viewZ) == offsetof(qarVertex, screenX) + 8 &&
                      offsetof(qarVertex, depth) == offsetof(qarVertex, screenX) + 12 &&
                      offsetof(qarVertex, screenX) == offsetof(qarVertex, position) + 12,
                  "ProjectFourAvx reads position with screenX and writes screenX..depth as four floats");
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
