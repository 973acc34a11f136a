// Material side of the span fillers: the filler and attribute choice by material type, the
// fillers as the renderer calls them, with the material as their parameter block (each fetches
// the texels of its level, runs the span filler over the polygon's spans and releases them).
#include "assets/qarBitmap.h"
#include "render/qarIdBufferContext.h"
#include "render/qarMaterial.h"
#include "render/qarRenderIds.h"
#include "raster/qarFace.h"
#include "render/qarDrawOwner.h"
#include "raster/qarSpanFillers.h"

#include <algorithm>
#include <cmath>

namespace {

// Locks a level's RGB565 texels for one filler call. A level whose masks would reach past
// its texels (not a power-of-two size) is refused: valid() is false.
class Texels {
public:
    explicit Texels(qarBitmap* level) : level_(level)
    {
        if (!level_)
            return;
        const uint32_t last = uint32_t(level_->heightMaskTop) | (uint32_t(level_->widthMaskLow) & 0xFFFF);
        if (uint64_t(last) >= uint64_t(level_->width) * level_->height)
            return;
        pixels_ = static_cast<const uint16_t*>(level_->GetPixels(QAR_PIXEL_RGB565));
    }
    ~Texels()
    {
        if (pixels_)
            level_->ReleasePixels(QAR_PIXEL_RGB565);
    }
    Texels(const Texels&) = delete;
    Texels& operator=(const Texels&) = delete;
    bool valid() const { return pixels_ != nullptr; }
    qarTexels view() const { return {pixels_, uint32_t(level_->widthMaskLow), uint32_t(level_->heightMaskTop)}; }

private:
    qarBitmap* level_;
    const uint16_t* pixels_ = nullptr;
};

void Flat(qarMaterial* m) { qarFillFlat(m->colour); }

void FlatHalf(qarMaterial* m) { qarFillFlatHalf(m->colour); }

// A textured material without a usable texture still shows its faces, in its flat colour.
template <qarTexelOp Op>
void Affine(qarMaterial* m)
{
    Texels t(m->textureLevel);
    if (t.valid())
        qarFillAffine(t.view(), Op, 0);
    else
        qarFillFlat(m->colour);
}

void EnvironmentHalf(qarMaterial* m)
{
    Texels t(m->textureLevel);
    if (t.valid())
        qarFillAffine(t.view(), qarTexelOp::Half, 2);
}

// Two-stage modes: the texture over every span, then the environment map blended over it.
template <qarTexelOp Op>
void AffineThenEnvironment(qarMaterial* m)
{
    Affine<Op>(m);
    m->textureLevel = m->secondTexture;
    EnvironmentHalf(m);
}

template <qarTexelOp Op>
void Perspective(qarMaterial* m)
{
    Texels t(m->textureLevel);
    if (t.valid())
        qarFillPerspective(t.view(), Op);
    else
        qarFillFlat(m->colour);
}

// Projector test (second pass of the perspective modes): the part of the face that the
// projector camera recorded by its mesh did not see goes black.
void ProjectorTest(qarMaterial* m)
{
    const qarIdBufferContext* projectorIds = m->currentOwner ? m->currentOwner->ProjectorIds() : nullptr;
    if (!m->currentFace || !projectorIds)
        return;
    const qarIdBufferContext& ids = *projectorIds;
    qarFillProjectorTestStamped(ids.buffer, int32_t(ids.surfaceWidth), int32_t(ids.surfaceHeight),
                                qarRenderId(qarOriginalFace(m->currentFace)), ids.Stamp());
}

void MirrorCopy(qarMaterial* m)
{
    qarFillMirrorCopy(static_cast<const uint8_t*>(m->mirrorImage), m->mirrorImagePitch, m->mirrorImageRows,
                      m->mirrorOrigin, m->mirrorScreenPitch);
}

qarBitmap* Version256(qarBitmap* b) { return b ? b->version256 : nullptr; }

}  // namespace

void qarMaterial::SelectFillers()
{
    // What the rasterizer works out for each filler besides depth: the texture's coordinates, the
    // environment map's, and for the perspective mappers u/z, v/z and the projector's view.
    constexpr uint32_t kFlat = AttributeDepth;
    constexpr uint32_t kTexture = AttributeDepth | AttributeTexture;
    constexpr uint32_t kEnvironment = AttributeDepth | AttributeEnvironment;
    constexpr uint32_t kTextureEnvironment = AttributeDepth | AttributeTexture | AttributeEnvironment;
    constexpr uint32_t kProjected = AttributeDepth | AttributeTexture | AttributePerspective | AttributeProjector;
    constexpr uint32_t kTextured = MaterialTextured, kHalf = MaterialHalf, kEnvMap = MaterialEnvironment;
    constexpr uint32_t kScreenEnv = MaterialScreenEnvironment;
    secondFiller = nullptr;
    textureLevel = nullptr;
    secondTexture = nullptr;
    switch (type) {
    case kTextured: mainFiller = Affine<qarTexelOp::Copy>, attributes = kTexture; break;
    case kTextured | MaterialPerspective:
        mainFiller = Perspective<qarTexelOp::Copy>, secondFiller = ProjectorTest, attributes = kProjected;
        break;
    case kHalf: mainFiller = FlatHalf, attributes = kFlat; break;
    case kTextured | kHalf: mainFiller = Affine<qarTexelOp::Half>, attributes = kTexture; break;
    case kEnvMap:
    case kScreenEnv:
        mainFiller = Affine<qarTexelOp::Copy>, attributes = kEnvironment, textureLevel = Version256(map2);
        break;
    case kEnvMap | kTextured:
    case kScreenEnv | kEnvMap | kTextured:
        mainFiller = AffineThenEnvironment<qarTexelOp::Copy>, attributes = kTextureEnvironment,
        secondTexture = Version256(map2);
        break;
    case kEnvMap | kHalf:
    case kScreenEnv | kEnvMap | kHalf:
        mainFiller = Affine<qarTexelOp::Half>, attributes = kEnvironment, textureLevel = Version256(map2);
        break;
    case kEnvMap | kHalf | kTextured:
    case kScreenEnv | kEnvMap | kHalf | kTextured:
        mainFiller = AffineThenEnvironment<qarTexelOp::Half>, attributes = kTextureEnvironment,
        secondTexture = Version256(map2);
        break;
    case MaterialAdditive | kTextured: mainFiller = Affine<qarTexelOp::Additive>, attributes = kTexture; break;
    case MaterialKeyed | kTextured: mainFiller = Affine<qarTexelOp::Keyed>, attributes = kTexture; break;
    case MaterialKeyed | kTextured | MaterialPerspective:
        mainFiller = Perspective<qarTexelOp::Keyed>, secondFiller = ProjectorTest, attributes = kProjected;
        break;
    case MaterialKeyed | kHalf | kTextured: mainFiller = Affine<qarTexelOp::KeyedHalf>, attributes = kTexture; break;
    case MaterialMirror: mainFiller = MirrorCopy, attributes = kFlat; break;
    default: mainFiller = Flat, attributes = kFlat; break;
    }
}
