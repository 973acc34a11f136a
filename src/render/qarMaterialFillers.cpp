// Material side of the span fillers: the filler and attribute choice by material type, the
// fillers as the renderer calls them, with the material as their parameter block (each fetches
// the texels of its level, runs the span filler over the polygon's spans and releases them),
// and the mirror's screen rectangle and plane.
#include "assets/qarBitmap.h"
#include "render/qarIdBufferContext.h"
#include "render/qarMaterial.h"
#include "render/qarRenderIds.h"
#include "render/qarMesh.h"
#include "raster/qarSpanFillers.h"
#include "core/qarSystem.h"
#include "scene/qarCamera.h"
#include "scene/qarProjectorCamera.h"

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
    qarTexels view() const
    {
        return {pixels_, uint32_t(level_->widthMaskLow), uint32_t(level_->heightMaskTop)};
    }

private:
    qarBitmap* level_;
    const uint16_t* pixels_ = nullptr;
};

void Flat(qarMaterial* m)
{
    qarFillFlat(m->colour);
}

void FlatHalf(qarMaterial* m)
{
    qarFillFlatHalf(m->colour);
}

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
    qarMesh* mesh = m->currentOwner ? static_cast<qarMesh*>(m->currentOwner->Cast(KindMesh)) : nullptr;
    qarProjectorCamera* projector = mesh ? mesh->Projector(0) : nullptr;
    if (!m->currentFace || !projector || !projector->idBuffer)
        return;
    const qarIdBufferContext& ids = *projector->idBuffer;
    qarFillProjectorTestStamped(ids.buffer, int32_t(ids.surfaceWidth), int32_t(ids.surfaceHeight),
                                qarRenderId(qarOriginalFace(m->currentFace)), ids.Stamp());
}

void MirrorCopy(qarMaterial* m)
{
    qarFillMirrorCopy(static_cast<const uint8_t*>(m->mirrorImage), m->mirrorImagePitch, m->mirrorImageRows,
                      m->mirrorOrigin, m->mirrorScreenPitch);
}

// Truncation of a screen coordinate, kept within +-2^30 (a corner just in front of the eye
// projects arbitrarily far).
int ScreenInt(float v)
{
    if (!(v == v))
        return 0;
    return v > 1073741824.0f ? 1073741824 : v < -1073741824.0f ? -1073741824 : int(v);
}

qarBitmap* Version256(qarBitmap* b)
{
    return b ? b->version256 : nullptr;
}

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
    case kTextured:
        mainFiller = Affine<qarTexelOp::Copy>, attributes = kTexture;
        break;
    case kTextured | MaterialPerspective:
        mainFiller = Perspective<qarTexelOp::Copy>, secondFiller = ProjectorTest, attributes = kProjected;
        break;
    case kHalf:
        mainFiller = FlatHalf, attributes = kFlat;
        break;
    case kTextured | kHalf:
        mainFiller = Affine<qarTexelOp::Half>, attributes = kTexture;
        break;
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
    case MaterialAdditive | kTextured:
        mainFiller = Affine<qarTexelOp::Additive>, attributes = kTexture;
        break;
    case MaterialKeyed | kTextured:
        mainFiller = Affine<qarTexelOp::Keyed>, attributes = kTexture;
        break;
    case MaterialKeyed | kTextured | MaterialPerspective:
        mainFiller = Perspective<qarTexelOp::Keyed>, secondFiller = ProjectorTest, attributes = kProjected;
        break;
    case MaterialKeyed | kHalf | kTextured:
        mainFiller = Affine<qarTexelOp::KeyedHalf>, attributes = kTexture;
        break;
    case MaterialMirror:
        mainFiller = MirrorCopy, attributes = kFlat;
        break;
    default:
        mainFiller = Flat, attributes = kFlat;
        break;
    }
}

int qarMaterial::GetMirrorRect(int& x0, int& y0, int& x1, int& y1, qarVector points[3], qarPlane& plane)
{
    x0 = y0 = 1000000;
    x1 = y1 = -1000000;
    qarCamera* camera = qarCurrentCamera;
    if (!owner || !camera || faces.empty() || !owner->IsVisible())
        return 0;
    owner->Render();
    qarVector eye;
    owner->worldInverse.TransformPoint(camera->worldPosition, eye);
    // The rectangle covers the corners, in front of the eye, of every face turned to the camera.
    for (const qarFace* face : faces) {
        if ((face->flags & FaceHidden) || face->vertexCount <= 0 || face->normal.Dot(eye) + face->distance <= 0)
            continue;
        for (int i = 0; i < face->vertexCount; ++i) {
            qarVector p;
            owner->screenMatrix.TransformPoint(face->vertices[i]->position, p);
            if (!(p.z > 0))
                continue;
            const int x = ScreenInt(p.x / p.z), y = ScreenInt(p.y / p.z);
            x0 = std::min(x0, x), x1 = std::max(x1, x);
            y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    const qarFace* first = faces.front();
    if (first->vertexCount < 3)
        return 0;
    for (int i = 0; i < 3; ++i)
        owner->world.TransformPoint(first->vertices[i]->position, points[i]);
    const bool mirrorPass = qarCurrentSystem && qarCurrentSystem->IsMirrorPass();
    qarVector n = mirrorPass ? (points[0] - points[1]).Cross(points[2] - points[1])
                             : (points[2] - points[1]).Cross(points[0] - points[1]);
    const float length = n.Length();
    if (!(length > 0) || !std::isfinite(length))
        return 0;  // three collinear corners: no plane, the mirror is skipped this frame
    n *= 1.0f / length;
    const float d = -n.Dot(mirrorPass ? points[2] : points[0]);
    plane.nx = n.x, plane.ny = n.y, plane.nz = n.z, plane.d = d;
    return 1;
}
