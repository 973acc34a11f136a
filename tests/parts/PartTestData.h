#pragma once
// Data for runs of the demo parts: the content kit's pictures (made once per test program) and
// small scenes made here (a camera on a dummy, named quads and dummies).

#include "ContentKit.h"
#include "core/qarSystem.h"
#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarScene.h"
#include "scene/qarSceneWriter.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace parttest {

using Bytes = std::vector<uint8_t>;

// The content kit's pictures (its pack entries but the scenes), made once per test program.
inline const std::map<std::string, Bytes>& KitPictures()
{
    static const std::map<std::string, Bytes> files = [] {
        std::map<std::string, Bytes> out;
        const ContentKit kit = MakeContentKit();
        for (const ContentFile& f : kit.Files())
            if (f.place == ContentPlace::Pack && f.name.find(".qar") == std::string::npos)
                out[f.name] = f.make();
        return out;
    }();
    return files;
}

// One of the content kit's own files (its scenes are full length), made on each call.
inline Bytes KitFile(const std::string& name)
{
    const ContentKit kit = MakeContentKit();
    for (const ContentFile& f : kit.Files())
        if (f.name == name)
            return f.make();
    return {};
}

// A scene of `frames` frames (start 0) at 30 frames a second: a camera looking at a dummy,
// one quad mesh per name in meshes, one dummy per name in dummies.
inline Bytes SceneFile(int endFrame, const std::vector<std::string>& meshes,
                       const std::vector<std::string>& dummies = {}, bool camera = true, int startFrame = 0)
{
    qarSystem* had = qarCurrentSystem;
    std::unique_ptr<qarSystem> own;
    if (!had)
        own = std::make_unique<qarSystem>(1 << 16);
    Bytes bytes;
    {
        qarScene scene;
        scene.startFrame = startFrame;
        scene.endFrame = endFrame;
        scene.frameRate = 30;
        auto* look = new qarDummy("look", {0, 0, 0}, {}, &scene);
        scene.AddNode(look);
        if (camera)
            scene.AddNode(new qarCamera("Camera01", {0, 0, 50}, look, &scene, 1.0f, 0, 0));
        auto* m = new qarMaterial(0, nullptr, nullptr, nullptr, 0, 0, 0, 255, 0, 0);
        scene.materials.push_back(m);
        float x = -60;
        for (const std::string& name : meshes) {
            qarMeshData d;
            d.positions = {{x - 5, -5, 0}, {x + 5, -5, 0}, {x + 5, 5, 0}, {x - 5, 5, 0}};
            d.corners = {0, 1, 2, 3};
            d.texCorners = {-1, -1, -1, -1};
            d.faces = {{0, 4, false, m}};
            scene.AddNode(new qarMesh(name.c_str(), {}, {}, &scene, std::move(d), 0));
            x += 20;
        }
        for (const std::string& name : dummies)
            scene.AddNode(new qarDummy(name.c_str(), {0, 0, 0}, {}, &scene));
        const std::string path =
            (std::filesystem::temp_directory_path() / ("brixo_parts_scene_" + std::to_string(getpid()) + ".qar"))
                .string();
        qarSaveScene(scene, path.c_str());
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        std::filesystem::remove(path);
    }
    return bytes;
}

// Every scene the parts load, each long enough for its part and short to play: the sequence
// runs on the music's commands.
inline std::map<std::string, Bytes> DemoPartScenes()
{
    return {{"generic.qar", SceneFile(30, {"Text01", "Text02"})},
            {"skysurf.qar", SceneFile(760, {"Surfer"}, {"Dummy01"})},
            {"pont.qar", SceneFile(30, {"Cylinder01", "Loft01", "bungy"})},
            {"xplode.qar", SceneFile(30, {"Debris"})},
            {"greats.qar", SceneFile(3000, {"Logo"})},
            {"baby.qar", SceneFile(3000, {"Baby"})}};
}

}  // namespace parttest
