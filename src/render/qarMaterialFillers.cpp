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
    secondFiller = nullptr;
    textureLevel = nullptr;
    secondTexture = nullptr;
    switch (type) {
    case 0x001:
        mainFiller = Affine<qarTexelOp::Copy>, attributes = 0x11;
        break;
    case 0x009:
        mainFiller = Perspective<qarTexelOp::Copy>, secondFiller = ProjectorTest, attributes = 0x71;
        break;
    case 0x010:
        mainFiller = FlatHalf, attributes = 0x10;
        break;
    case 0x011:
        mainFiller = Affine<qarTexelOp::Half>, attributes = 0x11;
        break;
    case 0x020:
    case 0x400:
        mainFiller = Affine<qarTexelOp::Copy>, attributes = 0x12, textureLevel = Version256(map2);
        break;
    case 0x021:
    case 0x421:
        mainFiller = AffineThenEnvironment<qarTexelOp::Copy>, attributes = 0x13, secondTexture = Version256(map2);
        break;
    case 0x030:
    case 0x430:
        mainFiller = Affine<qarTexelOp::Half>, attributes = 0x12, textureLevel = Version256(map2);
        break;
    case 0x031:
    case 0x431:
        mainFiller = AffineThenEnvironment<qarTexelOp::Half>, attributes = 0x13, secondTexture = Version256(map2);
        break;
    case 0x101:
        mainFiller = Affine<qarTexelOp::Additive>, attributes = 0x11;
        break;
    case 0x201:
        mainFiller = Affine<qarTexelOp::Keyed>, attributes = 0x11;
        break;
    case 0x209:
        mainFiller = Perspective<qarTexelOp::Keyed>, secondFiller = ProjectorTest, attributes = 0x71;
        break;
    case 0x211:
        mainFiller = Affine<qarTexelOp::KeyedHalf>, attributes = 0x11;
        break;
    case 0x800:
        mainFiller = MirrorCopy, attributes = 0x10;
        break;
    default:
        mainFiller = Flat, attributes = 0x10;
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
