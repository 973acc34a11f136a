// Face events met at times before the start of the scene: scene files can give a negative start
// frame and negative event times.

#include "core/qarQuaternion.h"
#include "scene/qarMesh.h"

#include <gtest/gtest.h>

TEST(MeshFaceEvents, TimesBeforeTheStartCrossNoEvent)
{
    qarMeshData d;
    d.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    d.corners = {0, 1, 2};
    d.texCorners = {-1, -1, -1};
    d.faces = {{0, 3, false, nullptr}};
    qarMesh mesh("Events", {0, 0, 0}, qarQuaternion(1, 0, 0, 0), nullptr, std::move(d), 1);
    mesh.faceEvents[-3] = {{}, {0}};
    mesh.faceEvents[5] = {{}, {0}};
    for (float t : {-5.5f, -2.0f, -4.0f}) {
        mesh.Animate(t);
        EXPECT_EQ(mesh.faces[0]->flags & FaceHidden, 0u) << t;
    }
    // Crossing the event at 5 still hides the face.
    mesh.Animate(6.0f);
    EXPECT_NE(mesh.faces[0]->flags & FaceHidden, 0u);
}
