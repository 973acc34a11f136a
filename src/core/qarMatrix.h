#pragma once
// qarMatrix: an affine transform p' = M p + t with flags telling which parts are present.
// Flags 0 is the identity whatever the other fields hold. Every write of m clears MatrixCached;
// the cache (c_r = m_r0 * m_r1) is filled by the first point transform.

#include "core/qarQuaternion.h"
#include "core/qarVector.h"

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
        m[0] = 1 - 2 * (y * y + z * z); m[1] = 2 * (x * y - w * z);     m[2] = 2 * (x * z + w * y);
        m[3] = 2 * (x * y + w * z);     m[4] = 1 - 2 * (x * x + z * z); m[5] = 2 * (y * z - w * x);
        m[6] = 2 * (x * z - w * y);     m[7] = 2 * (y * z + w * x);     m[8] = 1 - 2 * (x * x + y * y);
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

// r = a * b: the composition that applies b first. r may alias neither a nor b.
void qarMultiply(qarMatrix& r, const qarMatrix& a, const qarMatrix& b);
// When a and b are both a rotation with a translation (flags Translation + Linear, not General):
// r = a * b and rInverse = the inverse of r, the same values as qarMultiply followed by
// SetInverseOf, computed in one pass; returns true. Otherwise writes nothing and returns false.
// r and rInverse alias neither a, b nor each other.
bool qarMultiplyRigid(qarMatrix& r, qarMatrix& rInverse, const qarMatrix& a, const qarMatrix& b);
