// The scenes the parts draw full screen cover every pixel: the parts never clear the frame, so a
// pixel no span covers would show an older frame (and, after a flash, stay white). Each scene is
// drawn at sampled times through every camera its part looks through, the way its part animates
// it, into the viewports its part uses, and the span lists must leave no pixel uncovered.
//
// The count is taken with the sprites and the meshes that have no opaque face hidden: what a
// translucent, keyed or additive surface blends with is what was drawn before it in the same
// frame, so the opaque surfaces alone must cover the frame, or those blend with older frames.
#include "PartViews.h"
#include "ScenePack.h"

#include "render/qarMaterial.h"
#include "scene/qarMesh.h"

#include <algorithm>

using namespace partviews;

namespace {

class SceneCoverage : public ScenePack, public ::testing::WithParamInterface<PartView> {};

// A surface drawn over what is already there: translucent, additive or keyed.
bool DrawsOver(const qarMaterial& m) { return (m.type & 0x310) != 0; }

TEST_P(SceneCoverage, TheOpaqueSurfacesCoverEveryPixelOfEveryView)
{
    const PartView& part = GetParam();
    qarScene& s = Load(part.scene);
    std::vector<uint16_t> frame(320 * 240);
    qarRenderContext context(frame.data(), 320, 240, 320, 240, 640);
    // hidden at every view, after the part's own rules
    std::vector<qarNode*> overlays;
    for (qarNode* n : s.nodes) {
        if (n->Cast(KindSprite))
            overlays.push_back(n);
        if (auto* m = static_cast<qarMesh*>(n->Cast(KindMesh)))
            if (std::all_of(m->faces.begin(), m->faces.end(), [](qarFace* f) { return DrawsOver(*f->material); }))
                overlays.push_back(n);
    }
    uint64_t worst = 0;
    int failures = 0, views = 0;
    ForEachView(
        s, part, context, 4.f, 3000.f,
        [&](qarScene&) {
            for (qarNode* n : overlays)
                n->visible = 0;
        },
        [&](float t, qarCamera* camera, float members, const View& v) {
            s.RenderView(camera, &context, members);
            ++views;
            const uint64_t uncovered = context.UncoveredPixels(context.drawBuffer);
            worst = std::max(worst, uncovered);
            if (uncovered && ++failures <= 5)
                ADD_FAILURE() << part.scene << " at " << t << " through " << camera->name.GetText() << " in " << v.w
                              << "x" << v.h << ": " << uncovered << " pixels uncovered";
        });
    EXPECT_GT(views, 100);
    EXPECT_EQ(failures, 0) << "views with uncovered pixels; the worst leaves " << worst;
}

INSTANTIATE_TEST_SUITE_P(FullScreenScenes, SceneCoverage, ::testing::ValuesIn(FullScreenParts()),
                         [](const ::testing::TestParamInfo<PartView>& info) {
                             const std::string name = info.param.scene;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
