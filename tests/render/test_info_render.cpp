// qarinfo render, run as a program on a pack made here: a scene with a camera and a red square
// gives a PNG picture, and with --coverage the count of pixels the square left undrawn; a scene
// without a camera gives the scene's message.
#include "scene/SceneTestSupport.h"

#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarScene.h"
#include "scene/qarSceneWriter.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace scenetest;

namespace {

struct ToolRun {
    int status;
    std::string out, err;
};

ToolRun RenderTool(const std::string& dir, const std::string& args)
{
    const std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
    const int raw = std::system(
        ("cd '" + dir + "' && '" QARINFO_PATH "' render " + args + " >'" + out + "' 2>'" + err + "'").c_str());
    auto slurp = [](const std::string& path) {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

Bytes SceneFile(bool withCamera)
{
    qarScene s;
    auto* red = new qarMaterial(0, nullptr, nullptr, nullptr, 0, 0, 0, 255, 0, 0);
    s.materials = {red};
    auto* look = new qarDummy("Dummy01", {}, {}, nullptr);
    qarMeshData md;
    md.positions = {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}};
    md.corners = {0, 1, 2, 3};
    md.texCorners = {-1, -1, -1, -1};
    md.faces = {{0, 4, false, red}};
    auto* mesh = new qarMesh("Mesh01", {}, {}, nullptr, std::move(md), 0);
    s.AddNode(look);
    s.AddNode(mesh);
    s.AttachChild(look);
    s.AttachChild(mesh);
    if (withCamera) {
        auto* c = new qarCamera("Camera01", {0, 0, 50}, look, nullptr, 1, 0, 0);
        s.AddNode(c);
        s.AttachChild(c);
        s.SetCameraAt(0, c);
    }
    return qarSceneBytes(s, "a.qar");
}

// An RGB PNG file's pixels (3 bytes each); empty when the file cannot be read.
std::vector<uint8_t> ReadRgb(const std::string& path, uint32_t* width, uint32_t* height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return {};
    *width = image.width, *height = image.height;
    return rgb;
}

// The pixel at (x, y) of an RGB PNG file, as 0xRRGGBB; -1 when the file cannot be read.
long PngPixel(const std::string& path, uint32_t x, uint32_t y, uint32_t* width, uint32_t* height)
{
    const std::vector<uint8_t> rgb = ReadRgb(path, width, height);
    if (rgb.empty())
        return -1;
    const uint8_t* p = &rgb[(size_t(y) * *width + x) * 3];
    return long(p[0]) << 16 | long(p[1]) << 8 | p[2];
}

// Black pixels of an RGB PNG file; -1 when it cannot be read.
long BlackPixels(const std::string& path)
{
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> rgb = ReadRgb(path, &w, &h);
    if (rgb.empty())
        return -1;
    long black = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        black += rgb[i] == 0 && rgb[i + 1] == 0 && rgb[i + 2] == 0;
    return black;
}

}  // namespace

TEST(InfoRender, DrawsAFrameOfTheScene)
{
    TempPack pack;
    pack.Write({{"a.qar", SceneFile(true)}, {"b.qar", SceneFile(false)}});
    const ToolRun ok = RenderTool(pack.Dir(), "a.qar --pack pack.dat --out shot.png");
    ASSERT_EQ(ok.status, 0) << ok.err;
    uint32_t w = 0, h = 0;
    EXPECT_EQ(PngPixel(pack.Dir() + "/shot.png", 160, 120, &w, &h), 0xFF0000);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    EXPECT_EQ(PngPixel(pack.Dir() + "/shot.png", 2, 2, &w, &h), 0);

    // the square is all that is drawn: the rest of the frame (black) is what no span covered
    const ToolRun cov = RenderTool(pack.Dir(), "a.qar --pack pack.dat --coverage --out cov.png");
    ASSERT_EQ(cov.status, 0) << cov.err;
    const long black = BlackPixels(pack.Dir() + "/cov.png");
    EXPECT_GT(black, 0);
    EXPECT_LT(black, 320 * 240);
    EXPECT_NE(cov.out.find("\nuncovered " + std::to_string(black) + " pixels\n"), std::string::npos) << cov.out;
    // without --out the count alone: no picture written
    const ToolRun count = RenderTool(pack.Dir(), "a.qar --pack pack.dat --coverage");
    ASSERT_EQ(count.status, 0) << count.err;
    EXPECT_EQ(count.out, "uncovered " + std::to_string(black) + " pixels\n");
    EXPECT_FALSE(std::ifstream(pack.Dir() + "/frame.png").good());

    const ToolRun none = RenderTool(pack.Dir(), "b.qar --pack pack.dat");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("No camera defined in the scene."), std::string::npos) << none.err;

    const ToolRun missing = RenderTool(pack.Dir(), "nothing.qar --pack pack.dat");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nothing.qar"), std::string::npos) << missing.err;
}
