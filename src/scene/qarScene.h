#pragma once
// qarScene: one loaded 3D scene and the root of both hierarchies (top-level nodes are its
// members and its transform children). It owns its nodes and materials, knows which camera is
// active from which frame, plays itself in real time and draws one view of itself. Every demo
// part derives from it and overrides the frame operations.

#include "scene/qarGroup.h"

#include <map>
#include <vector>

class qarBitmap;
class qarCamera;
class qarDevice;
class qarMaterial;
class qarProjectorCamera;
class qarRenderContext;
class qarSceneReader;

class qarScene : public qarGroup {
public:
    qarScene();            // empty, named "no name"
    ~qarScene() override;  // destroys every node and material; bitmaps stay with the image cache

    // Frame operations (slots after the node ones), in order.
    virtual void Play(qarDevice* device, int blend);
    virtual void AnimateAll(float time);
    virtual void ClearTarget(qarRenderContext* context);
    virtual void RenderView(qarCamera* camera, qarRenderContext* context, float time);
    virtual void EndFrame(float time) {}

    void Save(qarSceneWriter& writer) override;  // sections after the version word
    int GetRecordId() override { return 0x1200; }
    int GetKind() override { return KindScene; }
    qarNode* Cast(int kind) override
    {
        return (kind == KindScene || kind == KindGroup || kind == KindContainer) ? this : nullptr;
    }

    // Fills this (empty) scene from the reader's file; preload non-zero prepares the textures'
    // RGB565 pixels now instead of on first use.
    void Load(qarSceneReader& reader, int preload);
    // Opens fileName through the pack and loads it.
    void Load(const char* fileName, int preload = 1);

    // Appends node; a node without container becomes a member; kind 7 is also a projector camera.
    void AddNode(qarNode* node);
    // First node in list order whose name is exactly name, or null.
    qarNode* FindNode(const char* name) const;
    int GetNodeCount() const { return static_cast<int>(nodes.size()); }
    // The node at index, or null when index is out of range.
    qarNode* GetNode(int index) const;
    // frame -> camera, replacing an existing entry for that frame.
    void SetCameraAt(int frame, qarCamera* camera);
    // The camera active at time: the entry with the greatest frame <= trunc(time) (the first
    // entry before it), else the first kind-2 node, else null.
    qarCamera* CameraAt(float time) const;

    std::vector<qarBitmap*> bitmaps;      // file order; not owned
    std::vector<qarMaterial*> materials;  // owned
    std::vector<qarNode*> nodes;          // file order; owned
    std::vector<qarProjectorCamera*> projectorCameras;
    std::vector<qarMaterial*> mirrors;  // materials of type MaterialMirror
    int startFrame = 0;
    int endFrame = 100;
    int frameRate = 30;
    std::map<int, qarCamera*> cameraTable;
    int stop = 0;  // non-zero ends Play after the current frame

private:
    friend class qarSceneReader;
};
