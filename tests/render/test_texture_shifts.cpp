// The level shifts a material hands to polygon setup: read from its texture's levels, and read
// again when the texture gains levels after the material has drawn with it.
#include "assets/qarBitmap.h"
#include "core/qarSystem.h"
#include "raster/qarSpan.h"
#include "render/qarIdBufferContext.h"
#include "render/qarMaterial.h"
#include "scene/qarMesh.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class BlankBitmap : public qarBitmap {
public:
    BlankBitmap(uint32_t w, uint32_t h, int mipMask) : qarBitmap(w, h, mipMask, 0) {}
    void* GenerateBitmap(qarPixelFormat) override { return nullptr; }
};

// What setup made of the face: the level chosen and the u, v gradients in that level's units.
struct Drawn {
    qarBitmap* level;
    qarGradient u, v;
    bool operator==(const Drawn& o) const
    {
        return level == o.level && u.dx == o.u.dx && u.dy == o.u.dy && v.dx == o.v.dx && v.dy == o.v.dy;
    }
};

TEST(TextureShifts, FollowTheLevelsATextureGainsAfterUse)
{
    qarSystem system(0);
    BlankBitmap texture(64, 64, 0);  // no mip levels yet: every level is the full-size one
    qarMaterial used(MaterialTextured, &texture, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    qarMaterial fresh(MaterialTextured, &texture, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    qarIdBufferContext target(64, 64, 64, 64, 0, 0, 64, 64, 0, 0, 64, 64);
    // A small triangle showing the whole texture: minified, so a mip level is chosen.
    std::vector<qarVertex> corners(3);
    const float x[3] = {10, 18, 10}, y[3] = {10, 10, 18};
    std::vector<qarTexCoord> uv = {{0, 0, 0}, {256 << 16, 0, 0}, {0, 256 << 16, 0}};
    qarVertex* vp[3];
    qarTexCoord* tp[3];
    for (int i = 0; i < 3; ++i) {
        corners[i].screenX = x[i], corners[i].screenY = y[i], corners[i].depth = 1000;
        vp[i] = &corners[i], tp[i] = &uv[i];
    }
    qarFace face;
    face.vertexCount = 3, face.vertices = vp, face.texCoords = tp;
    auto draw = [&](qarMaterial& m) {
        target.ResetSpanLists();
        system.ResetNodes();
        face.material = &m;
        Drawn d{};
        EXPECT_GT(qarRasterizeFace(target, reinterpret_cast<uint8_t*>(target.buffer), &face, m, false, &d.level), 0);
        d.u = qarGradients[0], d.v = qarGradients[1];
        return d;
    };
    const Drawn before = draw(used);
    EXPECT_EQ(before.level, texture.pow2Version);
    texture.AddMipLevels(0xFE);
    const Drawn after = draw(used);
    EXPECT_NE(after.level, texture.pow2Version);
    EXPECT_TRUE(after == draw(fresh)) << "the material kept the shifts of the levels it first read";
}

}  // namespace
