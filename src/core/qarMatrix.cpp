/*
 * Builds, composes, inverts and applies affine transforms, using the flags to skip work on parts
 * that are absent. A part whose flag is clear may hold stale numbers, so its contents mean nothing
 * until the flag is set. qarMultiply settles identities and aliasing, then leaves the arithmetic
 * to MultiplyInto; PostMultiply goes through it too. TransformPoint fills the product cache when
 * it first needs it, so code that changes m has to drop MatrixCached, or later points are
 * transformed with the old products.
 */
#include "core/qarMatrix.h"

#include <cmath>

// f is stored unchecked: it must name the parts that are meant to count, and carry MatrixCached
// only if cache already agrees with the new m.
void qarMatrix::SetRows(const qarVector& r0, const qarVector& r1, const qarVector& r2, const qarVector& tr, int32_t f)
{
    m[0] = r0.x;
    m[1] = r0.y;
    m[2] = r0.z;
    m[3] = r1.x;
    m[4] = r1.y;
    m[5] = r1.z;
    m[6] = r2.x;
    m[7] = r2.y;
    m[8] = r2.z;
    t[0] = tr.x;
    t[1] = tr.y;
    t[2] = tr.z;
    flags = f;
}

void qarMatrix::SetTranslation(const qarVector& v)
{
    t[0] = v.x;
    t[1] = v.y;
    t[2] = v.z;
    // Assigning rather than or-ing makes this a pure translation: an earlier linear part stays in
    // m but no longer counts.
    flags = MatrixTranslation;
}

void qarMatrix::SetRotationZ(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    m[0] = c;
    m[1] = -s;
    m[2] = 0;
    m[3] = s;
    m[4] = c;
    m[5] = 0;
    m[6] = 0;
    m[7] = 0;
    m[8] = 1;
    // Drops any earlier translation, and the stale cache along with it.
    flags = MatrixLinear;
}

void qarMatrix::CopyFrom(const qarMatrix& src)
{
    if (this == &src)
        return;
    // The flags are taken whole, so whatever the skipped parts still hold here is marked absent.
    flags = src.flags;
    if (src.flags & MatrixLinear)
        for (int i = 0; i < 9; ++i)
            m[i] = src.m[i];
    if (src.flags & MatrixTranslation)
        for (int i = 0; i < 3; ++i)
            t[i] = src.t[i];
    if (src.flags & MatrixCached)
        for (int i = 0; i < 3; ++i)
            cache[i] = src.cache[i];
}

void qarMatrix::FillCache()
{
    // Two 24-bit float significands multiply into at most 48 bits, which a double holds exactly,
    // so the cache adds no rounding of its own.
    for (int r = 0; r < 3; ++r)
        cache[r] = double(m[r * 3]) * double(m[r * 3 + 1]);
    flags |= MatrixCached;
}

void qarMatrix::TransformPoint(const qarVector& p, qarVector& out)
{
    if (!(flags & MatrixLinear)) {
        if (flags & MatrixTranslation)
            out = qarVector(p.x + t[0], p.y + t[1], p.z + t[2]);
        else
            out = p;
        return;
    }
    if (!(flags & MatrixCached))
        FillCache();
    // out_r = m_r2 z + ((m_r0 + y)(m_r1 + x) - c_r - x y) + t_r
    const float px = p.x, py = p.y, pz = p.z;
    // The product xy is shared by the three rows. With m_r0 = 2, m_r1 = 3, x = 5, y = 7, a row
    // computes (2 + 7)(3 + 5) - 6 - 35 = 31, which is 2*5 + 3*7.
    const double xy = double(px) * py;
    float o[3];
    for (int r = 0; r < 3; ++r)
        o[r] =
            float(double(m[r * 3 + 2]) * pz + ((double(m[r * 3]) + py) * (double(m[r * 3 + 1]) + px) - cache[r] - xy));
    if (flags & MatrixTranslation) {
        o[0] += t[0];
        o[1] += t[1];
        o[2] += t[2];
    }
    out = qarVector(o[0], o[1], o[2]);
}

void qarMatrix::TransformDirection(const qarVector& v, qarVector& out) const
{
    if (!(flags & MatrixLinear)) {
        out = v;
        return;
    }
    // The vector is complete before it is assigned, so out may be v itself. The translation is
    // left out, as a direction has no position.
    out = qarVector(m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                    m[6] * v.x + m[7] * v.y + m[8] * v.z);
}

// r_ij = a_i0 b_0j + a_i1 b_1j + a_i2 b_2j. The operands are read into locals first so that the
// stores into r need not be ordered against further reads of a and b.
static void Multiply3(float* r, const float* pa, const float* pb)
{
    float a[9], b[9];
    for (int i = 0; i < 9; ++i) {
        a[i] = pa[i];
        b[i] = pb[i];
    }
    float o[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            o[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    for (int i = 0; i < 9; ++i)
        r[i] = o[i];
}

// Writes the product of a and b into out, which aliases neither.
static void MultiplyInto(qarMatrix& out, const qarMatrix& a, const qarMatrix& b)
{
    if ((a.flags & b.flags & (MatrixLinear | MatrixTranslation)) == (MatrixLinear | MatrixTranslation)) {
        // Both rigid or general with translations, the case of every animated chain:
        // t = a.m b.t + a.t, m = a.m b.m.
        const float x = b.t[0], y = b.t[1], z = b.t[2];
        const float t0 = a.m[0] * x + a.m[1] * y + a.m[2] * z + a.t[0];
        const float t1 = a.m[3] * x + a.m[4] * y + a.m[5] * z + a.t[1];
        const float t2 = a.m[6] * x + a.m[7] * y + a.m[8] * z + a.t[2];
        // MatrixGeneral survives if either operand has it, since the product is then no longer
        // known to be orthonormal: flags 3 and 7 give 7. The cache bit goes because out.m is new.
        const int32_t f = (a.flags | b.flags) & ~MatrixCached;
        Multiply3(out.m, a.m, b.m);
        out.t[0] = t0;
        out.t[1] = t1;
        out.t[2] = t2;
        out.flags = f;
        return;
    }
    // The translation of b passes through the linear part of a before that of a is added.
    // TransformDirection returns it unchanged when a has no linear part.
    if (b.flags & MatrixTranslation) {
        qarVector bt(b.t[0], b.t[1], b.t[2]), o;
        a.TransformDirection(bt, o);
        if (a.flags & MatrixTranslation) {
            o.x += a.t[0];
            o.y += a.t[1];
            o.z += a.t[2];
        }
        out.t[0] = o.x;
        out.t[1] = o.y;
        out.t[2] = o.z;
    } else {
        for (int i = 0; i < 3; ++i)
            out.t[i] = (a.flags & MatrixTranslation) ? a.t[i] : 0.0f;
    }
    // An operand without MatrixLinear counts as the identity, so the other one's m is the product.
    // If neither has it, out.m is left alone and the flags below keep it unread.
    if ((a.flags & MatrixLinear) && (b.flags & MatrixLinear))
        Multiply3(out.m, a.m, b.m);
    else if (a.flags & MatrixLinear)
        for (int i = 0; i < 9; ++i)
            out.m[i] = a.m[i];
    else if (b.flags & MatrixLinear)
        for (int i = 0; i < 9; ++i)
            out.m[i] = b.m[i];
    out.flags = (a.flags | b.flags) & ~MatrixCached;
}

void qarMultiply(qarMatrix& r, const qarMatrix& a, const qarMatrix& b)
{
    // A leftover cache bit alone still means identity, hence the mask. Copying also carries over a
    // valid cache of the other operand, which a real multiplication would lose.
    if ((a.flags & ~MatrixCached) == 0) {
        r.CopyFrom(b);
        return;
    }
    if ((b.flags & ~MatrixCached) == 0) {
        r.CopyFrom(a);
        return;
    }
    if (&r != &a && &r != &b) {
        MultiplyInto(r, a, b);
        return;
    }
    // r is one of the operands here, and MultiplyInto writes out.t before it has finished reading
    // a and b on some routes, so the product is built aside.
    qarMatrix result;
    MultiplyInto(result, a, b);
    r = result;
}

void qarMatrix::PostMultiply(const qarMatrix& b)
{
    qarMatrix r;
    qarMultiply(r, *this, b);
    *this = r;
}

// Exchanges the three off-diagonal pairs in place, which inverts m only if it is orthonormal. The
// cache is dropped because the first two elements of the rows change.
void qarMatrix::TransposeLinear()
{
    auto swap = [this](int i, int j) {
        float s = m[i];
        m[i] = m[j];
        m[j] = s;
    };
    swap(1, 3);
    swap(2, 6);
    swap(5, 7);
    flags &= ~MatrixCached;
}

void qarMatrix::Invert()
{
    // The identity is its own inverse.
    if (flags == 0 || (flags & ~MatrixCached) == 0) {
        flags &= ~MatrixCached;
        return;
    }
    if (!(flags & MatrixLinear)) {
        t[0] = -t[0];
        t[1] = -t[1];
        t[2] = -t[2];
        flags &= ~MatrixCached;
        return;
    }
    if (!(flags & MatrixGeneral)) {
        // The order matters: the new translation is -(inverse of M) t, so m must be transposed
        // before TransformDirection uses it. A quarter turn about z with t = (1, 0, 0) gives (0,
        // -1, 0) there, hence t = (0, 1, 0).
        TransposeLinear();
        if (flags & MatrixTranslation) {
            qarVector v(t[0], t[1], t[2]), o;
            TransformDirection(v, o);
            t[0] = -o.x;
            t[1] = -o.y;
            t[2] = -o.z;
            flags = MatrixTranslation | MatrixLinear;
        }
        flags &= ~MatrixCached;
        return;
    }
    // Copies are needed because m is overwritten below while its old elements are still being
    // read.
    const double m00 = m[0], m01 = m[1], m02 = m[2], m10 = m[3], m11 = m[4], m12 = m[5], m20 = m[6], m21 = m[7],
                 m22 = m[8];
    const double det = m00 * (m11 * m22 - m12 * m21) - m10 * (m01 * m22 - m02 * m21) + m20 * (m01 * m12 - m02 * m11);
    // A singular matrix keeps its linear part rather than turning into infinities.
    if (det != 0 && std::isfinite(det)) {
        // The inverse is the matrix of cofactors, transposed, over the determinant. For a diagonal
        // of 2, 4, 5, det is 40 and m[0] becomes 20 / 40 = 0.5.
        const double k = 1.0 / det;
        m[0] = float((m11 * m22 - m12 * m21) * k);
        m[1] = float((m02 * m21 - m01 * m22) * k);
        m[2] = float((m01 * m12 - m02 * m11) * k);
        m[3] = float((m12 * m20 - m10 * m22) * k);
        m[4] = float((m00 * m22 - m02 * m20) * k);
        m[5] = float((m02 * m10 - m00 * m12) * k);
        m[6] = float((m10 * m21 - m11 * m20) * k);
        m[7] = float((m01 * m20 - m00 * m21) * k);
        m[8] = float((m00 * m11 - m01 * m10) * k);
    }
    if (flags & MatrixTranslation) {
        qarVector v(t[0], t[1], t[2]), o;
        TransformDirection(v, o);
        t[0] = -o.x;
        t[1] = -o.y;
        t[2] = -o.z;
        flags = MatrixTranslation | MatrixLinear | MatrixGeneral;
    }
    flags &= ~MatrixCached;
}

void qarMatrix::SetInverseOf(const qarMatrix& src)
{
    const int32_t f = src.flags;
    // Only an orthonormal linear part can take the short transpose route below.
    if (!(f & MatrixLinear) || (f & MatrixGeneral)) {
        CopyFrom(src);
        Invert();
        return;
    }
    // Orthonormal: m = src.m transposed; t = -(m src.t) when a translation is present.
    float a[9];
    for (int i = 0; i < 9; ++i)
        a[i] = src.m[i];
    const float x = src.t[0], y = src.t[1], z = src.t[2];
    m[0] = a[0];
    m[1] = a[3];
    m[2] = a[6];
    m[3] = a[1];
    m[4] = a[4];
    m[5] = a[7];
    m[6] = a[2];
    m[7] = a[5];
    m[8] = a[8];
    if (f & MatrixTranslation) {
        // The rows of the transpose are the columns of a, hence the steps of three in the indices.
        t[0] = -(a[0] * x + a[3] * y + a[6] * z);
        t[1] = -(a[1] * x + a[4] * y + a[7] * z);
        t[2] = -(a[2] * x + a[5] * y + a[8] * z);
        flags = MatrixTranslation | MatrixLinear;
    } else {
        flags = f & ~MatrixCached;
    }
}
