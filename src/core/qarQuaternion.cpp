/*
 * Composes rotations held as quaternions, builds them from an axis and angle or from two
 * directions, and interpolates between two of them. Angles are recovered with qarAcos, so its
 * results match across processors.
 */
#include "core/qarQuaternion.h"

#include "core/qarMath.h"

#include <algorithm>
#include <cmath>

qarQuaternion qarQuaternion::operator*(const qarQuaternion& b) const
{
    return {w * b.w - x * b.x - y * b.y - z * b.z, w * b.x + x * b.w + y * b.z - z * b.y,
            w * b.y + y * b.w + z * b.x - x * b.z, w * b.z + z * b.w + x * b.y - y * b.x};
}

// The axis must have unit length for the result to be a unit quaternion.
qarQuaternion qarQuaternion::FromAxisAngle(const qarVector& axis, float a)
{
    const float s = std::sin(a / 2);
    return {std::cos(a / 2), axis.x * s, axis.y * s, axis.z * s};
}

qarQuaternion qarQuaternion::FromTwoVectors(const qarVector& u, const qarVector& v)
{
    // Rounding can push the dot product of unit vectors just past 1, where qarAcos gives NaN.
    const float c = std::clamp(u.Dot(v), -1.0f, 1.0f);
    qarVector axis = u.Cross(v);
    const float len = axis.Length();
    if (len < 1e-6f) {
        if (c > 0)
            return {};
        // Opposite: half a turn about any axis perpendicular to u.
        axis = std::fabs(u.x) < 0.9f ? u.Cross(qarVector(1, 0, 0)) : u.Cross(qarVector(0, 1, 0));
        axis.Normalize();
        return {0, axis.x, axis.y, axis.z};
    }
    // The length is the sine of the angle, already known not to be tiny. For u along x and v along
    // y, the axis is z and h is pi/4, giving about (0.707, 0, 0, 0.707).
    axis /= len;
    const float h = qarAcos(c) / 2;
    const float s = std::sin(h);
    return {std::cos(h), axis.x * s, axis.y * s, axis.z * s};
}

qarQuaternion qarSlerp(const qarQuaternion& q0, const qarQuaternion& q1, float s)
{
    float c = q0.Dot(q1);
    if (c < 0)
        c = -c;
    float k0, k1;
    const float omega = qarAcos(std::min(c, 1.0f));
    const float sinOmega = std::sin(omega);
    // Near-equal keys would divide by almost zero; plain linear weights are accurate enough there.
    if (sinOmega < 1e-5f) {
        k0 = 1 - s;
        k1 = s;
    } else {
        k0 = std::sin((1 - s) * omega) / sinOmega;
        k1 = std::sin(s * omega) / sinOmega;
    }
    qarQuaternion r(k0 * q0.w + k1 * q1.w, k0 * q0.x + k1 * q1.x, k0 * q0.y + k1 * q1.y, k0 * q0.z + k1 * q1.z);
    const float len = std::sqrt(r.Dot(r));
    if (len < 1e-20f)
        return q0;  // a blend of exactly opposite keys at the half-way point
    r.Divide(len);
    return r;
}
