/*
 * Derives a face's plane from three corners, such that normal . p + distance is 0 for points on
 * it.
 */
#include "raster/qarFace.h"

#include <cmath>

void qarFace::ComputePlane()
{
    const qarVector& v0 = vertices[0]->position;
    const qarVector& v1 = vertices[1]->position;
    const qarVector& v2 = vertices[2]->position;
    qarVector n = (v2 - v1).Cross(v0 - v1);
    // Tested before Normalize, as a near-zero vector has no usable direction.
    if (std::fabs(n.x) < 0.00001f && std::fabs(n.y) < 0.00001f && std::fabs(n.z) < 0.00001f) {
        normal = {};
        distance = 0;
        return;
    }
    n.Normalize();
    normal = n;
    distance = -n.Dot(v0);
}
