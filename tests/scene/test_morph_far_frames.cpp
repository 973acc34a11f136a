// Morph frames whatever times a scene file gives them: frames further apart than an int can count
// still interpolate between their positions.

#include "core/qarQuaternion.h"
#include "scene/qarMesh.h"

#include <gtest/gtest.h>

TEST(MeshMorph, FramesFurtherApartThanAnIntInterpolateBetweenThem)
{
    qarMeshData d;
    d.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    d.corners = {0, 1, 2};
    d.texCorners = {-1, -1, -1};
    d.faces = {{0, 3, false, nullptr}};
    qarMesh mesh("Far", {0, 0, 0}, qarQuaternion(1, 0, 0, 0), nullptr, std::move(d), 0);
    const int first = -2122250898, last = 134217728;  // 2256468626 frames apart
    mesh.AddMorphFrame(first, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    mesh.AddMorphFrame(last, {{100, 0, 0}, {100, 0, 0}, {100, 0, 0}});
    mesh.morphFlags = 0;  // the scene time is the morph time
    mesh.Animate(0.0f);
    // Frame 0 lies 2122250898 / 2256468626 of the way from the first frame to the last.
    const float expected = 100.0f * float(-double(first) / (double(last) - double(first)));
    for (const qarVertex& v : mesh.vertices)
        EXPECT_NEAR(v.position.x, expected, 0.01f);
}
