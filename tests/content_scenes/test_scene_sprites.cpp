// Sprites that do not cut each other. Sprites are drawn after every face, in no particular order
// among themselves, and through the span lists: a nearer sprite drawn first hides all of its
// square, dark texels too, from a farther one drawn after it, which then shows straight edges.
// So no sprite's square may lie over another, farther sprite's light (its non-black texels)
// wherever that light would be seen, that is where no nearer face hides it anyway. Each scene
// is drawn at sampled views the way its part draws it; the sprites' squares are taken from the
// frame, the faces' depths from the span lists of the same view drawn without sprites.
#include "PartViews.h"
#include "ScenePack.h"

#include "assets/qarBitmap.h"
#include "raster/qarSpan.h"
#include "scene/qarSprite.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace partviews;

namespace {

class SceneSprites : public ScenePack, public ::testing::WithParamInterface<PartView> {};

// How far from the centre a sprite picture is lit: the largest distance of a non-black texel's
// centre, in half widths.
float LitRadius(qarBitmap& b)
{
    const auto* px = static_cast<const uint16_t*>(b.GetPixels(QAR_PIXEL_RGB565));
    const int w = int(b.GetWidth()), h = int(b.GetHeight());
    float r = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (px[size_t(y) * w + x])
                r = std::max(r, std::hypot((x + 0.5f - w / 2.f) / (w / 2.f), (y + 0.5f - h / 2.f) / (h / 2.f)));
    b.ReleasePixels(QAR_PIXEL_RGB565);
    return r;
}

// One sprite as drawn in a view: its square's corners on screen (viewport pixels), its depth in
// span-list units, and the disc of its light.
struct Drawn {
    qarSprite* sprite;
    float x[4], y[4];
    double depth;
    float cx, cy, lit;
};

bool InsideSquare(const Drawn& d, float px, float py)
{
    // a convex quadrilateral, either winding: px, py on one side of every edge
    int sign = 0;
    for (int k = 0; k < 4; ++k) {
        const int j = (k + 1) % 4;
        const float e = (d.x[j] - d.x[k]) * (py - d.y[k]) - (d.y[j] - d.y[k]) * (px - d.x[k]);
        const int s = e > 0 ? 1 : e < 0 ? -1 : 0;
        if (s && sign && s != sign)
            return false;
        if (s)
            sign = s;
    }
    return true;
}

// Depth of the face drawn at viewport pixel (x, y) by the span lists, or -infinity where none.
double FaceDepth(const qarRenderContext& c, int x, int y)
{
    const uint8_t* p = c.drawBuffer + int64_t(c.viewY + y) * c.pitch + int64_t(c.viewX + x) * c.bytesPerPixel;
    for (const qarSpanNode* n = c.spanLists[c.viewY + y]; n; n = n->next)
        if (n->length > 0 && n->start <= p && p < n->end)
            return double(n->depthAtStart) + double(p - n->start) * n->depthSlope;
    return -INFINITY;
}

TEST_P(SceneSprites, NoSpriteCutsTheLightOfAFartherOne)
{
    const PartView& part = GetParam();
    qarScene& s = Load(part.scene);
    std::map<qarBitmap*, float> lit;
    std::vector<qarSprite*> sprites;
    for (qarNode* n : s.nodes)
        if (auto* sp = static_cast<qarSprite*>(n->Cast(KindSprite))) {
            sprites.push_back(sp);
            if (!lit.count(sp->bitmap))
                lit[sp->bitmap] = LitRadius(*sp->bitmap);
        }
    if (sprites.size() < 2)
        return;  // nothing to cut
    std::vector<uint16_t> frame(320 * 240);
    qarRenderContext context(frame.data(), 320, 240, 320, 240, 640);
    std::vector<int> shown(sprites.size());
    int cuts = 0, views = 0;
    ForEachView(
        s, part, context, 1.f, 800.f,
        [&](qarScene&) {
            for (size_t i = 0; i < sprites.size(); ++i)
                shown[i] = sprites[i]->visible;
        },
        [&](float t, qarCamera* camera, float members, const View& v) {
            // the sprites drawn in this view: in front of the eye, after the frame's faces
            std::vector<Drawn> drawn;
            for (qarSprite* sp : sprites)
                sp->viewCenter.z = 1;
            s.RenderView(camera, &context, members);
            ++views;
            for (size_t i = 0; i < sprites.size(); ++i) {
                qarSprite* sp = sprites[i];
                if (!shown[i] || !(sp->viewCenter.z < 0))
                    continue;
                Drawn d{sp, {}, {}, double(sp->corners[0].depth), 0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    d.x[k] = sp->corners[k].screenX, d.y[k] = sp->corners[k].screenY;
                    d.cx += d.x[k] / 4, d.cy += d.y[k] / 4;
                }
                const float half = std::hypot(d.x[1] - d.x[0], d.y[1] - d.y[0]) / 2;
                d.lit = lit[sp->bitmap] * half;
                drawn.push_back(d);
            }
            if (drawn.size() < 2)
                return;
            // the faces alone
            for (qarSprite* sp : sprites)
                sp->visible = 0;
            qarCurrentSystem->ResetArena();
            qarCurrentSystem->ResetNodes();
            context.ResetSpanLists();
            s.RenderView(camera, &context, members);
            for (size_t i = 0; i < sprites.size(); ++i)
                sprites[i]->visible = shown[i];
            for (const Drawn& near : drawn)
                for (const Drawn& far : drawn) {
                    if (!(near.depth > far.depth))
                        continue;
                    // pixels under the near square and in the far light, not hidden by a face
                    const int x0 = std::max(0, int(std::floor(far.cx - far.lit))),
                              x1 = std::min(int(v.w) - 1, int(std::ceil(far.cx + far.lit)));
                    const int y0 = std::max(0, int(std::floor(far.cy - far.lit))),
                              y1 = std::min(int(v.h) - 1, int(std::ceil(far.cy + far.lit)));
                    int seen = 0;
                    for (int y = y0; y <= y1; ++y)
                        for (int x = x0; x <= x1; ++x) {
                            const float px = x + 0.5f, py = y + 0.5f;
                            if (std::hypot(px - far.cx, py - far.cy) < far.lit && InsideSquare(near, px, py) &&
                                FaceDepth(context, x, y) < far.depth)
                                ++seen;
                        }
                    if (seen && ++cuts <= 5)
                        ADD_FAILURE() << part.scene << " at " << t << " through " << camera->name.GetText() << ": "
                                      << near.sprite->name.GetText() << " hides " << seen << " lit pixels of "
                                      << far.sprite->name.GetText();
                }
        });
    EXPECT_GT(views, 100);
    EXPECT_EQ(cuts, 0) << "sprite pairs that cut";
}

std::vector<PartView> SpriteParts()
{
    std::vector<PartView> parts = FullScreenParts();
    parts.push_back(ExplosionPart());
    return parts;
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneSprites, ::testing::ValuesIn(SpriteParts()),
                         [](const ::testing::TestParamInfo<PartView>& info) {
                             const std::string name = info.param.scene;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
