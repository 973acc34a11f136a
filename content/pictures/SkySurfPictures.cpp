// The sky-surf part: seven lens-flare elements (additive, centred on points along the line
// through the sun), the two captions of the tinted view (keyed: "needof" at (66, 70), the
// full-width "needofb" under it), the closing picture, the four frame pieces (keyed: top and
// bottom span the width, left and right stand between them) and the two framed overlays
// (additive, full screen).
#include "ContentKit.h"
#include "PictureGroups.h"
#include "PictureLooks.h"

#include "core/qarMath.h"

#include <algorithm>
#include <cmath>

using namespace pictures;

namespace {

constexpr int kFrameTop = 26, kFrameBottom = 26, kFrameSide = 22, kFrameCorner = 18;

// A soft light element: radial profile f(r) in 0-1 (r from 0 at the centre to 1 at the edge).
template <typename Profile>
PictureCanvas Flare(int size, Rgb colour, Profile profile)
{
    PictureCanvas c(size, size);
    const float h = size / 2.f;
    c.Shade([&](int x, int y) {
        const float dx = (x + 0.5f - h) / h, dy = (y + 0.5f - h) / h;
        const float r = std::sqrt(dx * dx + dy * dy), a = qarAtan2(dy, dx);
        if (r >= 1.f)
            return Rgb{};
        // every element fades to nothing well before its square's edge
        const float edge = std::clamp((1.f - r) * 6.f, 0.f, 1.f);
        return colour * (profile(r, a) * edge);
    });
    c.FloorToBlack();
    c.ClearBorder();
    return c;
}

PictureCanvas Lens1()  // the sun's own star: white core, rays
{
    return Flare(112, Rgb{255, 240, 200}, [](float r, float a) {
        const float core = std::exp(-r * r * 40.f) * 1.2f;
        const float glow = 0.55f * std::exp(-r * 5.f);
        const float rays = 0.6f * std::pow(std::fabs(std::cos(a * 4.f)), 40.f) * std::exp(-r * 3.f);
        const float rays2 = 0.3f * std::pow(std::fabs(std::cos(a * 4.f + 0.39f)), 60.f) * std::exp(-r * 4.f);
        return core + glow + rays + rays2;
    });
}
PictureCanvas Lens2()  // warm glow
{
    return Flare(56, Rgb{255, 170, 80}, [](float r, float) { return 0.55f * std::exp(-r * r * 4.f); });
}
PictureCanvas Lens3()  // thin cyan ring
{
    return Flare(44, Rgb{90, 220, 255},
                 [](float r, float) { return 0.7f * std::exp(-std::pow((r - 0.72f) * 9.f, 2.f)) + 0.08f; });
}
PictureCanvas Lens4()  // small green disc
{
    return Flare(22, Rgb{140, 255, 120},
                 [](float r, float) { return r < 0.7f ? 0.45f + 0.2f * r : 0.45f * (1.f - r) / 0.3f; });
}
PictureCanvas Lens5()  // violet hexagon
{
    return Flare(38, Rgb{190, 120, 255}, [](float r, float a) {
        const float sector = std::fmod(a + 3.14159265f + 0.5236f, 1.0471976f) - 0.5236f;
        const float hexR = r * std::cos(sector) / 0.866f;
        return hexR < 0.8f ? 0.32f + 0.25f * hexR : std::max(0.f, 0.52f * (0.95f - hexR) / 0.15f);
    });
}
PictureCanvas Lens6()  // orange halo ring
{
    return Flare(72, Rgb{255, 140, 60},
                 [](float r, float) { return 0.45f * std::exp(-std::pow((r - 0.62f) * 5.f, 2.f)); });
}
PictureCanvas Lens7()  // big rainbow ring far from the sun
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        const float dx = (x + 0.5f - 64) / 64, dy = (y + 0.5f - 64) / 64, r = std::sqrt(dx * dx + dy * dy);
        const float t = std::clamp((r - 0.6f) / 0.3f, 0.f, 1.f);
        const float band = std::exp(-std::pow((r - 0.75f) * 8.f, 2.f));
        const Rgb rainbow = ColourRamp{
            {{0.f, Hex(0x6040ff)},
             {0.35f, Hex(0x20c0ff)},
             {0.55f, Hex(0x40ff80)},
             {0.75f, Hex(0xffe040)},
             {1.f,
              Hex(0xff4020)}}}.Sample(t);
        return rainbow * (0.5f * band);
    });
    c.FloorToBlack();
    c.ClearBorder();
    return c;
}

const ColourRamp kIce{{{0.f, Hex(0xffffff)}, {0.6f, Hex(0xd8f0ff)}, {1.f, Hex(0x8fc8ff)}}};

PictureCanvas NeedOf()
{
    PictureCanvas c(188, 38);
    PictureMask art(188, 38);
    DrawKeyedText(c, art, "IN NEED OF", FitText("IN NEED OF", TextStyle{FontFace::Sans, 30.f, 1.f, 1.f}, 176), 94, 19,
                  kIce, Hex(0x0c2a5a), 2.5f);
    c.KeyTo(art);
    return c;
}

PictureCanvas NeedOfB()
{
    PictureCanvas c(320, 80);
    PictureMask art(320, 80);
    const ColourRamp warm{{{0.f, Hex(0xfff6c0)}, {0.5f, Hex(0xffc840)}, {1.f, Hex(0xff7020)}}};
    DrawKeyedText(c, art, "FRESH AIR", TextStyle{FontFace::Sans, 46.f, 1.f, 3.f}, 160, 58, warm, Hex(0x5a1800), 3.f);
    c.KeyTo(art);
    return c;
}

// A surfer on a board, knees bent, arms out for balance, around (x, y) at scale s, built of
// rounded limbs.
void DrawSurfer(PictureMask& m, float x, float y, float s, float tilt)
{
    const float ct = std::cos(tilt), st = std::sin(tilt);
    auto X = [&](float px, float py) { return x + (px * ct - py * st) * s; };
    auto Y = [&](float px, float py) { return y + (px * st + py * ct) * s; };
    auto limb = [&](float ax, float ay, float bx, float by, float w) {
        m.Line(X(ax, ay), Y(ax, ay), X(bx, by), Y(bx, by), w * s);
    };
    limb(-32, 3, 32, -1, 2.6f);     // board
    limb(-10, -1, -13, -14, 2.4f);  // shins
    limb(10, -2, 7, -15, 2.4f);
    limb(-13, -14, 0, -25, 3.0f);  // thighs
    limb(7, -15, 2, -26, 3.0f);
    limb(1, -26, 3, -42, 4.6f);    // torso
    limb(3, -42, -12, -46, 1.9f);  // arms
    limb(-12, -46, -25, -42, 1.7f);
    limb(3, -42, 16, -39, 1.9f);
    limb(16, -39, 27, -44, 1.7f);
    m.Circle(X(5, -51), Y(5, -51), 5.2f * s);
}

PictureCanvas SkySurf()
{
    PictureCanvas c(320, 240);
    DrawSky(c, ColourRamp{{{0.f, Hex(0x0a3a8a)}, {0.55f, Hex(0x3d8fe0)}, {1.f, Hex(0xbfe6ff)}}}, Hex(0xffffff), 0.9f,
            44, 1.3f);
    DrawSun(c, 250, 52, 16, Hex(0xfff0c0));
    PictureMask surfer(320, 240);
    DrawSurfer(surfer, 130, 150, 2.2f, -0.25f);
    c.AddLight(surfer.Blurred(6), 0, 0, Hex(0xffffff), 0.5f);
    c.Paint(surfer, 0, 0, [](int, int y) { return Mix(Hex(0x141a3a), Hex(0x2a1030), (y - 60) / 120.f); });
    PictureMask title(320, 240);
    DrawTextCentred(title, "SKY SURF", TextStyle{FontFace::SansOblique, 44.f, 1.f, 2.f}, 160, 210);
    c.Darken([shadow = title.Blurred(3)](int x, int y) { return 1.f - 0.7f * shadow.Sample(x - 3, y - 3); });
    DrawGlowText(c, "SKY SURF", TextStyle{FontFace::SansOblique, 44.f, 1.f, 2.f}, 160, 210,
                 ColourRamp{{{0.f, Hex(0xffffff)}, {1.f, Hex(0xffe070)}}}, Hex(0x1040a0), 5, 0.9f);
    return c;
}

// Brushed blue metal with a light bevel along the opening: the frame around the overlays.
Rgb FrameMetal(int x, int y)
{
    const float grain = 0.85f + 0.15f * ValueNoise(x * 0.08f, y * 1.3f, 9);
    return Mix(Hex(0x20345c), Hex(0x6c8cc0), 0.35f + 0.3f * std::sin(y * 0.19f + x * 0.05f)) * grain;
}

// The whole frame as one mask on the screen: 320 x 240 with a rounded opening.
PictureMask FrameMask()
{
    PictureMask m(320, 240);
    m.Rect(0, 0, 320, 240);
    PictureMask hole(320, 240);
    hole.RoundRect(kFrameSide, kFrameTop, 320 - kFrameSide, 240 - kFrameBottom, kFrameCorner);
    m.Subtract(hole, 0, 0);
    return m.Thresholded(0.5f);
}

PictureCanvas FramePiece(int x0, int y0, int w, int h)
{
    const PictureMask frame = FrameMask();
    PictureMask opening = PictureMask(320, 240);
    opening.RoundRect(kFrameSide, kFrameTop, 320 - kFrameSide, 240 - kFrameBottom, kFrameCorner);
    const PictureMask rim = opening.Dilated(2.5f);
    PictureCanvas c(w, h);
    PictureMask art(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = x + x0, sy = y + y0;
            if (frame.At(sx, sy) < 0.5f)
                continue;
            art.At(x, y) = 1.f;
            Rgb col = FrameMetal(sx, sy);
            // bright bevel right at the opening, dark groove on the outer border
            const float bevel = rim.At(sx, sy);
            col = Mix(col, Hex(0xcfe6ff), bevel * 0.8f);
            if (sx < 3 || sy < 3 || sx > 316 || sy > 236)
                col = col * 0.6f;
            c.At(x, y) = col;
        }
    c.KeyTo(art);
    return c;
}

PictureCanvas MaskTop() { return FramePiece(0, 0, 320, kFrameTop); }
PictureCanvas MaskBottom() { return FramePiece(0, 240 - kFrameBottom, 320, kFrameBottom); }
PictureCanvas MaskLeft() { return FramePiece(0, kFrameTop, kFrameSide + kFrameCorner, 240 - kFrameTop - kFrameBottom); }
PictureCanvas MaskRight()
{
    return FramePiece(320 - kFrameSide - kFrameCorner, kFrameTop, kFrameSide + kFrameCorner,
                      240 - kFrameTop - kFrameBottom);
}

// Full-screen glowing words inside the frame's opening, over black.
PictureCanvas Overlay(const char* line1, const char* line2, Rgb glow, const ColourRamp& fill)
{
    PictureCanvas c(320, 240);
    DrawGlowText(c, line1, FitText(line1, TextStyle{FontFace::Sans, 40.f, 1.f, 2.f}, 250), 160, 96, fill, glow, 6,
                 1.1f);
    DrawGlowText(c, line2, FitText(line2, TextStyle{FontFace::Sans, 52.f, 1.f, 3.f}, 260), 160, 150, fill, glow, 7,
                 1.1f);
    // thin light lines above and below
    PictureMask lines(320, 240);
    lines.Line(60, 62, 260, 62, 0.7f);
    lines.Line(60, 184, 260, 184, 0.7f);
    c.AddLight(lines, 0, 0, glow, 1.2f);
    c.AddLight(lines.Blurred(3), 0, 0, glow, 1.0f);
    c.FloorToBlack();
    c.ClearBorder();
    return c;
}

PictureCanvas WingsOfDestiny()
{
    return Overlay("WINGS OF", "DESTINY", Hex(0xff5a20),
                   ColourRamp{{{0.f, Hex(0xffffff)}, {0.5f, Hex(0xffe080)}, {1.f, Hex(0xff8030)}}});
}
PictureCanvas TouchTheSky()
{
    return Overlay("TOUCH THE", "SKY", Hex(0x2a8cff),
                   ColourRamp{{{0.f, Hex(0xffffff)}, {0.5f, Hex(0xc8f0ff)}, {1.f, Hex(0x60b0ff)}}});
}

}  // namespace

void AddSkySurfPictures(ContentKit& kit)
{
    AddPicture(kit, "skylens1.gif", Lens1);
    AddPicture(kit, "skylens2.gif", Lens2);
    AddPicture(kit, "skylens3.gif", Lens3);
    AddPicture(kit, "skylens4.gif", Lens4);
    AddPicture(kit, "skylens5.gif", Lens5);
    AddPicture(kit, "skylens6.gif", Lens6);
    AddPicture(kit, "skylens7.gif", Lens7);
    AddPicture(kit, "needof.gif", NeedOf);
    AddPicture(kit, "needofb.gif", NeedOfB);
    AddPicture(kit, "skysurf.jpg", SkySurf);
    AddPicture(kit, "maskleft.gif", MaskLeft);
    AddPicture(kit, "maskrigh.gif", MaskRight);
    AddPicture(kit, "maskhaut.gif", MaskTop);
    AddPicture(kit, "maskbas.gif", MaskBottom);
    AddPicture(kit, "wofdesti.jpg", WingsOfDestiny);
    AddPicture(kit, "touchsky.jpg", TouchTheSky);
}
