#pragma once
// Builds one scene file in memory with the engine's own node classes and scene writer: the
// textures (by their pack names), the materials (shared per type, maps and colour), meshes from
// the modelling library, cameras, dummies, sprites and projector cameras, the camera table and
// the scene's frame range.

#include "model/ModelMesh.h"
#include "pictures/PictureCanvas.h"

#include "core/qarQuaternion.h"
#include "scene/qarScene.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class qarBitmap;
class qarCamera;
class qarDummy;
class qarMaterial;
class qarMesh;
class qarProjectorCamera;
class qarSprite;

struct SceneColour {
    uint8_t r = 255, g = 255, b = 255;
};
SceneColour ToColour(pictures::Rgb c);

class SceneBuilder {
public:
    SceneBuilder(int startFrame, int endFrame, int frameRate = 30);
    ~SceneBuilder();
    SceneBuilder(const SceneBuilder&) = delete;
    SceneBuilder& operator=(const SceneBuilder&) = delete;

    qarScene& Scene() { return *scene_; }

    // A picture of the pack; textures ask for all mip levels, sprites and environment maps none.
    qarBitmap* Picture(const std::string& name, int mipMask = 0);
    // A material of the given type, shared with every earlier request for the same values. Its
    // texture asks for the mip levels of textureMips (all by default; none for a texture seen
    // only magnified, such as a sky, whose faces would otherwise take different levels and
    // show where they meet).
    qarMaterial* Material(uint32_t type, SceneColour colour = {}, const std::string& map1 = "",
                          const std::string& map2 = "", int textureMips = 0xFE);
    // Flat materials in `levels` steps of light, darkest first: shade i is colour times
    // (ambient + (1 - ambient) i / (levels - 1)).
    std::vector<qarMaterial*> FlatShades(pictures::Rgb colour, int levels = 5, float ambient = 0.3f);
    // A mesh whose face material slots index `slots` (slot past the end: the last material).
    qarMesh* Mesh(const std::string& name, const ModelMesh& model, const std::vector<qarMaterial*>& slots,
                  const qarVector& position, qarNode* parent = nullptr, int optionWord = 0,
                  const qarQuaternion& rotation = {});
    // A mesh lit by flat shades: each face's slot becomes the shade its normal receives from
    // the light direction (towards the light).
    qarMesh* LitMesh(const std::string& name, ModelMesh model, pictures::Rgb colour, const qarVector& towardsLight,
                     const qarVector& position, qarNode* parent = nullptr, float ambient = 0.3f);
    qarDummy* Dummy(const std::string& name, const qarVector& position, qarNode* parent = nullptr);
    qarCamera* Camera(const std::string& name, const qarVector& position, qarNode* target, float lens, float roll = 0,
                      qarNode* parent = nullptr);
    qarSprite* Sprite(const std::string& name, const qarVector& position, float size, const std::string& picture,
                      int spin, qarNode* parent = nullptr);
    qarProjectorCamera* Projector(const std::string& name, const qarVector& position, qarNode* target,
                                  float fieldOfView, int bufferSize);

    // The file's bytes through the engine's writer.
    std::vector<uint8_t> Bytes(const std::string& fileName);

private:
    std::unique_ptr<qarScene> scene_;
    std::map<std::string, qarBitmap*> pictures_;
    std::map<std::tuple<uint32_t, int, int, int, std::string, std::string>, qarMaterial*> materials_;
};
