#pragma once
// qarVector and qarPlane: single-precision plain values. Points are column vectors; the
// coordinate system is right-handed.

#include <cmath>

struct qarVector {
    float x = 0, y = 0, z = 0;

    constexpr qarVector() = default;
    constexpr qarVector(float x, float y, float z) : x(x), y(y), z(z) {}

    qarVector operator+(const qarVector& b) const { return {x + b.x, y + b.y, z + b.z}; }
    qarVector operator-(const qarVector& b) const { return {x - b.x, y - b.y, z - b.z}; }
    qarVector operator*(float s) const { return {x * s, y * s, z * s}; }
    qarVector operator/(float s) const { return {x / s, y / s, z / s}; }
    qarVector operator-() const { return {-x, -y, -z}; }
    qarVector& operator+=(const qarVector& b)
    {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    qarVector& operator-=(const qarVector& b)
    {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    qarVector& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    qarVector& operator/=(float s)
    {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
    void Negate()
    {
        x = -x;
        y = -y;
        z = -z;
    }

    float Dot(const qarVector& b) const { return x * b.x + y * b.y + z * b.z; }
    qarVector Cross(const qarVector& b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    // Divides by the length; a zero vector stays zero instead of turning into NaNs.
    void Normalize()
    {
        const float l = Length();
        if (l > 0)
            *this /= l;
    }
    bool operator==(const qarVector& b) const { return x == b.x && y == b.y && z == b.z; }
};

inline float qarDot(const qarVector& a, const qarVector& b) { return a.Dot(b); }
inline qarVector qarCross(const qarVector& a, const qarVector& b) { return a.Cross(b); }

// A point p is on the plane when n.p + d = 0, on its positive side when n.p + d > 0.
struct qarPlane {
    float nx = 0, ny = 0, nz = 0, d = 0;

    qarVector Normal() const { return {nx, ny, nz}; }
    float Distance(const qarVector& p) const { return nx * p.x + ny * p.y + nz * p.z + d; }
    // Plane through a, b, c: n = (c - b) x (a - b), normalized; counter-clockwise points seen
    // from the positive side. Collinear points give a zero normal and leave d unchanged.
    void SetFromPoints(const qarVector& a, const qarVector& b, const qarVector& c);
    // The point of the plane nearest the origin, -d n.
    qarVector NearestToOrigin() const { return {-d * nx, -d * ny, -d * nz}; }
};
