// The title part: the count-down numbers and their disc, the disc's dissolve order and the
// title picture.
//   numbers 38 x 106, drawn additively at (141, 67): centred on the screen
//   disc and dissolve order 254 x 210, drawn half-blended at (33, 15): centred on the screen
#include "ContentKit.h"
#include "PictureGroups.h"
#include "PictureLooks.h"

#include "core/qarMath.h"

#include <algorithm>
#include <cmath>

using namespace pictures;

namespace {

constexpr int kNumberW = 38, kNumberH = 106;
constexpr int kDiscW = 254, kDiscH = 210;
constexpr float kDiscR = 103.f;

PictureCanvas Number(const char* digit)
{
    PictureCanvas c(kNumberW, kNumberH);
    TextStyle style{FontFace::SansCondensed, 118.f};
    style.stretch = std::min(1.f, 27.f / MeasureText(digit, style).width);
    const ColourRamp fill{{{0.f, Hex(0xffffff)}, {0.45f, Hex(0xfff3a0)}, {1.f, Hex(0xff9a1e)}}};
    DrawGlowText(c, digit, style, kNumberW / 2.f, kNumberH / 2.f, fill, Hex(0xff6a00), 3, 1.1f);
    c.FloorToBlack();
    return c;
}

PictureCanvas Number1() { return Number("1"); }
PictureCanvas Number2() { return Number("2"); }
PictureCanvas Number3() { return Number("3"); }

// A sonar disc: deep blue rings, a bright rim, radial ticks and a cool glow in the middle.
PictureCanvas Disc()
{
    PictureCanvas c(kDiscW, kDiscH);
    const float cx = kDiscW / 2.f, cy = kDiscH / 2.f;
    c.Shade([&](int x, int y) {
        const float dx = x + 0.5f - cx, dy = y + 0.5f - cy, r = std::sqrt(dx * dx + dy * dy) / kDiscR;
        if (r > 1.f + 1.f / kDiscR)
            return Rgb{};
        const float a = qarAtan2(dy, dx);
        Rgb col = Mix(Hex(0x2c8cff), Hex(0x061a5a), std::pow(r, 0.8f));
        // concentric grooves and twelve ticks
        const float groove = 0.5f + 0.5f * std::cos(r * 6.2831853f * 7.f);
        col = col + Rgb{40, 90, 140} * std::pow(groove, 8.f) * (1.f - r * 0.5f);
        const float tick = std::pow(std::fabs(std::cos(a * 6.f)), 60.f) * (r > 0.72f ? 1.f : 0.f);
        col = col + Rgb{120, 200, 255} * tick * 0.8f;
        const float rim = std::exp(-std::pow((r - 0.965f) * 40.f, 2.f));
        col = Mix(col, Hex(0xd8f4ff), rim);
        const float core = std::exp(-r * r * 9.f);
        col = col + Rgb{50, 90, 150} * core;
        // antialiased outer edge, never darker than a few levels inside
        const float edge = std::clamp((1.f - r) * kDiscR + 0.5f, 0.f, 1.f);
        return edge < 0.5f ? Rgb{} : col;
    });
    return c;
}

// Green 1-63 inside the disc: the greenest pixels vanish first. The centre and swirling
// patches go first, the rim last; every pixel of the disc has some green so it all goes.
PictureCanvas DissolveOrder()
{
    PictureCanvas c(kDiscW, kDiscH);
    const float cx = kDiscW / 2.f, cy = kDiscH / 2.f;
    c.Shade([&](int x, int y) {
        const float dx = x + 0.5f - cx, dy = y + 0.5f - cy, r = std::sqrt(dx * dx + dy * dy) / kDiscR;
        if (r > 1.f + 1.f / kDiscR)
            return Rgb{};
        const float swirl = Fbm(x * 0.035f + r * 2.f, y * 0.035f, 4, 31);
        const float order = std::clamp(0.62f * (1.f - r) + 0.5f * swirl, 0.f, 1.f);
        const int g6 = 1 + int(std::lround(order * 62.f));
        return Rgb{0, float(g6 << 2 | g6 >> 4), 0};
    });
    return c;
}

PictureCanvas Title()
{
    PictureCanvas c(320, 240);
    const ColourRamp sky{{{0.f, Hex(0x0a0f3c)}, {0.45f, Hex(0x5a2a78)}, {0.72f, Hex(0xf0704a)}, {1.f, Hex(0xffd27a)}}};
    DrawSky(c, sky, Hex(0xffb089), 0.35f, 11);
    DrawStars(c, 90, 3, 90);
    DrawSun(c, 160, 214, 22, Hex(0xff9a50));
    // a city-block horizon of dark bricks
    PictureMask skyline(320, 240);
    PictureRandom rnd(8);
    PictureMask windows(320, 240);
    for (int x = 0; x < 320;) {
        const int w = 10 + int(rnd.Unit() * 22), h = 14 + int(rnd.Unit() * 34);
        skyline.Rect(float(x), float(240 - h), float(x + w), 240);
        // a few lit windows on each block
        for (int wy = 240 - h + 4; wy < 236; wy += 5)
            for (int wx = x + 3; wx + 2 < x + w - 1; wx += 5)
                if (rnd.Unit() < 0.3f)
                    windows.Rect(float(wx), float(wy), float(wx + 2), float(wy + 2));
        x += w + 1;
    }
    c.Paint(skyline, 0, 0, [](int x, int y) { return Mix(Hex(0x1a0c24), Hex(0x3a1430), (240 - y) / 50.f); });
    c.Paint(windows, 0, 0, [](int x, int y) {
        return Mix(Hex(0xffd070), Hex(0xff9040), HashUnit(uint32_t(x / 5), uint32_t(y / 5), 2));
    });
    DrawBrickText(c, "BRIXO!", TextStyle{FontFace::Sans, 80.f, 0.9f, 2.f}, 160, 92, 7.f);
    DrawGlowText(c, "by Korvane", TextStyle{FontFace::SerifItalic, 26.f}, 160, 160,
                 ColourRamp{{{0.f, Hex(0xffffff)}, {1.f, Hex(0xffd9a0)}}}, Hex(0xff7a30), 4, 0.9f);
    Vignette(c, 0.35f);
    return c;
}

}  // namespace

void AddTitlePictures(ContentKit& kit)
{
    AddPicture(kit, "1go.gif", Number1);
    AddPicture(kit, "2go.gif", Number2);
    AddPicture(kit, "3go.gif", Number3);
    AddPicture(kit, "gorond.gif", Disc);
    AddPicture(kit, "godegra.gif", DissolveOrder);
    AddPicture(kit, "brixotitle.jpg", Title);
}
