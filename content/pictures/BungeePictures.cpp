// The bungee part: the centred caption (keyed), the banded picture (additive; its three bands
// are the rows 15-69, 70-123 and 124-180, each drawn as a slice, so nothing crosses a band's
// edge), the dropping caption (keyed, at x 163: it fits in the right half), the ground seen
// from above and the closing picture.
#include "ContentKit.h"
#include "PictureGroups.h"
#include "PictureLooks.h"

#include <algorithm>
#include <cmath>

using namespace pictures;

namespace {

const ColourRamp kHot{{{0.f, Hex(0xffffff)}, {0.45f, Hex(0xfff07a)}, {1.f, Hex(0xff5a1e)}}};

PictureCanvas TheWay()
{
    PictureCanvas c(272, 60);
    PictureMask art(272, 60);
    DrawKeyedText(c, art, "THE WAY DOWN", FitText("THE WAY DOWN", TextStyle{FontFace::Sans, 40.f, 1.f, 2.f}, 258), 136,
                  30, kHot, Hex(0x4a0a10), 3.f);
    c.KeyTo(art);
    return c;
}

// One band: a word and a light bar, all inside rows [top, bottom].
void Band(PictureCanvas& c, int top, int bottom, const char* word, float cx, Rgb glow)
{
    PictureCanvas band(320, bottom - top + 1);
    const float h = float(bottom - top + 1);
    PictureMask bar(320, band.Height());
    bar.Rect(0, h - 5, 320, h - 3);
    band.AddLight(bar, 0, 0, glow, 0.7f);
    DrawGlowText(band, word, TextStyle{FontFace::Sans, h * 0.78f, 1.f, 3.f}, cx, h * 0.44f, kHot, glow, 4, 1.f);
    // keep the band's first and last rows dark so the slices meet cleanly
    band.Darken([&](int, int y) { return std::clamp(std::min(float(y), h - 1 - y) / 3.f, 0.f, 1.f); });
    c.Place(band, 0, top);
}

PictureCanvas Banded()
{
    PictureCanvas c(320, 240);
    Band(c, 15, 69, "NO FEAR", 160, Hex(0xff3a10));
    Band(c, 70, 123, "FREE", 150, Hex(0xff8a10));
    Band(c, 124, 180, "FALL!", 172, Hex(0xffc020));
    c.FloorToBlack();
    return c;
}

PictureCanvas FreeText()
{
    PictureCanvas c(150, 64);
    PictureMask art(150, 64);
    DrawKeyedText(c, art, "FREE!", FitText("FREE!", TextStyle{FontFace::SansOblique, 52.f, 1.f, 1.f}, 138), 75, 32,
                  ColourRamp{{{0.f, Hex(0xffffff)}, {1.f, Hex(0x9fe0ff)}}}, Hex(0x08285a), 3.f);
    c.KeyTo(art);
    return c;
}

// Fields, woods and a river far below.
PictureCanvas Ground()
{
    PictureCanvas c(320, 240);
    const Rgb fields[5] = {Hex(0x6f8f2a), Hex(0x9aa83a), Hex(0xc2b060), Hex(0x4f7a2a), Hex(0x8a6a3a)};
    c.Shade([&](int x, int y) {
        // patchwork: cells of a warped grid
        const float wx = x + 18.f * (Fbm(x * 0.01f, y * 0.01f, 3, 4) - 0.5f),
                    wy = y + 18.f * (Fbm(x * 0.01f, y * 0.01f, 3, 8) - 0.5f);
        const int cx = int(std::floor(wx / 38.f)), cy = int(std::floor(wy / 30.f));
        Rgb col = fields[int(HashUnit(uint32_t(cx), uint32_t(cy), 3) * 5) % 5];
        // furrows and texture
        col = col * (0.9f + 0.1f * std::sin((HashUnit(uint32_t(cx), uint32_t(cy), 5) > 0.5f ? wx : wy) * 1.6f));
        col = col * (0.85f + 0.3f * Fbm(x * 0.15f, y * 0.15f, 3, 12));
        const float fx = wx - cx * 38.f, fy = wy - cy * 30.f;
        if (fx < 1.2f || fy < 1.2f)
            col = Mix(col, Hex(0x3a5a1a), 0.7f);  // hedges
        // woods
        const float wood = Fbm(x * 0.02f, y * 0.02f, 5, 21);
        if (wood > 0.6f)
            col = Mix(Hex(0x2a4a1a), Hex(0x1a3010), Fbm(x * 0.3f, y * 0.3f, 2, 22)) * (0.9f + 0.3f * (wood - 0.6f));
        // the river winds from top to bottom
        const float rx = 170 + 50 * std::sin(y * 0.018f) + 20 * (Fbm(0.5f, y * 0.01f, 3, 40) - 0.5f) * 4;
        const float d = std::fabs(x - rx);
        if (d < 9)
            col = Mix(Hex(0x3a78b0), Hex(0x9ad0f0), 0.3f + 0.3f * ValueNoise(x * 0.3f, y * 0.1f, 7));
        else if (d < 12)
            col = Mix(col, Hex(0xc8b890), 0.6f);
        return col;
    });
    // a haze, lighter at the top (farther away)
    c.Shade([src = c](int x, int y) { return Mix(src.At(x, y), Hex(0xdde8f0), 0.25f * (1.f - y / 240.f)); });
    return c;
}

PictureCanvas Closing()
{
    PictureCanvas c(320, 240);
    DrawSky(c, ColourRamp{{{0.f, Hex(0x20104a)}, {0.5f, Hex(0xc04a5a)}, {0.8f, Hex(0xffa050)}, {1.f, Hex(0xffd890)}}},
            Hex(0xffc0a0), 0.4f, 61);
    DrawSun(c, 230, 150, 20, Hex(0xff8040));
    PictureMask land(320, 240);
    // canyon walls and the bridge between them
    land.Polygon({0, 240, 0, 110, 40, 118, 70, 112, 92, 130, 96, 240});
    land.Polygon({320, 240, 320, 100, 280, 108, 250, 104, 232, 128, 226, 240});
    land.Rect(60, 104, 262, 111);
    for (int i = 0; i < 9; ++i)
        land.Line(80.f + i * 20.f, 104, 80.f + i * 20.f, 96, 0.8f);
    land.Line(60, 96, 262, 96, 0.7f);
    // the river far below, catching the sunset
    PictureMask river(320, 240);
    land.Polygon({90, 240, 96, 226, 230, 226, 236, 240});
    c.Paint(land, 0, 0, [](int x, int y) {
        // dark rock with faint strata
        const float strata = Fbm(x * 0.04f, y * 0.2f, 4, 71);
        return Mix(Hex(0x2a1020), Hex(0x120818), (y - 100) / 140.f) * (0.8f + 0.45f * strata);
    });
    river.Polygon({138, 240, 154, 226, 164, 226, 180, 240});
    c.Paint(river, 0, 0,
            [](int x, int y) { return Mix(Hex(0xffc080), Hex(0xc05060), ValueNoise(x * 0.3f, y * 0.9f, 4)); });
    // the cord and the jumper, head down, arms reaching for the river
    PictureMask jumper(320, 240);
    jumper.Line(150, 111, 151, 174, 0.6f);
    jumper.Line(151, 174, 152, 192, 2.6f);  // legs together
    jumper.Line(152, 192, 153, 208, 3.6f);  // body
    jumper.Circle(153, 214, 4.6f);
    jumper.Line(153, 206, 145, 218, 1.5f);  // arms
    jumper.Line(145, 218, 142, 227, 1.3f);
    jumper.Line(153, 206, 161, 218, 1.5f);
    jumper.Line(161, 218, 164, 227, 1.3f);
    c.Paint(jumper, 0, 0, Hex(0x140814));
    DrawGlowText(c, "BUNGEE", TextStyle{FontFace::Sans, 50.f, 1.f, 4.f}, 160, 42, kHot, Hex(0xff4010), 5, 1.f);
    Vignette(c, 0.3f);
    return c;
}

}  // namespace

void AddBungeePictures(ContentKit& kit)
{
    AddPicture(kit, "theway.gif", TheWay);
    AddPicture(kit, "nofff.jpg", Banded);
    AddPicture(kit, "freetxt.gif", FreeText);
    AddPicture(kit, "freegrnd.jpg", Ground);
    AddPicture(kit, "bungee.jpg", Closing);
}
