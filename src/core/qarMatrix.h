#pragma once
// qarMatrix: an affine transform p' = M p + t with flags telling which parts are present.
// Flags 0 is the identity whatever the other fields hold. Every write of m clears MatrixCached;
// the cache (c_r = m_r0 * m_r1) is filled by the first point transform.

#include "core/qarQuaternion.h"
#include "core/qarVector.h"
#include "core/qarVector4.h"

#include <cstdint>

enum qarMatrixFlags : int32_t {
    MatrixTranslation = 1,  // t holds the translation
    MatrixLinear = 2,       // m holds the linear part
    MatrixGeneral = 4,      // m may be any invertible matrix (else orthonormal)
    MatrixCached = 8,       // cache agrees with m
};

struct qarMatrix {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major
    float t[3] = {0, 0, 0};
    double cache[3] = {0, 0, 0};
    int32_t flags = 0;

    void SetIdentity() { flags = 0; }
    void SetRows(const qarVector& r0, const qarVector& r1, const qarVector& r2, const qarVector& tr, int32_t f);
    void SetTranslation(const qarVector& v);
    void SetRotationZ(float a);
    // Inline, so that a caller building two matrices from one rotation computes it once.
    void SetFromQuaternion(const qarQuaternion& q)
    {
        if (q.w == 1 && q.x == 0 && q.y == 0 && q.z == 0) {
            flags = 0;
            return;
        }
        const float w = q.w, x = q.x, y = q.y, z = q.z;
        m[0] = 1 - 2 * (y * y + z * z);
        m[1] = 2 * (x * y - w * z);
        m[2] = 2 * (x * z + w * y);
        m[3] = 2 * (x * y + w * z);
        m[4] = 1 - 2 * (x * x + z * z);
        m[5] = 2 * (y * z - w * x);
        m[6] = 2 * (x * z - w * y);
        m[7] = 2 * (y * z + w * x);
        m[8] = 1 - 2 * (x * x + y * y);
        flags = MatrixLinear;
    }
    // Copies only the parts the source's flags mark as present, plus the cache when valid.
    void CopyFrom(const qarMatrix& src);

    // out = M p + t (7 multiplications with the product cache).
    void TransformPoint(const qarVector& p, qarVector& out);
    // out = M v.
    void TransformDirection(const qarVector& v, qarVector& out) const;

    // this = this * b (b applied first).
    void PostMultiply(const qarMatrix& b);
    void Invert();
    // this = the inverse of src: the same result as copying src and inverting the copy, written
    // element by element. src must not be this.
    void SetInverseOf(const qarMatrix& src);
    void TransposeLinear();

    qarVector Row(int r) const { return {m[r * 3], m[r * 3 + 1], m[r * 3 + 2]}; }
    qarVector Translation() const { return (flags & MatrixTranslation) ? qarVector(t[0], t[1], t[2]) : qarVector(); }
    // Element of the linear part as the flags mean it (identity when MatrixLinear is clear).
    float At(int r, int c) const { return (flags & MatrixLinear) ? m[r * 3 + c] : (r == c ? 1.0f : 0.0f); }

private:
    void FillCache();
};

// The rows of SetFromQuaternion's matrix for q in lanes w x y z, each in lanes 0-2 (lane 3 is
// left undefined), with the same bits: every element is computed by the same operations, nine
// products and their sums, four lanes at a time (2u is computed as u + u, which is exact).
//   row0 = 1 - 2(yy + zz), 2(xy - wz), 2(xz + wy)
//   row1 = 2(xy + wz), 1 - 2(xx + zz), 2(yz - wx)
//   row2 = 2(xz - wy), 2(yz + wx), 1 - 2(xx + yy)
inline void qarRotationRows(qarVector4 q, qarVector4& row0, qarVector4& row1, qarVector4& row2)
{
    const qarVector4 squares = QAR_SHUFFLE(q, q, 1, 2, 3, 1) * QAR_SHUFFLE(q, q, 1, 2, 3, 1);  // xx yy zz xx
    const qarVector4 u = QAR_SHUFFLE(q, q, 1, 1, 2, 2) * QAR_SHUFFLE(q, q, 2, 3, 3, 3);        // xy xz yz yz
    const qarVector4 v = QAR_SHUFFLE(q, q, 0, 0, 0, 0) * QAR_SHUFFLE(q, q, 3, 2, 1, 1);        // wz wy wx wx
    const qarVector4 sum = QAR_SHUFFLE(squares, squares, 1, 0, 0, 0) + QAR_SHUFFLE(squares, squares, 2, 2, 1, 1);
    const qarVector4 diagonal = qarSplat4(1) - (sum + sum);
    const qarVector4 plus = (u + v) + (u + v);   // 2(xy + wz) 2(xz + wy) 2(yz + wx)
    const qarVector4 minus = (u - v) + (u - v);  // 2(xy - wz) 2(xz - wy) 2(yz - wx)
    const qarVector4 d0m0d1m2 = QAR_SHUFFLE(diagonal, minus, 0, 4, 1, 6);
    const qarVector4 p1p0 = QAR_SHUFFLE(plus, plus, 1, 1, 0, 0);
    row0 = QAR_SHUFFLE(d0m0d1m2, p1p0, 0, 1, 4, 4);
    row1 = QAR_SHUFFLE(p1p0, d0m0d1m2, 2, 6, 7, 7);
    row2 = QAR_SHUFFLE(minus, plus, 1, 6, 1, 6);
    row2 = QAR_SHUFFLE(row2, diagonal, 0, 1, 6, 6);
}

// r = a * b: the composition that applies b first. r may alias neither a nor b.
void qarMultiply(qarMatrix& r, const qarMatrix& a, const qarMatrix& b);
// When a and b are both a rotation with a translation (flags Translation + Linear, not General):
// r = a * b and rInverse = the inverse of r, the same values as qarMultiply followed by
// SetInverseOf, computed in one pass; returns true. Otherwise writes nothing and returns false.
// r and rInverse alias neither a, b nor each other. Inline, so that a caller walking many nodes
// keeps it in its loop.
inline bool qarMultiplyRigid(qarMatrix& r, qarMatrix& rInverse, const qarMatrix& a, const qarMatrix& b)
{
    constexpr int32_t rigid = MatrixTranslation | MatrixLinear;
    if ((a.flags & ~MatrixCached) != rigid || (b.flags & ~MatrixCached) != rigid)
        return false;
    // Rows of an affine matrix as (m_r0, m_r1, m_r2, t_r).
    const qarVector4 b0{b.m[0], b.m[1], b.m[2], b.t[0]};
    const qarVector4 b1{b.m[3], b.m[4], b.m[5], b.t[1]};
    const qarVector4 b2{b.m[6], b.m[7], b.m[8], b.t[2]};
    // row_i = a_i0 b0 + a_i1 b1 + a_i2 b2 + (-0, -0, -0, a.t_i): lanes 0-2 the product's row
    // (adding -0 changes no value), lane 3 its translation a.m b.t + a.t.
    const qarVector4 r0 = qarSplat4(a.m[0]) * b0 + qarSplat4(a.m[1]) * b1 + qarSplat4(a.m[2]) * b2 +
                          qarVector4{-0.0f, -0.0f, -0.0f, a.t[0]};
    const qarVector4 r1 = qarSplat4(a.m[3]) * b0 + qarSplat4(a.m[4]) * b1 + qarSplat4(a.m[5]) * b2 +
                          qarVector4{-0.0f, -0.0f, -0.0f, a.t[1]};
    const qarVector4 r2 = qarSplat4(a.m[6]) * b0 + qarSplat4(a.m[7]) * b1 + qarSplat4(a.m[8]) * b2 +
                          qarVector4{-0.0f, -0.0f, -0.0f, a.t[2]};
    // In order: each store's fourth lane lands where the next one (or t) writes.
    qarStore4(r.m, r0);
    qarStore4(r.m + 3, r1);
    qarStore4(r.m + 6, r2);
    r.t[0] = r0[3];
    r.t[1] = r1[3];
    r.t[2] = r2[3];
    r.flags = rigid;
    // inverse: m transposed, t = -(m^T t), i.e. -(t_x row0 + t_y row1 + t_z row2) in lanes 0-2
    const qarVector4 lo = QAR_SHUFFLE(r0, r1, 0, 4, 1, 5);  // m00 m10 m01 m11
    const qarVector4 hi = QAR_SHUFFLE(r0, r1, 2, 6, 2, 6);  // m02 m12
    const qarVector4 c0 = QAR_SHUFFLE(lo, r2, 0, 1, 4, 4);
    const qarVector4 c1 = QAR_SHUFFLE(lo, r2, 2, 3, 5, 5);
    const qarVector4 c2 = QAR_SHUFFLE(hi, r2, 0, 1, 6, 6);
    const qarVector4 it = -(qarSplat4(r0[3]) * r0 + qarSplat4(r1[3]) * r1 + qarSplat4(r2[3]) * r2);
    qarStore4(rInverse.m, c0);
    qarStore4(rInverse.m + 3, c1);
    qarStore4(rInverse.m + 6, c2);
    qarStore3(rInverse.t, it);
    rInverse.flags = rigid;
    return true;
}
