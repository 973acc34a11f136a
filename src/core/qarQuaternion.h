#pragma once
// qarQuaternion: w, x, y, z (scalar first). Rotations are unit quaternions; identity (1,0,0,0).
// Scene files store x, y, z, w.

#include "core/qarVector.h"

struct qarQuaternion {
    float w = 1, x = 0, y = 0, z = 0;

    constexpr qarQuaternion() = default;
    constexpr qarQuaternion(float w, float x, float y, float z) : w(w), x(x), y(y), z(z) {}

    // Hamilton product, left operand first.
    qarQuaternion operator*(const qarQuaternion& b) const;
    void Conjugate()
    {
        x = -x;
        y = -y;
        z = -z;
    }
    void Divide(float s)
    {
        w /= s;
        x /= s;
        y /= s;
        z /= s;
    }
    float Dot(const qarQuaternion& b) const { return w * b.w + x * b.x + y * b.y + z * b.z; }
    bool operator==(const qarQuaternion& b) const { return w == b.w && x == b.x && y == b.y && z == b.z; }

    // Rotation taking unit vector u to unit vector v. Parallel vectors (no axis) give the
    // identity when they point the same way and a half turn about a perpendicular axis when
    // they are opposite, so the result is always a finite unit quaternion.
    static qarQuaternion FromTwoVectors(const qarVector& u, const qarVector& v);
    // Rotation of angle a (radians) about unit axis.
    static qarQuaternion FromAxisAngle(const qarVector& axis, float a);
};

// Spherical interpolation at s in [0, 1]. Weights come from the acute angle while q1 keeps its
// stored sign; the result is normalized. Nearly equal or opposite keys (sin w close to 0) fall
// back to a normalized linear blend, so the result stays finite.
qarQuaternion qarSlerp(const qarQuaternion& q0, const qarQuaternion& q1, float s);
