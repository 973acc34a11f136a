#pragma once
// qarMesh: the node that carries polygon geometry. Faces point into the mesh's own vertex and
// texture-coordinate arrays, which never change size after construction. Besides the node
// behaviour: a bounding-sphere visibility test, morph frames (whole vertex sets keyed by time
// and blended linearly), and time-keyed face events that show and hide faces.

#include "core/qarVector.h"
#include "raster/qarFace.h"
#include "render/qarDrawOwner.h"
#include "scene/qarNode.h"

#include <cstdint>
#include <map>
#include <vector>

class qarMaterial;
class qarProjectorCamera;

// Everything a mesh is built from; indices are checked by whoever fills it (the scene reader
// rejects a file with a bad index before the mesh is built).
struct qarMeshData {
    std::vector<qarVector> positions;
    std::vector<qarTexCoord> texCoords;
    struct Face {
        int firstCorner;  // into corners (and texCorners when mapped)
        int cornerCount;
        bool mapped;            // texCorners[firstCorner..] hold texture-coordinate indices
        qarMaterial* material;  // null: the default material
    };
    std::vector<Face> faces;
    std::vector<int32_t> corners;     // vertex indices of every face, in face order
    std::vector<int32_t> texCorners;  // texture-coordinate indices, same positions as corners (-1 unmapped)
};

// Around `time` the faces of `show` are shown and those of `hide` hidden (face indices).
struct qarFaceEvent {
    std::vector<int32_t> show;
    std::vector<int32_t> hide;
};

enum qarMorphFlag : uint32_t {
    MorphLoop = 1,
    MorphPingPong = 2,
    MorphNormals = 4,  // recompute vertex normals after each morph step
};

// Draws sorted render items in order: an item with a face through its mesh's DrawFace, an item
// without one through its object's Render. Faces are drawn in depth order, far from their
// memory order, so the faces, pointer arrays and corners of items a few places ahead are
// fetched into the cache while earlier ones are drawn.
void qarDrawRenderItems(const qarRenderItem* items, int count);

class qarMesh : public qarNode, public qarDrawOwner {
public:
    // Throws a qarLogic when an index of data is out of range or a face has fewer than 3 or
    // more than QAR_FACE_MAX_CORNERS corners.
    qarMesh(const qarString& name, const qarVector& position, const qarQuaternion& rotation, qarNode* parent,
            qarMeshData data, int optionWord);
    ~qarMesh() override;

    int IsVisible() override;           // bounding sphere against the camera's planes
    void Animate(float time) override;  // base tracks, face events, morph step
    qarVector GetCenter() override { return center; }
    void Save(qarSceneWriter& writer) override;
    int RenderItemCount() override { return faceCount; }
    int CollectRenderItems(qarRenderItem*& cursor) override;
    float GetDepth() override { return -viewSphereCenter.z; }
    int GetRecordId() override { return 0x1120; }
    int GetKind() override { return KindMesh; }
    qarNode* Cast(int kind) override { return kind == KindMesh ? this : nullptr; }

    // Draws one face collected by CollectRenderItems through the current render context.
    void DrawFace(qarFace* face);

    // Inserts or replaces the frame at time (vertexCount positions, else a qarLogic) and grows
    // radius to cover it.
    void AddMorphFrame(int time, std::vector<qarVector> positions);
    void SetMorphRange(uint32_t start, uint32_t end) { morphStart = start, morphEnd = end; }
    void ComputeVertexNormals();
    // Index of a face of this mesh, or -1.
    int FaceIndex(const qarFace* face) const;
    qarProjectorCamera* Projector(int i) const { return static_cast<qarProjectorCamera*>(frameWord[i]); }
    // As the fillers and ID buffers see the mesh: in ID buffers unless optionWord is 0; the ID
    // buffer of Projector(0).
    const void* IdBufferNode() const override { return optionWord != 0 ? this : nullptr; }
    const qarIdBufferContext* ProjectorIds() const override;

    std::vector<qarFace*> faces;
    int faceCount = 0;
    std::vector<qarVertex> vertices;
    int vertexCount = 0;
    std::vector<qarTexCoord> texCoords;
    int texCoordCount = 0;
    qarVector center;                                   // mean of the construction positions
    float radius = 0;                                   // 1.1 x the largest distance from center, grown by morph frames
    qarVector viewSphereCenter;                         // center through modelView this frame
    int needsClip = 0;                                  // the sphere crosses a frustum plane this frame
    qarPlane frustumPlanes[4];                          // object-space side planes of the last IsVisible
    std::map<int, std::vector<qarVector>> morphFrames;  // time -> vertexCount positions
    uint32_t morphFlags = 0;
    uint32_t morphStart = 0, morphEnd = 0;
    int optionWord = 0;  // 0 disables face events and keeps the mesh out of ID buffers
    std::map<int, qarFaceEvent> faceEvents;
    int lastEventTime = -1;

private:
    void ShowFaces(const std::vector<int32_t>& list, bool show);
    void StepFaceEvents(float time);
    void StepMorph(float time);

    std::vector<qarFace> faceStore_;
    std::vector<qarVertex*> cornerStore_;
    std::vector<qarTexCoord*> texCornerStore_;
    std::vector<qarVector> restPositions_;  // positions as built, kept once a morph step moves them
};
