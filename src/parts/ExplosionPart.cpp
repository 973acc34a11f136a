#include "parts/ExplosionPart.h"

#include "assets/qarFileBitmap.h"
#include "core/qarException.h"
#include "core/qarSystem.h"
#include "parts/DemoPart.h"
#include "parts/DemoSync.h"
#include "parts/LinearFade.h"
#include "render/qarRenderContext.h"
#include "scene/qarCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ExplosionPart* gExplosionPart = nullptr;

namespace {

// Copies count pixels of a picture row, stepping 16.16 fixed point from pos, the column held at
// the row's last: the steps are rounded to 1/65536, so on their last pixel they can reach one
// column past the exact position (which lies inside the row) by up to a few thousandths.
inline void ScaleRow(const uint16_t* src, uint32_t pos, uint32_t step, uint16_t* out, int count)
{
    constexpr uint32_t lastPos = (uint32_t(kZoomWidth) << 16) - 1;
    int inside = count;
    if (count > 0 && pos + uint32_t(count - 1) * step > lastPos)
        inside = pos > lastPos ? 0 : int((lastPos - pos) / step) + 1;
    // out[i] = src[(pos + i * step) >> 16]
    for (int i = 0; i < inside; ++i, pos += step)
        out[i] = src[pos >> 16];
    for (int i = inside; i < count; ++i)
        out[i] = src[kZoomWidth - 1];
}

// Rounds to the nearest 1/65536, so 0.5 becomes 32768; negative values become 0 because the result
// is unsigned.
inline uint32_t Fixed(double v) { return uint32_t(std::max(0.0, std::floor(v * 65536.0 + 0.5))); }

}  // namespace

void ZoomPictures(const uint16_t* const pictures[kZoomPictureCount], float p, uint16_t* frame, int pitch, int width,
                  int height)
{
    width = std::clamp(width, 0, kZoomWidth);
    height = std::clamp(height, 0, kZoomHeight);
    const auto frameRow = [&](int r) {
        return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(frame) + ptrdiff_t(r) * pitch);
    };
    if (!(p > 0.0f))  // below 0, and NaN, as 0
        p = 0.0f;
    if (p > 1.0f)
        p = 1.0f;
    if (p == 0.0f || p == 1.0f) {
        const uint16_t* src = pictures[p == 0.0f ? 0 : kZoomPictureCount - 1];
        for (int r = 0; r < height; ++r)
            std::memcpy(frameRow(r), src + r * kZoomWidth, size_t(width) * 2);
        return;
    }
    const double s = double(kZoomPictureCount - 1) * double(p);
    const int k = std::min(int(s), kZoomPictureCount - 2);
    const double d = s - k;
    // Source pixels per screen pixel in picture k: 1 at d = 0, 0.5 at d = 1, eased.
    const double f = 1.0 - (d * 4.0 / 3.0 - d * d / 3.0) / 2.0;
    const uint16_t* outer = pictures[k];
    const uint16_t* inner = pictures[k + 1];

    // Picture k + 1 covers rows 60-179, columns 80-239 of picture k: on screen the centred
    // rectangle inside edges m (rows) and u (columns), drawn from k + 1 at step 2f.
    const double rowEdge = 60.0 / f - 0.5, colEdge = 80.0 / f - 0.5;
    const int m = std::clamp(int(120.0 - rowEdge), 0, kZoomHeight / 2);
    const int u = std::clamp(int(160.0 - colEdge), 0, kZoomWidth / 2);
    const uint32_t step = Fixed(f), innerStep = Fixed(2.0 * f);
    const uint32_t rowStart = Fixed(120.0 - 120.0 * f), colStart = Fixed(160.0 - 160.0 * f);
    const uint32_t innerRowStart = Fixed((rowEdge - std::floor(rowEdge)) * 2.0 * f);
    const uint32_t innerColStart = Fixed((colEdge - std::floor(colEdge)) * 2.0 * f);
    const int innerRight = kZoomWidth - u;  // first column right of the rectangle
    const uint32_t lastRow = uint32_t(kZoomHeight - 1) << 16;

    for (int r = 0; r < height; ++r) {
        uint16_t* out = frameRow(r);
        const uint32_t sr = std::min(rowStart + uint32_t(r) * step, lastRow) >> 16;
        const uint16_t* outerRow = outer + sr * kZoomWidth;
        if (r < m || r >= kZoomHeight - m) {
            ScaleRow(outerRow, colStart, step, out, width);
            continue;
        }
        const uint32_t ir = std::min(innerRowStart + uint32_t(r - m) * innerStep, lastRow) >> 16;
        const uint16_t* innerRow = inner + ir * kZoomWidth;
        ScaleRow(outerRow, colStart, step, out, std::min(u, width));
        if (width > u)
            ScaleRow(innerRow, innerColStart, innerStep, out + u, std::min(innerRight, width) - u);
        if (width > innerRight)
            ScaleRow(outerRow, colStart + uint32_t(innerRight) * step, step, out + innerRight, width - innerRight);
    }
}

ExplosionPart::ExplosionPart(qarRenderContext* context) : context(context)
{
    char name[] = "zoom0000.jpg";
    try {
        for (int i = 0; i < kZoomPictureCount; ++i) {
            pictures[i] = PartLoadImage(name, true);
            // ZoomPictures addresses pixels by these fixed dimensions, so another size would make
            // it read wrong or foreign memory.
            if (pictures[i]->GetWidth() != kZoomWidth || pictures[i]->GetHeight() != kZoomHeight) {
                PartDropImage(pictures[i]);
                // Clearing the slot keeps the catch block from dropping the same picture twice.
                pictures[i] = nullptr;
                throw qarFileException(qarString("Load error on file ") + name);
            }
            pixels[i] = static_cast<const uint16_t*>(pictures[i]->GetPixels(QAR_PIXEL_RGB565));
            pictures[i]->ReleasePixels(QAR_PIXEL_RGB565);  // the load's lock still holds them
            // Next name: the four digits counted up in place, the carry from the last one.
            for (int digit = 7; digit >= 4; --digit) {
                // After zoom0009 the last digit passes '9', is reset to '0', and the digit before
                // it becomes 1, giving zoom0010.
                if (++name[digit] <= '9')
                    break;
                name[digit] = '0';
            }
        }
        scene = new ExplosionScene;
        scene->Load("xplode.qar", 1);
    } catch (...) {
        // The destructor does not run when a constructor throws, so everything loaded so far is
        // released here.
        delete scene;
        for (qarFileBitmap* b : pictures)
            PartDropImage(b);
        throw;
    }
}

ExplosionPart::~ExplosionPart()
{
    delete scene;
    for (qarFileBitmap* b : pictures)
        PartDropImage(b);
}

void ExplosionPart::Zoom(float p)
{
    context->RequireSixteenBits("Zoom");
    ZoomPictures(pixels, p, reinterpret_cast<uint16_t*>(context->drawBuffer), context->pitch,
                 int(context->surfaceWidth), int(context->surfaceHeight));
}

void ExplosionPart::Run()
{
    PartViewSaver saver;
    float z0 = 0.15f;
    const uint32_t t0 = PartNow();
    float t0s = float(t0) * 0.001f;
    float z = z0;
    syncFlag30 = 0;
    qarMatrix identity;
    identity.SetIdentity();
    while (!PartHeard(syncFlag30)) {
        const uint32_t now = PartNow();
        const float time = float(scene->startFrame) + float(now - t0) * float(scene->frameRate) / 1000.0f;
        if (syncFlag31.load()) {
            syncFlag31 = 0;
            z0 = z;
            t0s = float(now) * 0.001f;
        }
        const float d = float(now) * 0.001f - t0s;
        // A short pull back, then an accelerating push in.
        z = z0 - (0.25f - d) * d;
        Zoom(z - std::floor(z));
        if (time < float(scene->endFrame)) {
            qarCamera* camera = scene->CameraAt(time);
            scene->SetLocalTransform(identity);
            scene->AnimateAll(time);
            qarCurrentSystem->ResetArena();
            qarCurrentSystem->ResetNodes();
            context->ResetSpanLists();
            scene->RenderView(camera, context, time);
        }
        context->PresentBlended();
    }
}
