/*
 * Fills one in-memory scene through factory calls and then serialises it. Pictures and materials
 * are cached, so a repeated request returns the existing object, and meshes and sprites reach
 * their textures through those caches. Each node factory registers its node with the scene and,
 * when it has no parent, attaches it at the top level. Parents and camera targets are passed as
 * node pointers, so they have to be built before the nodes that refer to them. Bytes comes last,
 * since it writes the scene as it stands at that moment.
 */
#include "scenes/SceneBuilder.h"

#include "assets/qarFileBitmap.h"
#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarProjectorCamera.h"
#include "scene/qarSceneWriter.h"
#include "scene/qarSprite.h"

#include <algorithm>
#include <cmath>

using namespace pictures;

SceneColour ToColour(Rgb c)
{
    // Rounds first and clamps before narrowing, so an overbright channel saturates instead of
    // wrapping: 299.6 becomes 300, then 255.
    auto b = [](float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    return {b(c.r), b(c.g), b(c.b)};
}

SceneBuilder::SceneBuilder(int startFrame, int endFrame, int frameRate) : scene_(std::make_unique<qarScene>())
{
    scene_->startFrame = startFrame;
    scene_->endFrame = endFrame;
    scene_->frameRate = frameRate;
}

SceneBuilder::~SceneBuilder()
{
    scene_.reset();  // nodes and materials first: they point at the pictures
    // The map holds each bitmap once, however many materials or sprites use it, so each is deleted
    // exactly once.
    for (auto& [name, b] : pictures_)
        delete b;
}

qarBitmap* SceneBuilder::Picture(const std::string& name, int mipMask)
{
    auto it = pictures_.find(name);
    if (it != pictures_.end()) {
        // Masks accumulate: a picture first requested by a sprite with 0 and later by a texture
        // with 0xFE ends up with 0xFE, and no request removes levels.
        it->second->mipMask |= mipMask;
        return it->second;
    }
    // Only the record (name and mip levels) is written; the pixels come from the pack when the
    // engine reads the scene.
    qarBitmap* b = new qarFileBitmap(name.c_str(), 8, 8, nullptr, 0);
    b->mipMask = mipMask;
    pictures_[name] = b;
    scene_->bitmaps.push_back(b);
    return b;
}

qarMaterial* SceneBuilder::Material(uint32_t type, SceneColour c, const std::string& map1, const std::string& map2,
                                    int textureMips)
{
    const auto key = std::make_tuple(type, int(c.r), int(c.g), int(c.b), map1, map2);
    auto it = materials_.find(key);
    if (it != materials_.end())
        return it->second;
    qarBitmap* m1 = map1.empty() ? nullptr : Picture(map1, textureMips);
    // The second map adds no mip levels of its own.
    qarBitmap* m2 = map2.empty() ? nullptr : Picture(map2, 0);
    auto* m = new qarMaterial(type, m1, m2, nullptr, 0, 0, 0, c.r, c.g, c.b);
    scene_->materials.push_back(m);
    if (m->IsMirror())
        scene_->mirrors.push_back(m);
    materials_[key] = m;
    return m;
}

std::vector<qarMaterial*> SceneBuilder::FlatShades(Rgb colour, int levels, float ambient)
{
    std::vector<qarMaterial*> out;
    for (int i = 0; i < levels; ++i) {
        // With 5 levels and ambient 0.3 the factors are 0.3, 0.475, 0.65, 0.825 and 1. The max
        // keeps a single level from dividing by zero; it then gets the ambient factor alone.
        const float k = ambient + (1.f - ambient) * float(i) / float(std::max(levels - 1, 1));
        out.push_back(Material(0, ToColour(colour * k)));
    }
    return out;
}

qarMesh* SceneBuilder::Mesh(const std::string& name, const ModelMesh& model, const std::vector<qarMaterial*>& slots,
                            const qarVector& position, qarNode* parent, int optionWord, const qarQuaternion& rotation)
{
    qarMeshData data;
    data.positions = model.vertices;
    // Texture coordinates become 16.16 fixed point in units of 1/256 of the picture: u = 0.5 is
    // 128 units, stored as 8388608.
    for (const ModelUv& t : model.uvs)
        data.texCoords.push_back(
            {int32_t(std::lround(t.u * 256.f * 65536.f)), int32_t(std::lround(t.v * 256.f * 65536.f)), 0});
    for (const ModelFace& f : model.faces) {
        // Slots clamp at both ends: with three materials, slot -1 takes the first and slot 7 the
        // last.
        qarMaterial* m = slots.empty() ? nullptr : slots[std::min(size_t(std::max(f.material, 0)), slots.size() - 1)];
        const bool mapped = !f.uvs.empty() && m && (m->type & 1);
        // The face records where its corners start, so this must precede the pushes below: a
        // triangle following a quad gets start 4, count 3.
        data.faces.push_back({int(data.corners.size()), int(f.corners.size()), mapped, m});
        for (size_t i = 0; i < f.corners.size(); ++i) {
            data.corners.push_back(f.corners[i]);
            // Unmapped faces still push -1 per corner, keeping texCorners parallel to corners.
            data.texCorners.push_back(mapped ? f.uvs[i] : -1);
        }
    }
    auto* mesh = new qarMesh(name.c_str(), position, rotation, parent, std::move(data), optionWord);
    scene_->AddNode(mesh);
    for (qarFace* face : mesh->faces)
        if (face->material->IsMirror()) {
            face->material->AddFace(face);
            face->material->SetOwner(mesh);
        }
    if (!parent)
        scene_->AttachChild(mesh);
    return mesh;
}

// Works on its own copy of the model, so the caller's slots and coordinates stay as they were. The
// shades are picked once from the model's own normals, without regard to the parent.
qarMesh* SceneBuilder::LitMesh(const std::string& name, ModelMesh model, Rgb colour, const qarVector& towardsLight,
                               const qarVector& position, qarNode* parent, float ambient)
{
    constexpr int kLevels = 6;
    qarVector l = towardsLight;
    l.Normalize();
    for (size_t f = 0; f < model.faces.size(); ++f) {
        const float d = std::max(0.f, model.FaceNormal(int(f)).Dot(l));
        // Six equal bands: d = 0.5 gives shade 3, which is 0.72 of the colour at ambient 0.3.
        // Faces turned away get shade 0, and the min brings d = 1 back from 6 to 5.
        model.faces[f].material = std::min(kLevels - 1, int(d * kLevels));
        model.faces[f].uvs.clear();
    }
    return Mesh(name, model, FlatShades(colour, kLevels, ambient), position, parent);
}

qarDummy* SceneBuilder::Dummy(const std::string& name, const qarVector& position, qarNode* parent)
{
    auto* d = new qarDummy(name.c_str(), position, qarQuaternion{}, parent);
    scene_->AddNode(d);
    if (!parent)
        scene_->AttachChild(d);
    return d;
}

qarCamera* SceneBuilder::Camera(const std::string& name, const qarVector& position, qarNode* target, float lens,
                                float roll, qarNode* parent)
{
    auto* c = new qarCamera(name.c_str(), position, target, parent, lens, roll, 0);
    scene_->AddNode(c);
    if (!parent)
        scene_->AttachChild(c);
    return c;
}

qarSprite* SceneBuilder::Sprite(const std::string& name, const qarVector& position, float size,
                                const std::string& picture, int spin, qarNode* parent)
{
    auto* s = new qarSprite(name.c_str(), position, parent, size, Picture(picture), spin);
    scene_->AddNode(s);
    if (!parent)
        scene_->AttachChild(s);
    return s;
}

qarProjectorCamera* SceneBuilder::Projector(const std::string& name, const qarVector& position, qarNode* target,
                                            float fieldOfView, int bufferSize)
{
    auto* p = new qarProjectorCamera(name.c_str(), position, target, nullptr, fieldOfView, bufferSize, 0);
    scene_->AddNode(p);
    scene_->AttachChild(p);
    return p;
}

std::vector<uint8_t> SceneBuilder::Bytes(const std::string& fileName)
{
    scene_->name = qarString(fileName.c_str());
    const std::vector<unsigned char> b = qarSceneBytes(*scene_, fileName.c_str());
    return {b.begin(), b.end()};
}
