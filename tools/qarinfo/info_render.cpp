// qarinfo render: draws one frame of a scene file inside a pack, as the scene's own view would
// show it at that animation time, and writes it as a PNG picture; with --coverage it also says
// how many pixels of the frame no span covered (what a part, which never clears, would leave
// from the frame before).
#include "InfoCommand.h"

#include "assets/qarFileBitmap.h"
#include "assets/qarPack.h"
#include "core/qarException.h"
#include "core/qarMatrix.h"
#include "core/qarSystem.h"
#include "device/qarFrameSink.h"
#include "render/qarRenderContext.h"
#include "scene/qarCamera.h"
#include "scene/qarScene.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct RenderOptions {
    std::string name;
    std::string pack = "pack.dat";
    std::string out = "frame.png";
    std::string camera;  // empty: the scene's camera table at that frame
    float frame = 0;
    uint32_t width = 320, height = 240;
    bool coverage = false;
    bool writePng = true;
};

// Draws the frame; writes the picture when asked and returns the uncovered pixels.
uint64_t RenderFrame(const RenderOptions& o)
{
    qarSystem system(2097152);
    qarScene scene;
    scene.Load(o.name.c_str(), 1);
    qarCamera* camera = nullptr;
    if (!o.camera.empty()) {
        qarNode* node = scene.FindNode(o.camera.c_str());
        camera = node ? static_cast<qarCamera*>(node->Cast(KindCamera)) : nullptr;
        if (!camera)
            throw qarAbort(qarString("No camera named ") + o.camera.c_str() + " in the scene.");
    } else {
        camera = scene.CameraAt(o.frame);
        if (!camera)
            throw qarAbort("No camera defined in the scene.");
    }
    std::vector<uint16_t> frame(size_t(o.width) * o.height);
    qarRenderContext context(frame.data(), o.width, o.height, o.width, o.height, int32_t(o.width * 2));
    qarMatrix identity;
    identity.SetIdentity();
    scene.SetLocalTransform(identity);
    scene.AnimateAll(o.frame);
    system.ResetArena();
    system.ResetNodes();
    scene.RenderView(camera, &context, o.frame);
    const uint64_t uncovered = context.UncoveredPixels(context.drawBuffer);
    if (!o.writePng)
        return uncovered;
    std::vector<uint8_t> rgb(size_t(o.width) * o.height * 3);
    for (uint32_t y = 0; y < o.height; ++y)
        qarDeviceRowToRgb(reinterpret_cast<const uint8_t*>(&frame[size_t(y) * o.width]), o.width, QAR_PIXEL_RGB565,
                          &rgb[size_t(y) * o.width * 3]);
    qarWritePng(o.out, rgb.data(), o.width, o.height);
    return uncovered;
}

const InfoCommandRegistrar registrar([](CLI::App& app, int& status) {
    auto* cmd = app.add_subcommand("render", "Draw one frame of a scene file inside a pack into a PNG picture");
    auto o = std::make_shared<RenderOptions>();
    cmd->add_option("name", o->name, "Scene file name inside the pack")->required();
    cmd->add_option("--pack", o->pack, "Pack archive")->capture_default_str();
    cmd->add_option("--frame", o->frame, "Animation time in scene frames")->capture_default_str();
    cmd->add_option("--out,--png", o->out, "PNG file to write")->capture_default_str();
    cmd->add_option("--camera", o->camera, "Draw through this camera instead of the camera table's");
    cmd->add_option("--width", o->width, "Frame width")->capture_default_str()->check(CLI::Range(1u, 4000u));
    cmd->add_option("--height", o->height, "Frame height")->capture_default_str()->check(CLI::Range(1u, 4000u));
    cmd->add_flag("--coverage", o->coverage,
                  "Print the pixels no span covered (\"uncovered N pixels\"); writes the picture only with --out");
    cmd->callback([o, cmd, &status]() {
        qarPackName = o->pack.c_str();
        o->writePng = !o->coverage || cmd->count("--out") > 0;
        try {
            const uint64_t uncovered = RenderFrame(*o);
            if (o->writePng)
                std::printf("%s: frame %g of %s, %ux%u\n", o->out.c_str(), double(o->frame), o->name.c_str(), o->width,
                            o->height);
            if (o->coverage)
                std::printf("uncovered %llu pixels\n", (unsigned long long)uncovered);
            status = 0;
        } catch (const qarException& e) {
            std::fprintf(stderr, "%s\n", e.message.GetText());
            status = 1;
        }
        qarEmptyImageCache();
    });
});

}  // namespace
