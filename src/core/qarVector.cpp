/*
 * Derives a plane from three points, treating them as collinear when every cross product component
 * is below 0.00001.
 */
#include "core/qarVector.h"

void qarPlane::SetFromPoints(const qarVector& a, const qarVector& b, const qarVector& c)
{
    qarVector n = (c - b).Cross(a - b);
    if (std::fabs(n.x) < 0.00001f && std::fabs(n.y) < 0.00001f && std::fabs(n.z) < 0.00001f) {
        nx = ny = nz = 0;
        return;
    }
    n.Normalize();
    nx = n.x;
    ny = n.y;
    nz = n.z;
    d = -n.Dot(a);
}
