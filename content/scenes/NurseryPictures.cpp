#include "scenes/NurseryPictures.h"

#include "pictures/PictureFont.h"
#include "pictures/PictureLooks.h"

#include "core/qarMath.h"

#include <algorithm>
#include <cmath>

using namespace pictures;

namespace {

constexpr float kTau = 6.2831853f;

std::vector<float> StarPoints(float cx, float cy, float r, float inner = 0.45f, float turn = 0)
{
    std::vector<float> xy;
    for (int k = 0; k < 10; ++k) {
        const float a = kTau * float(k) / 10.f - kTau / 4 + turn, rr = k % 2 ? r * inner : r;
        xy.push_back(cx + rr * std::cos(a));
        xy.push_back(cy + rr * std::sin(a));
    }
    return xy;
}

// A star drawn again one picture over in every direction, so that a wrapped texture tiles.
void TiledStar(PictureMask& m, float cx, float cy, float r, float turn)
{
    const float w = float(m.Width()), h = float(m.Height());
    for (float ox : {-w, 0.f, w})
        for (float oy : {-h, 0.f, h})
            m.Polygon(StarPoints(cx + ox, cy + oy, r, 0.45f, turn));
}

// Bevelled edges of a rectangle: light on the top and left, shadow on the bottom and right.
float Bevel(float x, float y, float x0, float y0, float x1, float y1, float width)
{
    if (x < x0 || x > x1 || y < y0 || y > y1)
        return 1.f;
    const float l = x - x0, t = y - y0, r = x1 - x, b = y1 - y;
    const float m = std::min({l, t, r, b});
    if (m > width)
        return 1.f;
    return m == l || m == t ? 1.18f : 0.78f;
}

}  // namespace

PictureCanvas NurseryWall()
{
    PictureCanvas c(256, 256);
    const Rgb paper{168, 196, 236}, stripe{184, 210, 244}, wood{238, 232, 214};
    // wallpaper: soft stripes, then the stars and little moons
    c.Shade([&](int x, int y) {
        const float n = TileFbm(float(x) * 0.0625f, float(y) * 0.0625f, 16, 3, 171);
        return ((x / 16) % 2 ? stripe : paper) * (0.94f + 0.1f * n);
    });
    PictureMask stars(256, 256), moons(256, 256);
    PictureRandom rnd(7);
    for (int i = 0; i < 8; ++i) {
        const float x = float(i % 4) * 64.f + 16.f + float(i / 4) * 32.f + rnd.Range(-6, 6),
                    y = 28.f + float(i / 4) * 64.f + rnd.Range(-6, 6);
        if (i % 3 == 1) {
            moons.Circle(x, y, 11);
            PictureMask bite(256, 256);
            bite.Circle(x + 6, y - 3, 9.5f);
            moons.Subtract(bite, 0, 0);
        } else {
            const float turn = rnd.Range(0, 1), size = 11.f + rnd.Range(0, 3);  // one draw a declarator
            TiledStar(stars, x, y, size, turn);
        }
    }
    c.Paint(stars.Dilated(1.2f), 0, 0, Rgb{200, 160, 60});
    c.Paint(stars, 0, 0, Rgb{255, 226, 110});
    c.Paint(moons, 0, 0, Rgb{255, 248, 220});
    // the cornice, the dado rail, the panelling and the skirting
    c.Shade([&](int x, int y) {
        const float v = float(y) / 255.f, fx = float(x);
        Rgb p = c.At(x, y);
        if (v < 0.03f)
            return wood * (1.05f - v * 4.f);
        if (v < 0.06f)
            return p * (0.75f + (v - 0.03f) / 0.03f * 0.25f);  // shadow under the cornice
        if (v >= 0.6f && v < 0.635f)
            return wood * (v < 0.61f ? 1.1f : v > 0.625f ? 0.75f : 1.f);
        if (v >= 0.635f && v < 0.93f) {
            const float px = std::fmod(fx, 64.f);
            const float b = Bevel(px, float(y), 8, 172, 56, 230, 3);
            const float n = TileFbm(fx * 0.125f, float(y) * 0.125f, 32, 2, 173);
            return Rgb{236, 226, 200} * ((v < 0.65f ? 0.8f : 1.f) * b * (0.95f + 0.08f * n));
        }
        if (v >= 0.93f)
            return wood * (v < 0.94f ? 1.12f : 0.92f);
        return p * (0.88f + 0.12f * v / 0.6f);  // the paper darkens towards the ceiling
    });
    return c;
}

PictureCanvas NurseryCeiling()
{
    PictureCanvas c(256, 256);
    c.Shade([](int x, int y) {
        const float dx = (float(x) - 127.5f) / 128.f, dy = (float(y) - 127.5f) / 128.f,
                    r = std::sqrt(dx * dx + dy * dy);
        const float n = Fbm(float(x) * 0.03f, float(y) * 0.03f, 4, 181);
        return Mix(Rgb{70, 90, 170}, Rgb{24, 30, 80}, std::clamp(r * 0.8f + 0.2f * n, 0.f, 1.f));
    });
    PictureMask stars(256, 256), small(256, 256);
    PictureRandom rnd(11);
    for (int i = 0; i < 22; ++i) {
        const float x = rnd.Range(16, 240), y = rnd.Range(16, 240);
        const float turn = rnd.Range(0, 1), radius = rnd.Range(4, 8);
        stars.Polygon(StarPoints(x, y, radius, 0.45f, turn));
    }
    for (int i = 0; i < 90; ++i) {
        const float r = rnd.Range(0.6f, 1.3f), y = rnd.Range(4, 252), x = rnd.Range(4, 252);
        small.Circle(x, y, r);
    }
    c.AddLight(stars.Blurred(3), 0, 0, Rgb{255, 220, 120}, 0.6f);
    c.Paint(stars, 0, 0, Rgb{255, 236, 150});
    c.Paint(small, 0, 0, Rgb{230, 235, 255});
    // a crescent moon with a glow, and the rose of the lamp's hook in the middle
    PictureMask moon(256, 256), bite(256, 256), rose(256, 256);
    moon.Circle(180, 70, 22);
    bite.Circle(192, 62, 20);
    moon.Subtract(bite, 0, 0);
    c.AddLight(moon.Blurred(8), 0, 0, Rgb{255, 240, 190}, 0.5f);
    c.Paint(moon, 0, 0, Rgb{255, 246, 210});
    rose.Circle(128, 128, 9);
    c.Paint(rose, 0, 0, Rgb{236, 232, 220});
    return c;
}

PictureCanvas FloorBoards()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        const int board = x / 16;
        const float offset = HashUnit(uint32_t(board), 0, 191) * 128.f;
        const float along = std::fmod(float(y) + offset, 128.f);
        const float grain = TileFbm(float(x) * 0.5f, along * 0.04f, 64, 3, 193 + uint32_t(board));
        const float tone = HashUnit(uint32_t(board), 1, 195);
        Rgb wood = Mix(Rgb{176, 124, 74}, Rgb{214, 164, 104}, 0.5f * tone + 0.5f * grain);
        if (x % 16 == 0 || (int(along) == 64 && board % 2 == 0))
            wood = wood * 0.45f;  // gaps and a butt joint
        return wood;
    });
    return c;
}

PictureCanvas WindowView()
{
    PictureCanvas c(128, 128);
    c.VerticalGradient({{{0.f, Rgb{10, 16, 50}}, {0.7f, Rgb{40, 60, 120}}, {1.f, Rgb{90, 90, 140}}}});
    DrawStars(c, 60, 201, 80);
    PictureMask moon(128, 128), roofs(128, 128), lit(128, 128);
    moon.Circle(88, 30, 11);
    c.AddLight(moon.Blurred(6), 0, 0, Rgb{255, 240, 200}, 0.8f);
    c.Paint(moon, 0, 0, Rgb{255, 248, 225});
    // roofs and chimneys of the houses across the street, a few windows lit
    roofs.Polygon({0, 128, 0, 96, 18, 84, 36, 96, 36, 90, 60, 76, 84, 90, 84, 98, 100, 88, 116, 98, 128, 92, 128, 128});
    roofs.Rect(66, 70, 72, 82);
    c.Paint(roofs, 0, 0, Rgb{16, 18, 30});
    const float windows[4][2] = {{8, 104}, {46, 100}, {70, 106}, {104, 110}};
    for (const auto& w : windows)
        lit.Rect(w[0], w[1], w[0] + 6, w[1] + 7);
    c.Paint(lit, 0, 0, Rgb{255, 210, 110});
    return c;
}

PictureCanvas Curtain()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        // two folds per repeat: light on their crests, dark in their hollows
        const float fold = 0.75f + 0.3f * std::cos(float(x) / 128.f * kTau * 2.f);
        const float weave = 0.96f + 0.04f * float((x + y) % 2);
        return Rgb{236, 150, 160} * (fold * weave);
    });
    PictureMask dots(128, 128);
    for (int i = 0; i < 16; ++i)
        dots.Circle(float(i % 4) * 32.f + 16.f + float((i / 4) % 2) * 16.f, float(i / 4) * 32.f + 16.f, 3.5f);
    c.Paint(dots, 0, 0, Rgb{255, 246, 240}, 0.85f);
    return c;
}

PictureCanvas Rug()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        const float dx = float(x) - 63.5f, dy = float(y) - 63.5f, r = std::sqrt(dx * dx + dy * dy) / 64.f;
        const float a = qarAtan2(dy, dx);
        const Rgb rings[5] = {{240, 200, 90}, {110, 170, 220}, {250, 245, 230}, {230, 120, 130}, {120, 190, 150}};
        const int ring = std::min(4, int(r * 5.f));
        const float n = Fbm(float(x) * 0.4f, float(y) * 0.4f, 2, 211);
        Rgb base = rings[ring] * (0.88f + 0.18f * n);
        if (ring == 2 && std::fmod(a + 3.2f, 0.52f) < 0.1f)
            base = Rgb{230, 120, 130};  // stitches across the white ring
        if (r > 0.97f)
            base = base * 0.7f;  // the fringe
        return base;
    });
    return c;
}

PictureCanvas Drawers()
{
    PictureCanvas c(128, 128, Rgb{246, 240, 226});
    c.Shade([&](int x, int y) {
        Rgb paint = Rgb{246, 240, 226} * (0.95f + 0.06f * Fbm(float(x) * 0.1f, float(y) * 0.1f, 2, 221));
        for (int d = 0; d < 3; ++d) {
            const float y0 = 8.f + float(d) * 40.f, y1 = y0 + 34.f;
            paint = paint * Bevel(float(x), float(y), 8, y0, 120, y1, 3);
            if (float(y) >= y0 && float(y) <= y1 && x >= 8 && x <= 120)
                paint = Mix(paint, Rgb{180, 214, 236}, 0.55f);  // the drawers' fronts are pale blue
        }
        return paint;
    });
    PictureMask knobs(128, 128);
    for (int d = 0; d < 3; ++d)
        for (float kx : {40.f, 88.f})
            knobs.Circle(kx, 25.f + float(d) * 40.f, 4.f);
    c.Paint(knobs.Dilated(1), 0, 0, Rgb{120, 90, 40});
    c.Paint(knobs, 0, 0, Rgb{240, 196, 90});
    return c;
}

PictureCanvas Sheet()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        const float n = TileFbm(float(x) * 0.125f, float(y) * 0.125f, 16, 3, 231);
        const bool check = ((x / 16) + (y / 16)) % 2 == 0;
        return (check ? Rgb{250, 250, 246} : Rgb{214, 236, 222}) * (0.92f + 0.1f * n);
    });
    return c;
}

PictureCanvas Quilt()
{
    PictureCanvas c(128, 128);
    const Rgb patches[6] = {{240, 170, 180}, {170, 210, 240}, {250, 230, 150},
                            {180, 230, 190}, {250, 250, 245}, {220, 180, 240}};
    c.Shade([&](int x, int y) {
        const int px = x / 32, py = y / 32;
        const Rgb p = patches[(px * 2 + py * 3 + px * py) % 6];
        const float fx = float(x % 32), fy = float(y % 32);
        const bool seam = fx < 1.5f || fy < 1.5f;
        const bool stitch = (std::fabs(fx - 3.f) < 0.6f || std::fabs(fy - 3.f) < 0.6f) && (x + y) % 4 < 2;
        // each patch puffs up between its seams
        const float puff = 0.82f + 0.22f * std::sin(fx / 32.f * 3.14159f) * std::sin(fy / 32.f * 3.14159f);
        return seam ? p * 0.6f : stitch ? Rgb{255, 255, 255} : p * puff;
    });
    return c;
}

PictureCanvas Blocks()
{
    PictureCanvas c(128, 128);
    const char* letters[4] = {"A", "B", "C", "D"};
    const Rgb colours[4] = {{220, 50, 50}, {40, 110, 220}, {40, 170, 80}, {250, 190, 30}};
    TextStyle style;
    style.size = 44;
    style.face = FontFace::Sans;
    for (int i = 0; i < 4; ++i) {
        const int ox = (i % 2) * 64, oy = (i / 2) * 64;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                c.At(ox + x, oy + y) = Rgb{248, 240, 220} * Bevel(float(x), float(y), 0, 0, 63, 63, 4);
        PictureMask letter(128, 128);
        DrawTextCentred(letter, letters[i], style, float(ox) + 32.f, float(oy) + 32.f);
        c.Paint(letter, 0, 0, colours[i]);
    }
    return c;
}

PictureCanvas Lace()
{
    PictureCanvas c(128, 128);
    PictureMask art(128, 128);
    // a square net turned on its corner, a flower in every fourth mesh, a scalloped hem
    for (int i = -8; i <= 16; ++i) {
        art.Line(float(i) * 16.f, 0, float(i) * 16.f + 128.f, 128, 0.9f);
        art.Line(float(i) * 16.f, 0, float(i) * 16.f - 128.f, 128, 0.9f);
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const float cx = 16.f + 32.f * float(x), cy = 16.f + 32.f * float(y);
            for (int k = 0; k < 5; ++k) {
                const float a = kTau * float(k) / 5.f;
                art.Circle(cx + 4.5f * std::cos(a), cy + 4.5f * std::sin(a), 2.6f);
            }
            art.Circle(cx, cy, 1.8f);
        }
    const PictureMask hard = art.Thresholded(0.5f);
    c.Paint(hard, 0, 0, Rgb{250, 250, 255});
    c.KeyTo(hard);
    return c;
}
