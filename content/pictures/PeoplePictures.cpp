// The portrait part's two pictures, the greetings logos (one per greeted craft; additive,
// 320 x 48, so a logo at the table's lowest height 190 still ends inside the frame), the baby
// part's three credits (additive, 320 x 96, shaken about (0, 142)) and its closing picture.
// File names and labels come from the table the parts share.
#include "ContentKit.h"
#include "PictureFiles.h"
#include "PictureGroups.h"
#include "PictureLooks.h"
#include "parts/PartPictures.h"

#include <algorithm>
#include <cmath>

using namespace pictures;

namespace {

// A head in profile facing right, with neck and shoulders, placed at (ox, oy), scale s: the
// outline's control points joined by a Catmull-Rom curve, so the head is round, not faceted.
std::vector<float> Profile(float ox, float oy, float s)
{
    // Outline points as x, y pairs, drawn around (150, 150), which lands on (ox, oy). With ox 120,
    // oy 150 and s 1.05 the nose tip (230, 144) goes to (204, 143.7). The first and last points
    // map to y 255, below a 240-high picture, so the flat closing edge of the bust stays out of
    // sight.
    static const float pts[] = {40,  250, 60,  236, 112, 222, 118, 196, 104, 168, 96,  130, 104, 92,  128, 68,
                                162, 60,  194, 72,  208, 96,  212, 112, 214, 124, 230, 144, 216, 152, 219, 160,
                                214, 165, 218, 172, 210, 188, 196, 196, 182, 202, 178, 218, 230, 234, 262, 250};
    const size_t n = std::size(pts) / 2;
    std::vector<float> v;
    for (size_t i = 0; i + 1 < n; ++i) {
        // The ends have no neighbour outside the list, so the end point stands in for it: the
        // first segment uses point 0 twice, the last one point n - 1 twice.
        const size_t i0 = i ? i - 1 : 0, i2 = i + 1, i3 = std::min(n - 1, i + 2);
        // Each segment gives t = 0 to 7/8 only; its end is the next segment's t = 0, so no point
        // appears twice.
        for (int k = 0; k < 8; ++k) {
            const float t = k / 8.f, t2 = t * t, t3 = t2 * t;
            for (int a = 0; a < 2; ++a) {
                const float p0 = pts[2 * i0 + a], p1 = pts[2 * i + a], p2 = pts[2 * i2 + a], p3 = pts[2 * i3 + a];
                // At t = 0 this is exactly p1 and at t = 1 exactly p2, so the curve passes through
                // every control point.
                const float q = 0.5f * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 +
                                        (3 * p1 - p0 - 3 * p2 + p3) * t3);
                v.push_back((a ? oy : ox) + (q - 150) * s);
            }
        }
    }
    // The loops stop an eighth short of the last control point, so it is added by hand: 24 points
    // give 23 * 8 + 1 = 185 vertices.
    v.push_back(ox + (pts[2 * (n - 1)] - 150) * s);
    v.push_back(oy + (pts[2 * (n - 1) + 1] - 150) * s);
    return v;
}

// Filled by position in Portrait1 and Portrait2. The last five fields share one type, so
// reordering them would swap colours without a compile error.
struct PortraitLook {
    ColourRamp background;
    Rgb halo, rim, skinDark, skinLight, dots;
};

// Paints from back to front: background, sticks, the head as one silhouette, goggle details,
// label, vignette. `cap` chooses between cap with sticks and goggles with strap.
PictureCanvas Portrait(const PortraitLook& look, const char* label, bool cap)
{
    PictureCanvas c(320, 240);
    const float hx = 120, hy = 150, s = 1.05f;
    c.Shade([&](int x, int y) {
        // The halo is centred at (140, 110), behind the head. Its strength is 1.2 there, 0.6 at 50
        // pixels and 0.24 at 100.
        const float dx = x - hx - 20, dy = y - 110, r = std::sqrt(dx * dx + dy * dy);
        Rgb col = look.background.Sample(y / 240.f) + look.halo * (1.2f / (1.f + r * r / 2500.f));
        // halftone dots growing towards the lower right
        const float cell = 6.f, fx = std::fmod(x, cell) - cell / 2, fy = std::fmod(y, cell) - cell / 2;
        // The radius grows with x + y: 0 in the top left corner, 1.3 in the middle of the picture,
        // just under 2.6 at the bottom right. That stays below half a cell (3), so neighbouring
        // dots don't merge.
        const float dotR = 2.6f * std::clamp((x + y) / 560.f, 0.f, 1.f);
        if (fx * fx + fy * fy < dotR * dotR)
            col = Mix(col, look.dots, 0.35f);
        return col;
    });
    PictureMask head(320, 240);
    head.Polygon(Profile(hx, hy, s));
    if (cap) {
        // a cap: crown dome and a brim reaching forward
        PictureMask capMask(320, 240);
        capMask.Ellipse(hx + 8 * s, hy - 64 * s, 58 * s, 36 * s);
        PictureMask cut(320, 240);
        // Cuts the ellipse off just below its centre, leaving the dome. The brim has to be added
        // after the cut, because it reaches down to hy - 58 * s and would lose its lower part.
        cut.Rect(0, hy - 62 * s, 320, 240);
        capMask.Subtract(cut, 0, 0);
        capMask.Polygon(
            {hx + 36 * s, hy - 72 * s, hx + 98 * s, hy - 64 * s, hx + 96 * s, hy - 58 * s, hx + 36 * s, hy - 60 * s});
        // Joined to the head's mask, so skin shading and rim light treat head and cap as one
        // shape.
        head.Max(capMask, 0, 0);
        // crossed sticks behind
        PictureMask sticks(320, 240);
        sticks.Line(214, 62, 304, 226, 3.f);
        sticks.Line(304, 62, 214, 226, 3.f);
        c.Paint(sticks, 0, 0, Hex(0xe8c890));
    } else {
        // sky goggles over the eyes, with a glint
        PictureMask goggles(320, 240);
        goggles.RoundRect(hx + 44 * s, hy - 44 * s, hx + 66 * s, hy - 30 * s, 6 * s);
        head.Max(goggles, 0, 0);
    }
    // Taken after the cap or goggles have joined the mask, so the rim light follows their edges
    // too.
    const PictureMask soft = head.Blurred(2);
    c.Paint(head, 0, 0, [&](int x, int y) {
        Rgb col = Mix(look.skinLight, look.skinDark, std::clamp((x - hx + 60) / 160.f, 0.f, 1.f));
        // rim light on the edges that face the halo (up and right)
        const float rim = std::max(0.f, soft.Sample(x - 3, y + 3) - soft.Sample(x, y) + 0.02f) * 3.f;
        return col + look.rim * std::min(1.f, rim);
    });
    if (!cap) {
        PictureMask lens(320, 240);
        // Inset by 2 to 3 units from the goggles' shape, so a dark frame stays visible around the
        // lens.
        lens.RoundRect(hx + 47 * s, hy - 42 * s, hx + 64 * s, hy - 32 * s, 4 * s);
        c.Paint(lens, 0, 0, [&](int x, int y) {
            return Mix(Hex(0x60d0ff), Hex(0xffe0a0), std::clamp((y - hy + 42 * s) / (10 * s), 0.f, 1.f));
        });
        PictureMask glint(320, 240);
        glint.Line(hx + 52 * s, hy - 40 * s, hx + 56 * s, hy - 34 * s, 1.f);
        c.AddLight(glint, 0, 0, Hex(0xffffff), 0.8f);
        PictureMask strap(320, 240);
        strap.Line(hx - 48 * s, hy - 30 * s, hx + 46 * s, hy - 38 * s, 3.f * s);
        c.Paint(strap, 0, 0, look.skinLight * 1.6f);
    }
    DrawGlowText(c, label, FitText(label, TextStyle{FontFace::SerifItalic, 24.f}, 120), 250, 26,
                 ColourRamp{{{0.f, Hex(0xffffff)}, {1.f, look.rim}}}, look.skinDark, 4, 0.7f);
    Vignette(c, 0.4f);
    return c;
}

PictureCanvas Portrait1()
{
    return Portrait({ColourRamp{{{0.f, Hex(0x3a1030)}, {0.6f, Hex(0xb04030)}, {1.f, Hex(0xffa040)}}}, Hex(0xffc070),
                     Hex(0xffe0a0), Hex(0x1a0810), Hex(0x40141c), Hex(0xffe0b0)},
                    kPortraitPictures[0].label, false);
}

PictureCanvas Portrait2()
{
    return Portrait({ColourRamp{{{0.f, Hex(0x081838)}, {0.6f, Hex(0x2a3a8a)}, {1.f, Hex(0x50c0e0)}}}, Hex(0x70c0ff),
                     Hex(0xb0f0ff), Hex(0x060a18), Hex(0x141c40), Hex(0xc0f0ff)},
                    kPortraitPictures[1].label, true);
}

// Greetings: the look varies with the logo's place in the table.
const ColourRamp kLogoFills[6] = {
    ColourRamp{{{0.f, Hex(0xffffff)}, {1.f, Hex(0xffb040)}}}, ColourRamp{{{0.f, Hex(0xe8fbff)}, {1.f, Hex(0x40b0ff)}}},
    ColourRamp{{{0.f, Hex(0xffffff)}, {1.f, Hex(0xff50c0)}}}, ColourRamp{{{0.f, Hex(0xf0ffe0)}, {1.f, Hex(0x60e060)}}},
    ColourRamp{{{0.f, Hex(0xfff8d0)}, {1.f, Hex(0xff6030)}}}, ColourRamp{{{0.f, Hex(0xf4e8ff)}, {1.f, Hex(0xa070ff)}}},
};
const Rgb kLogoGlows[6] = {Hex(0xff6a00), Hex(0x0060ff), Hex(0xc00090), Hex(0x00a040), Hex(0xd02000), Hex(0x6020e0)};
// Indexed by (i * 5) % 6, which runs 0, 5, 4, 3, 2, 1, so the faces go through the table backwards
// while the colours go forwards.
const FontFace kLogoFaces[6] = {FontFace::Sans, FontFace::SerifItalic,   FontFace::SansOblique,
                                FontFace::Mono, FontFace::SansCondensed, FontFace::Serif};

PictureCanvas Logo(int i)
{
    PictureCanvas c(320, 48);
    const std::string text = kGreetingLogos[i].label;
    // The i / 6 term shifts the decoration after each round of colours, so a pair of look and
    // decoration returns after 24 logos; i % 4 alone would repeat after 12. Logo 12 has look 0
    // like logo 0, but decoration 2 instead of 0.
    const int look = i % 6, deco = (i / 6 + i) % 4;
    // With the text held to 244, the widest decoration, the sparkles, ends 122 + 14 + 7 = 143 from
    // the centre, inside the 320 width.
    const TextStyle style = FitText(text, TextStyle{kLogoFaces[(i * 5) % 6], 34.f, 1.f, 1.f}, 244.f);
    const float w = MeasureText(text, style).width;
    PictureMask extra(320, 48);
    if (deco == 1) {  // a light bar under the words
        extra.Line(160 - w / 2, 42, 160 + w / 2, 42, 0.8f);
    } else if (deco == 2) {  // sparkles at both ends
        for (float side : {-1.f, 1.f}) {
            const float x = 160 + side * (w / 2 + 14);
            extra.Line(x - 7, 24, x + 7, 24, 0.6f);
            extra.Line(x, 17, x, 31, 0.6f);
        }
    } else if (deco == 3) {  // brackets
        extra.Line(160 - w / 2 - 10, 8, 160 - w / 2 - 10, 40, 0.8f);
        extra.Line(160 + w / 2 + 10, 8, 160 + w / 2 + 10, 40, 0.8f);
    }
    c.AddLight(extra.Blurred(2), 0, 0, kLogoGlows[look], 1.5f);
    c.AddLight(extra, 0, 0, Hex(0xffffff), 0.9f);
    DrawGlowText(c, text, style, 160, 24, kLogoFills[look], kLogoGlows[look], 3, 1.2f);
    // nothing touches the first and last rows
    c.FadeEdges(4.f);
    c.FloorToBlack();
    return c;
}

// AddPicture is given functions without parameters, so the logo's index becomes a template
// argument and each logo gets a function of its own.
template <int I>
PictureCanvas LogoAt()
{
    return Logo(I);
}

// The fold over the comma operator registers the logos in table order.
template <int... I>
void AddLogos(ContentKit& kit, std::integer_sequence<int, I...>)
{
    (AddPicture(kit, kGreetingLogos[I].file, &LogoAt<I>), ...);
}

// Credits: the role in big glowing letters, what it covered beneath.
PictureCanvas Credit(const char* role, const char* detail, Rgb glow, const ColourRamp& fill)
{
    PictureCanvas c(320, 96);
    DrawGlowText(c, role, FitText(role, TextStyle{FontFace::Sans, 46.f, 1.f, 4.f}, 280), 160, 36, fill, glow, 5, 1.1f);
    DrawGlowText(c, detail, FitText(detail, TextStyle{FontFace::SansOblique, 15.f, 1.f, 1.f}, 250), 160, 76,
                 ColourRamp{{{0.f, Hex(0xffffff)}, {1.f, Hex(0xe0e0e0)}}}, glow, 3, 0.8f);
    c.FadeEdges(4.f);
    c.FloorToBlack();
    return c;
}

PictureCanvas CreditA()
{
    return Credit("CODE", "engine, effects and sync", Hex(0x20a0ff),
                  ColourRamp{{{0.f, Hex(0xffffff)}, {1.f, Hex(0x80d0ff)}}});
}
PictureCanvas CreditB()
{
    return Credit("MUSIC", "tracked by ear, played by the bot", Hex(0xff4080),
                  ColourRamp{{{0.f, Hex(0xffffff)}, {1.f, Hex(0xffa0d0)}}});
}
PictureCanvas CreditC()
{
    return Credit("GRAPHICS", "pictures, models and scenes", Hex(0xffa020),
                  ColourRamp{{{0.f, Hex(0xffffff)}, {1.f, Hex(0xffe080)}}});
}

// The closing picture: a moonlit sea, and a promise that one more part is coming.
PictureCanvas Over()
{
    PictureCanvas c(320, 240);
    c.VerticalGradient(
        ColourRamp{{{0.f, Hex(0x02040e)}, {0.58f, Hex(0x1c2a5a)}, {0.6f, Hex(0x0c1430)}, {1.f, Hex(0x02040a)}}});
    DrawStars(c, 110, 17, 130);
    DrawSun(c, 230, 60, 12, Hex(0x8090c0));
    // the moon's path on the water
    c.Shade([src = c](int x, int y) {
        Rgb col = src.At(x, y);
        if (y > 144) {
            // The noise changes 7.5 times faster down than across, which makes flat, wide ripples.
            const float wave = ValueNoise(x * 0.08f, y * 0.6f, 3);
            // Centred under the moon at x 230 and widening towards the viewer: the spread is about
            // 8 at the horizon and 41 in the bottom row.
            const float path = std::exp(-std::pow((x - 230) / (8.f + (y - 144) * 0.35f), 2.f));
            // Cubing breaks the path into glints: a wave of 0.5 drops to 0.125, while 0.9 keeps
            // 0.73.
            col = col + Rgb{200, 210, 255} * (path * std::pow(wave, 3.f) * 1.4f);
        }
        return col;
    });
    DrawGlowText(c, "OVER?", TextStyle{FontFace::Sans, 50.f, 1.f, 5.f}, 136, 96,
                 ColourRamp{{{0.f, Hex(0xffffff)}, {1.f, Hex(0xb0c8ff)}}}, Hex(0x3060ff), 7, 1.f);
    DrawGlowText(c, "not yet... one more beat", TextStyle{FontFace::SerifItalic, 18.f}, 160, 206,
                 ColourRamp{{{0.f, Hex(0xffe8c0)}, {1.f, Hex(0xffc080)}}}, Hex(0xff7020), 3, 0.8f);
    return c;
}

}  // namespace

void AddPeoplePictures(ContentKit& kit)
{
    // The index here must match the one whose label Portrait1 draws, or file and caption part
    // ways; the same holds for Portrait2.
    AddPicture(kit, kPortraitPictures[0].file, Portrait1);
    AddPicture(kit, kPortraitPictures[1].file, Portrait2);
    // Expands to the indices 0 to kGreetingLogoCount - 1, so the count must not exceed the entries
    // of kGreetingLogos.
    AddLogos(kit, std::make_integer_sequence<int, kGreetingLogoCount>{});
    AddPicture(kit, kCreditPictures[0].file, CreditA);
    AddPicture(kit, kCreditPictures[1].file, CreditB);
    AddPicture(kit, kCreditPictures[2].file, CreditC);
    AddPicture(kit, "over.jpg", Over);
}
