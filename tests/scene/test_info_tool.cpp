// qarinfo scene, run as a program on a pack made here.
#include "SceneTestSupport.h"

#include "assets/qarFileBitmap.h"
#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarScene.h"
#include "scene/qarSceneWriter.h"

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <sstream>

using namespace scenetest;

namespace {

// Builds a small scene in memory, turns it into bytes and packs it beside its texture. Then the
// real qarinfo program runs as a separate process on that pack, and its exit status and text are
// compared with what the scene was given. RunInfo ties each run to the pack's directory, so
// pack.dat can be named without a path. A second run asks for a scene the pack lacks and expects a
// failure.
ToolRun RunInfo(const std::string& dir, const std::string& args) { return RunTool(QARINFO_PATH, dir, args); }

}  // namespace

TEST(InfoTool, DescribesAScene)
{
    TempPack pack;
    // The texture goes into the pack first because the scene below loads it by name while it is
    // being built.
    pack.Write({{"tex.gif", TinyGif()}});
    Bytes bytes;
    {
        qarScene s;
        s.name = "Stage";
        s.frameRate = 25;
        s.bitmaps = {qarLoadImage("tex.gif", 1)};
        auto* m = new qarMaterial(0x201, s.bitmaps[0], nullptr, nullptr, 0, 0, 0, 9, 8, 7);
        s.materials = {m};
        auto* d = new qarDummy("Dummy01", {}, {}, nullptr);
        // This key joins the one made at construction, so the dummy's line must read keys 2/1/1
        // while the untouched nodes read 1/1/1.
        d->positionTrack.InsertKey(10, {1, 0, 0});
        auto* c = new qarCamera("Camera01", {0, 0, 10}, d, nullptr, 1, 0, 0);
        qarMeshData md;
        md.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        md.corners = {0, 1, 2};
        md.texCorners = {-1, -1, -1};
        md.faces = {{0, 3, false, m}};
        auto* mesh = new qarMesh("Mesh01", {}, {}, nullptr, std::move(md), 1);
        mesh->AddMorphFrame(5, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        // The casts give the braced list one element type. The order of adding sets the indices 0,
        // 1 and 2 in the expected lines.
        for (qarNode* n : {(qarNode*)d, (qarNode*)c, (qarNode*)mesh})
            s.AddNode(n);
        d->AttachChild(mesh);
        s.AttachChild(d);
        s.AttachChild(c);
        s.SetCameraAt(0, c);
        bytes = qarSceneBytes(s, "a.qar");
    }
    qarEmptyImageCache();
    pack.Write({{"tex.gif", TinyGif()}, {"a.qar", bytes}});

    const ToolRun r = RunInfo(pack.Dir(), "scene a.qar --pack pack.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    // Each line is searched for on its own, so neither their order nor extra output matters.
    for (const char* line : {
             "frames 0 to 100 at 25 frames per second",
             "0 tex.gif 1x1 mip mask 0x1",
             "0 type 0x201 maps 0 - - parameter 0 levels 0 0 colour 9 8 7",
             "0 dummy \"Dummy01\" parent scene container scene keys 2/1/1",
             "1 camera \"Camera01\" parent scene container scene keys 1/1/1 target \"Dummy01\"",
             "2 mesh \"Mesh01\" parent \"Dummy01\" container scene keys 1/1/1 vertices 3 mapping 0 faces 1 morph "
             "frames 1",
             "from frame 0 \"Camera01\"",
         })
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    const ToolRun missing = RunInfo(pack.Dir(), "scene b.qar --pack pack.dat");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Can't open file b.qar"), std::string::npos) << missing.err;
}
