/*
 * Keeps the scene's lists of nodes and materials, answers which camera is active, and passes
 * animation and loading on. Nodes enter through AddNode; the nodes list owns them, while members,
 * projectorCameras and cameraTable only point at them, so the destructor deletes them through
 * nodes alone. Once the camera table has an entry, CameraAt no longer searches the nodes.
 */
#include "scene/qarScene.h"

#include "core/qarException.h"
#include "render/qarMaterial.h"
#include "scene/qarCamera.h"
#include "scene/qarConstraintSolver.h"
#include "scene/qarProjectorCamera.h"
#include "scene/qarSceneReader.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

qarScene::qarScene() : qarGroup("no name", {}, {}, nullptr) {}

qarScene::~qarScene()
{
    // Members first, so that no node reaches back into the list while it is destroyed.
    for (qarNode* m : members)
        m->container = nullptr;
    members.clear();
    for (qarNode* n : nodes)
        delete n;
    for (qarMaterial* m : materials)
        delete m;
    nodes.clear();
    materials.clear();
    projectorCameras.clear();
    mirrors.clear();
    cameraTable.clear();
}

void qarScene::AddNode(qarNode* node)
{
    try {
        // The owning list comes first: if a later step runs out of memory, the destructor still
        // frees the node.
        nodes.push_back(node);
        if (!node->container)
            AddMember(node);
        if (node->GetKind() == KindProjectorCamera)
            projectorCameras.push_back(static_cast<qarProjectorCamera*>(node->Cast(KindProjectorCamera)));
    } catch (const std::bad_alloc&) {
        throw qarAbort(qarOutOfMemory);
    }
}

qarNode* qarScene::FindNode(const char* name) const
{
    for (qarNode* n : nodes)
        if (std::strcmp(n->name.GetText(), name) == 0)
            return n;
    return nullptr;
}

qarNode* qarScene::GetNode(int index) const { return (index >= 0 && index < GetNodeCount()) ? nodes[index] : nullptr; }

void qarScene::SetCameraAt(int frame, qarCamera* camera) { cameraTable[frame] = camera; }

qarCamera* qarScene::CameraAt(float time) const
{
    if (!cameraTable.empty()) {
        // Truncation toward zero, kept inside the int range.
        const float t = std::isnan(time) ? 0.0f : std::trunc(time);
        // Casting a float outside the int range is undefined; 2147483520 is the largest float
        // below 2^31.
        const int f = t >= 2147483520.0f ? 2147483647 : t <= -2147483648.0f ? (-2147483647 - 1) : static_cast<int>(t);
        // With entries at 0 and 50, time 49.9 becomes 49, upper_bound finds 50 and the entry
        // before it, 0, is used; at time -3 nothing comes before, so the first entry serves.
        auto it = cameraTable.upper_bound(f);
        if (it == cameraTable.begin())
            return it->second;
        return std::prev(it)->second;
    }
    for (qarNode* n : nodes)
        if (n->GetKind() == KindCamera)
            return static_cast<qarCamera*>(n->Cast(KindCamera));
    return nullptr;
}

void qarScene::AnimateAll(float time)
{
    for (qarNode* n : nodes) {
        // A chained node is animated by its constraint root.
        if (n->mode == ModeConstraint && !n->IsConstraintRoot())
            continue;
        n->Animate(time);
    }
}

void qarScene::Load(const char* fileName, int preload)
{
    // The constructor has already consumed the version word, and the destructor closes the file
    // even when loading throws.
    qarSceneReader reader(fileName);
    Load(reader, preload);
}

void qarScene::Load(qarSceneReader& reader, int preload) { reader.Load(this, preload); }
