// The scenes' textures, environment maps and sprite pictures, drawn like the kit's other
// pictures. Textures are square powers of two (the engine wraps and mips them); keyed textures
// are exactly black where they are transparent; sprite pictures are light on black (sprites
// are drawn additively). Names start with t_ (textures), e_ (environment maps) and s_ (sprites).
#include "scenes/ScenePictures.h"

#include "scenes/Figures.h"
#include "scenes/NurseryPictures.h"

#include "ContentKit.h"
#include "pictures/PictureGroups.h"
#include "pictures/PictureLooks.h"

#include "core/qarMath.h"

#include <algorithm>
#include <cmath>

using namespace pictures;

namespace {

// A full turn in radians. A sine of x * kTau / n repeats every n pixels, so n must go a whole
// number of times into the canvas size for the pattern to wrap.
constexpr float kTau = 6.2831853f;

PictureCanvas Brick()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        const int row = y / 16, off = (row & 1) * 16;
        // The wrap at 128 comes before the division so that a brick cut by the right edge keeps
        // its number and tone. In row 1, x = 120 gives 136 % 128 / 32 = 0, and x = 0 gives 16 / 32
        // = 0.
        const int bx = ((x + off) % 128) / 32;
        const float mx = float((x + off) % 32), my = float(y % 16);
        const bool mortar = mx < 2 || my < 2;
        const float n = TileFbm(x * 0.25f, y * 0.25f, 32, 3, 7);
        if (mortar)
            return Hex(0xb8b0a0) * (0.8f + 0.3f * n);
        const float tone = HashUnit(uint32_t(bx), uint32_t(row), 3);
        const Rgb base = Mix(Hex(0xa8402a), Hex(0xd0703a), tone);
        // Darkens a two-pixel rim inside the mortar: mx 2, 3, 30 and 31, my 2, 3, 14 and 15.
        const float edge = std::min({mx - 2, 31 - mx, my - 2, 15 - my}) < 1.5f ? 0.8f : 1.f;
        return base * ((0.75f + 0.4f * n) * edge);
    });
    return c;
}

PictureCanvas Stone()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        const float n = TileFbm(x * 0.125f, y * 0.125f, 16, 5, 11);
        // Joints two pixels wide around 64-pixel blocks. The lower course is shifted by half a
        // block: its upright joints start at x = 32 and 96, those of the upper course at 0 and 64.
        const float blocks = (y % 64 < 2 || (x + (y / 64) * 32) % 64 < 2) ? 0.55f : 1.f;
        return Mix(Hex(0x6a6a70), Hex(0xc8c4b8), n) * blocks;
    });
    return c;
}

PictureCanvas Wood()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        const float w = TileFbm(x * 0.0625f, y * 0.25f, 8, 3, 5);
        // Eight rings of 16 pixels fit across the canvas. The noise bends them by shifting the
        // phase: a change of 0.4 in w moves a ring by 16 pixels, one whole ring.
        const float ring = 0.5f + 0.5f * std::sin((x + w * 40.f) * kTau / 16.f);
        return Mix(Hex(0x6a3a18), Hex(0xc08040), ring * 0.7f + w * 0.3f);
    });
    return c;
}

PictureCanvas Metal()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        // The hash takes only y, so each row gets one brightness along its whole length, which
        // reads as brushing; the noise breaks it up a little.
        const float streak = HashUnit(0, uint32_t(y), 17) * 0.25f + TileFbm(x * 0.03125f, y * 0.5f, 4, 2, 9) * 0.3f;
        return Mix(Hex(0x707880), Hex(0xe0e4ea), 0.45f + streak);
    });
    return c;
}

PictureCanvas Water()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        const float n = TileFbm(x * 0.125f, y * 0.125f, 16, 4, 23);
        // The wave repeats every 32 rows, four times in 128, and n itself tiles, so the distorted
        // crests still meet at the edges.
        const float wave = 0.5f + 0.5f * std::sin((y + n * 20.f) * kTau / 32.f);
        return Mix(Hex(0x0c3a5a), Hex(0x4aa0c8), wave * 0.6f + n * 0.4f);
    });
    return c;
}

PictureCanvas Grass()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        const float n = TileFbm(x * 0.125f, y * 0.125f, 16, 5, 31);
        // y / 3 gives three rows in a column the same hash, making blades one pixel wide and three
        // tall.
        const float blade = HashUnit(uint32_t(x), uint32_t(y / 3), 5);
        return Mix(Hex(0x2a5a18), Hex(0x8ab040), n * 0.8f + blade * 0.2f);
    });
    return c;
}

PictureCanvas Rock()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        const float n = TileFbm(x * 0.0625f, y * 0.1875f, 8, 6, 41);
        // 21.3333 is 128 / 6, so six strata fit the height.
        const float strata = 0.5f + 0.5f * std::sin((y + n * 30.f) * kTau / 21.3333f);
        return Mix(Hex(0x5a4838), Hex(0xb8a088), n * 0.7f + strata * 0.3f);
    });
    return c;
}

// A diagonal lattice on black (keyed).
PictureCanvas FenceLattice()
{
    PictureCanvas c(128, 128);
    PictureMask art(128, 128);
    art.Rect(0, 0, 128, 10);
    art.Rect(0, 118, 128, 128);
    for (int i = 0; i < 4; ++i) {
        const float x = 12.f + 32.f * i;
        art.Line(x - 16, 10, x + 16, 118, 3.f);
        art.Line(x + 16, 10, x - 16, 118, 3.f);
    }
    const PictureMask hard = art.Thresholded(0.5f);
    c.Paint(hard, 0, 0, [&](int, int y) { return Mix(Hex(0x404850), Hex(0xa0a8b0), float(y % 10) / 10.f); });
    c.KeyTo(hard);
    return c;
}

// Keyed panels of round bars standing between a top and a bottom rail, lit from the upper
// left: `bars` bars of half-width `half`, the rails from the rows given, a ring round each bar's
// middle when ring > 0.
struct Balusters {
    int bars;
    float half;
    float topRail[2], bottomRail[2];
    float ring;
    Rgb dark, light;
};
PictureCanvas BarPanel(const Balusters& b)
{
    PictureCanvas c(128, 128);
    PictureMask art(128, 128);
    art.Rect(0, b.topRail[0], 128, b.topRail[1]);
    art.Rect(0, b.bottomRail[0], 128, b.bottomRail[1]);
    const float cell = 128.f / float(b.bars);
    for (int i = 0; i < b.bars; ++i) {
        const float x = (float(i) + 0.5f) * cell;
        art.Rect(x - b.half, 0, x + b.half, 128);
        if (b.ring > 0)
            art.Ring(x, 64, b.ring, 2.5f);
    }
    const PictureMask hard = art.Thresholded(0.5f);
    c.Paint(hard, 0, 0, [&](int x, int y) {
        // across a bar (or down a rail) the light falls off from a highlight left of its middle
        const float fx = std::fmod(float(x), cell) - cell / 2, fy = float(y);
        const bool top = fy >= b.topRail[0] && fy < b.topRail[1],
                   bottom = fy >= b.bottomRail[0] && fy < b.bottomRail[1];
        const float t =
            top ? (fy - (b.topRail[0] + b.topRail[1]) / 2) / ((b.topRail[1] - b.topRail[0]) / 2) + 0.35f
            : bottom
                ? (fy - (b.bottomRail[0] + b.bottomRail[1]) / 2) / ((b.bottomRail[1] - b.bottomRail[0]) / 2) + 0.35f
                : fx / b.half + 0.35f;
        const float lit = 0.5f + 0.5f * std::cos(3.1415927f * std::clamp(t, -1.f, 1.f) * 0.8f);
        return Mix(b.dark, b.light, lit);
    });
    c.KeyTo(hard);
    return c;
}

// The bridge's railing panels: wrought-iron balusters with a ring at their middles.
PictureCanvas Railing() { return BarPanel({6, 4.5f, {3, 11}, {113, 123}, 8.5f, Hex(0x1e2328), Hex(0x8a98a6)}); }
// The cot's sides: turned wooden bars, painted cream.
PictureCanvas CotBars() { return BarPanel({8, 3.5f, {0, 12}, {116, 128}, 0, Rgb{150, 142, 126}, Rgb{250, 236, 210}}); }

// The arch's face, mapped over the span (x -200 to 200) from the deck's underside (y 188) down
// to the springing (y -20): a ring of voussoirs round the opening with a keystone, coursed
// ashlar above it, a string course under the deck, weathering running down from it. Light from
// the upper left is baked into the stones' edges.
PictureCanvas ArchFace()
{
    PictureCanvas c(256, 256);
    c.Shade([](int px, int py) {
        const float x = (float(px) + 0.5f) / 256.f * 400.f - 200.f, y = 188.f - (float(py) + 0.5f) / 256.f * 208.f;
        const float dy = y + 20.f, r = std::sqrt(x * x + dy * dy);
        const float n = TileFbm(float(px) * 0.25f, float(py) * 0.25f, 64, 4, 151);
        const float grime = 0.85f + 0.25f * TileFbm(float(px) * 0.05f, float(py) * 0.5f, 16, 3, 153);
        Rgb stone;
        float edge = 99.f, lit = 0.f;  // distance to the nearest joint; + on the lit side of a stone
        if (y > 176.f) {               // the string course, shadowing the wall under it
            stone = Mix(Hex(0xb8ae98), Hex(0xd8d0bc), n);
            edge = std::min(188.f - y, y - 176.f);
            lit = y - 182.f;
        } else if (r < 232.f) {  // voussoirs: 21 wedges, the middle one the keystone
            const float a = qarAtan2(dy, x) / 3.1415927f * 21.f;
            const int k = int(std::floor(a));
            const float fa = a - float(k);
            edge = std::min({std::min(fa, 1 - fa) * 3.1415927f / 21.f * r, r - 200.f, 232.f - r});
            lit = (fa - 0.5f) * 2 + (r - 216.f) / 16.f;
            const float tone = HashUnit(uint32_t(k + 40), 7, 155);
            stone = Mix(Hex(0x9a8c78), Hex(0xc8b89c), 0.35f * tone + 0.65f * n) * (k == 10 ? 1.12f : 1.f);
        } else {  // ashlar: courses of 18, blocks of 36 set half over half
            const float cy = (176.f - y) / 18.f;
            const int row = int(std::floor(cy));
            const float cx = (x + 400.f + float(row & 1) * 18.f) / 36.f;
            const int col = int(std::floor(cx));
            const float fy = cy - float(row), fx = cx - float(col);
            edge = std::min(std::min(fy, 1 - fy) * 18.f, std::min(fx, 1 - fx) * 36.f);
            lit = (0.5f - fy) + (0.5f - fx) * 0.5f;
            const float tone = HashUnit(uint32_t(col + 100), uint32_t(row + 100), 157);
            stone = Mix(Hex(0x8c8270), Hex(0xb4a890), 0.4f * tone + 0.6f * n);
        }
        float shade = 1.f;
        if (edge < 1.4f)
            shade = 0.45f;  // mortar
        else if (edge < 3.5f)
            shade = lit > 0 ? 0.82f : 1.12f;  // bevels: dark on the lower right, light on the upper left
        if (y < 176.f && y > 162.f)
            shade *= 0.7f + 0.3f * (176.f - y) / 14.f;  // the string course's shadow
        if (r < 200.f)
            shade *= 0.6f;  // never seen: the opening
        const float moss =
            std::clamp((20.f - y) / 40.f, 0.f, 1.f) * TileFbm(float(px) * 0.1f, float(py) * 0.1f, 25.6f, 3, 159);
        return Mix(stone * (shade * grime), Hex(0x4a5a30), moss * 0.6f);
    });
    return c;
}

// The vault's underside: courses of stone in its shadow.
PictureCanvas Vault()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        const int row = y / 32, col = (x + (row & 1) * 24) / 48;
        const float fy = float(y % 32), fx = float((x + (row & 1) * 24) % 48);
        const float n = TileFbm(float(x) * 0.125f, float(y) * 0.125f, 16, 4, 161);
        const float tone = HashUnit(uint32_t(col), uint32_t(row), 163);
        const bool joint = fy < 2 || fx < 2;
        return Mix(Hex(0x4a4438), Hex(0x7a7060), 0.4f * tone + 0.6f * n) * (joint ? 0.55f : 1.f);
    });
    return c;
}

PictureCanvas DrumHead()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        // The centre 63.5 lies between the middle pixels, which keeps the rings symmetric. r is 1
        // at 64 pixels, so the red ring runs from about 19 to 23 pixels out.
        const float dx = x - 63.5f, dy = y - 63.5f, r = std::sqrt(dx * dx + dy * dy) / 64.f;
        const float n = TileFbm(x * 0.25f, y * 0.25f, 32, 2, 61);
        Rgb base = Mix(Hex(0xf4f0e4), Hex(0xd8d0c0), n);
        if (r > 0.3f && r < 0.36f)
            base = Hex(0xc02020);
        if (r < 0.12f)
            base = base * 0.8f;  // the worn spot where the sticks land
        return base;
    });
    return c;
}

PictureCanvas Board()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        const float s = float((x / 16) % 3);
        const Rgb stripes[3] = {Hex(0xff5020), Hex(0xfff0c0), Hex(0x2080ff)};
        // One sine cycle over the height moves the brightness between 0.7 and 1.0 and lets top and
        // bottom join.
        return stripes[int(s)] * (0.85f + 0.15f * std::sin(y * kTau / 128.f));
    });
    return c;
}

PictureCanvas StageFloor()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        // Four checks of 32 pixels fit each way; the even number keeps the pattern alternating
        // across the wrap.
        const bool check = ((x / 32) + (y / 32)) % 2 == 0;
        const float n = TileFbm(x * 0.125f, y * 0.125f, 16, 3, 71);
        return (check ? Hex(0xe0e0e8) : Hex(0x303848)) * (0.85f + 0.2f * n);
    });
    return c;
}

PictureCanvas Lava()
{
    PictureCanvas c(128, 128);
    const ColourRamp hot{{{0.f, Hex(0x200000)}, {0.4f, Hex(0xa01800)}, {0.7f, Hex(0xff8000)}, {1.f, Hex(0xffff90)}}};
    c.Shade(
        [&](int x, int y) { return hot.Sample(std::pow(TileFbm(x * 0.125f, y * 0.125f, 16, 5, 81), 1.5f) * 1.3f); });
    return c;
}

PictureCanvas Smoke()
{
    PictureCanvas c(128, 128);
    c.Shade(
        [](int x, int y) { return Mix(Hex(0x202020), Hex(0x908880), TileFbm(x * 0.0625f, y * 0.0625f, 8, 5, 91)); });
    return c;
}

// Studio wall: acoustic foam wedges.
PictureCanvas Foam()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        const int cell = ((x / 32) + (y / 32)) % 2;
        // Neighbouring cells ramp along different axes, so the wedges turn by 90 degrees. The
        // shade is brightest at a cell's edge (t = 0, mix 1.0) and darkest in its middle (t = 0.5,
        // mix 0.3).
        const float t = cell ? float(x % 32) / 32.f : float(y % 32) / 32.f;
        return Mix(Hex(0x181830), Hex(0x5050a0), 0.3f + 0.7f * std::fabs(t - 0.5f) * 2.f);
    });
    return c;
}

// The club hall around the stage: dark panels between steel ribs, a faint lamp glow on each.
PictureCanvas Hall()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        const float n = TileFbm(x * 0.125f, y * 0.125f, 16, 4, 141);
        const bool rib = x % 64 < 4 || y % 64 < 3;
        const float dx = float(x % 64) - 34.f, dy = float(y % 64) - 33.f;
        const float lamp = std::exp(-(dx * dx + dy * dy) / 60.f);
        const Rgb panel = Mix(Hex(0x0c0c18), Hex(0x1c1c30), n) + Hex(0x302850) * lamp;
        return rib ? Mix(Hex(0x30343c), Hex(0x50545c), n) : panel;
    });
    return c;
}

// The studio's ceiling: grey acoustic tiles in a steel grid, a recessed lamp in every other tile.
PictureCanvas Ceiling()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        const float n = TileFbm(x * 0.25f, y * 0.25f, 32, 3, 151);
        const int tx = x / 64, ty = y / 64;
        const float lx = float(x % 64) - 31.5f, ly = float(y % 64) - 31.5f;
        if (x % 64 < 3 || y % 64 < 3)
            return Mix(Hex(0x505860), Hex(0x808890), n);
        const Rgb tile =
            Mix(Hex(0x2a2c38), Hex(0x454858), n) * (HashUnit(uint32_t(tx), uint32_t(ty), 13) * 0.15f + 0.85f);
        if ((tx + ty) % 2 == 0 && lx * lx + ly * ly < 100.f)
            return Mix(Hex(0xa09878), Hex(0xd8d0b0), 1.f - (lx * lx + ly * ly) / 100.f);
        return tile;
    });
    return c;
}

// Sky for the dome: blue to hazy white with clouds (u wraps around the horizon).
PictureCanvas SkyDome()
{
    PictureCanvas c(256, 256);
    const ColourRamp ramp{{{0.f, Hex(0x1850b0)}, {0.45f, Hex(0x5a9ae0)}, {0.5f, Hex(0xd8e8f8)}, {1.f, Hex(0x3a6a9a)}}};
    c.Shade([&](int x, int y) {
        const Rgb sky = ramp.Sample(y / 255.f);
        const float cl =
            std::clamp((TileFbm(x * 0.03125f, y * 0.0625f, 8, 5, 101) - 0.5f) * 3.f, 0.f, 1.f) * (y < 128 ? 1.f : 0.3f);
        return Mix(sky, Hex(0xffffff), cl);
    });
    return c;
}

// The title's sky, for a dome that gives the sky above the horizon the upper three quarters
// (v 0 the zenith, 0.75 the horizon) and the sea of cloud under it the rest; u wraps round
// the horizon. Soft clouds, thickening towards the horizon, so that texels spread over the
// screen show no hard steps.
PictureCanvas TitleSky()
{
    PictureCanvas c(256, 256);
    const ColourRamp ramp{{{0.f, Hex(0x2454b0)},
                           {0.45f, Hex(0x4a8ade)},
                           {0.68f, Hex(0x9cc8f0)},
                           {0.75f, Hex(0xe8f2fc)},
                           {0.8f, Hex(0xdfe8f2)},
                           {1.f, Hex(0x8ea6c4)}}};
    c.Shade([&](int x, int y) {
        const float v = float(y) / 255.f;
        const Rgb sky = ramp.Sample(v);
        if (v < 0.75f) {
            const float thick = 0.35f + 0.65f * v / 0.75f;
            const float n = TileFbm(float(x) * 0.0625f, float(y) * 0.09f, 16, 5, 103);
            const float cloud = std::clamp((n - 0.52f + 0.12f * thick) * 2.2f, 0.f, 1.f) * thick;
            // the clouds' undersides a little grey
            const float under = TileFbm(float(x) * 0.0625f, float(y + 3) * 0.09f, 16, 5, 103) < n ? 1.f : 0.9f;
            return Mix(sky, Hex(0xfcfdff) * under, cloud * 0.85f);
        }
        const float n = TileFbm(float(x) * 0.09f, float(y) * 0.12f, 23.04f, 4, 105);
        return Mix(sky, Hex(0xf4f6fa), std::clamp(n * 1.2f - 0.2f, 0.f, 1.f) * 0.6f);
    });
    return c;
}

// Cloud for the sky-surf's puffs: soft white over a blue-grey underside, drawn half translucent.
PictureCanvas Cloud()
{
    PictureCanvas c(128, 128);
    c.Shade([](int x, int y) {
        const float n = TileFbm(x * 0.0625f, y * 0.0625f, 8, 5, 161);
        const float under = std::clamp((y - 40.f) / 88.f, 0.f, 1.f);  // the lower half of the sphere map
        return Mix(Mix(Hex(0xe8ecf4), Hex(0x98a8c0), under), Hex(0xffffff), n * (1.f - under) * 0.6f);
    });
    return c;
}

// The sky-surf's sky: deep blue overhead to a clear horizon, wisps of cloud above it. It stays
// below the pale tones the lens flare's brightening would burn to white (red under 150), so
// the sun, the flare and the clouds keep the light.
PictureCanvas SkySurfSky()
{
    PictureCanvas c(256, 256);
    const ColourRamp ramp{{{0.f, Hex(0x0c3a88)},
                           {0.3f, Hex(0x2a64b8)},
                           {0.45f, Hex(0x4a88d0)},
                           {0.5f, Hex(0x86aed8)},
                           {0.56f, Hex(0x6890b8)},
                           {1.f, Hex(0x2a4a6a)}}};
    c.Shade([&](int x, int y) {
        const float v = y / 255.f;
        const Rgb sky = ramp.Sample(v);
        const float high = std::clamp((0.47f - v) * 8.f, 0.f, 1.f);  // none at the horizon
        // smooth wisps (few octaves), so the dome's faces look alike at every texture level
        const float cl = std::clamp((TileFbm(x * 0.03125f, y * 0.0625f, 8, 3, 171) - 0.54f) * 2.5f, 0.f, 0.7f) * high;
        return Mix(sky, Hex(0xf0f4fa), cl);
    });
    return c;
}

// Environment maps: what a shiny surface reflects, the centre facing the viewer.
PictureCanvas EnvStudio(Rgb top, Rgb bottom, Rgb light)
{
    PictureCanvas c(256, 256);
    c.Shade([&](int x, int y) {
        const float dx = (x - 127.5f) / 128.f, dy = (y - 127.5f) / 128.f, r = std::sqrt(dx * dx + dy * dy);
        Rgb base = Mix(top, bottom, std::clamp(0.5f + dy * 0.9f, 0.f, 1.f));
        // a horizon band and two soft lights
        base = base + light * (0.6f * std::exp(-std::pow((dy - 0.1f) * 12.f, 2.f)));
        base = base +
               Hex(0xffffff) * (1.2f * std::exp(-((dx + 0.45f) * (dx + 0.45f) + (dy + 0.45f) * (dy + 0.45f)) * 30.f));
        base =
            base + Hex(0xffffff) * (0.5f * std::exp(-((dx - 0.5f) * (dx - 0.5f) + (dy + 0.2f) * (dy + 0.2f)) * 60.f));
        return base * (r > 1.f ? 0.6f : 1.f);
    });
    return c;
}
PictureCanvas Chrome() { return EnvStudio(Hex(0x6080c0), Hex(0x302820), Hex(0xc0d0ff)); }
PictureCanvas Gold() { return EnvStudio(Hex(0xf0c060), Hex(0x705018), Hex(0xffe8a0)); }
PictureCanvas SkyEnv() { return EnvStudio(Hex(0x2060d0), Hex(0xb0c8e0), Hex(0xffffff)); }

// Screen-fixed patterns repeat every 256 pixels across the screen: they tile seamlessly.
// Rippling disco light.
PictureCanvas Disco()
{
    PictureCanvas c(256, 256);
    c.Shade([](int x, int y) {
        const float a = std::sin(x * kTau / 64.f) + std::sin(y * kTau / 32.f) + std::sin((x + y) * kTau / 128.f);
        const float t = 0.5f + a / 6.f;
        return Rgb{120.f + 120.f * std::sin(t * kTau), 60.f + 60.f * std::sin(t * kTau + 2.f),
                   160.f + 90.f * std::sin(t * kTau + 4.f)};
    });
    return c;
}

// A haze of light cloud, for translucent banks.
PictureCanvas Haze()
{
    PictureCanvas c(256, 256);
    // 256 / 32 = 8 matches the period, so the haze tiles both ways.
    c.Shade([](int x, int y) { return Mix(Hex(0x5080c0), Hex(0xf0f4ff), TileFbm(x / 32.f, y / 32.f, 8, 5, 131)); });
    return c;
}

// Sprite pictures: light on black.
PictureCanvas SpriteLight(Rgb inner, Rgb outer, float rays)
{
    PictureCanvas c(64, 64);
    c.Shade([&](int x, int y) {
        const float dx = (x - 31.5f) / 32.f, dy = (y - 31.5f) / 32.f, r = std::sqrt(dx * dx + dy * dy),
                    a = qarAtan2(dy, dx);
        if (r >= 1.f)
            return Rgb{};
        const float core = std::exp(-r * r * 18.f), halo = std::exp(-r * 3.5f) * (1.f - r);
        const float ray = rays * std::pow(std::fabs(std::cos(a * 3.f)), 30.f) * (1.f - r);
        return inner * core + outer * (halo + ray);
    });
    c.FloorToBlack();
    c.ClearBorder();
    return c;
}
PictureCanvas Glow() { return SpriteLight(Hex(0xffffff), Hex(0xffc060), 0.8f); }
PictureCanvas Fireball()
{
    PictureCanvas c(64, 64);
    const ColourRamp fire{{{0.f, Hex(0x000000)}, {0.3f, Hex(0x801000)}, {0.6f, Hex(0xff7000)}, {1.f, Hex(0xfff0a0)}}};
    c.Shade([&](int x, int y) {
        const float dx = (x - 31.5f) / 32.f, dy = (y - 31.5f) / 32.f, r = std::sqrt(dx * dx + dy * dy);
        const float n = Fbm(x * 0.12f, y * 0.12f, 4, 111);
        return fire.Sample(std::clamp((1.f - r) * 1.4f * (0.6f + 0.6f * n), 0.f, 1.f));
    });
    c.FloorToBlack();
    c.ClearBorder();
    return c;
}
PictureCanvas Sparkle() { return SpriteLight(Hex(0xffffff), Hex(0x80c0ff), 1.5f); }

// A file name and the function that draws it. The plain function pointer takes no arguments, so
// drawers with parameters need a wrapper.
struct ScenePicture {
    const char* name;
    PictureCanvas (*draw)();
};

const ScenePicture kPictures[] = {
    {"t_brick.jpg", Brick},
    {"t_stone.jpg", Stone},
    {"t_wood.jpg", Wood},
    {"t_metal.jpg", Metal},
    {"t_water.jpg", Water},
    {"t_grass.jpg", Grass},
    {"t_rock.jpg", Rock},
    {"t_fence.gif", FenceLattice},
    {"t_drumhd.jpg", DrumHead},
    {"t_board.jpg", Board},
    {"t_floor.jpg", StageFloor},
    {"t_lava.jpg", Lava},
    {"t_smoke.jpg", Smoke},
    {"t_foam.jpg", Foam},
    {"t_sky.jpg", SkyDome},
    {"e_chrome.jpg", Chrome},
    {"e_gold.jpg", Gold},
    {"e_sky.jpg", SkyEnv},
    {"e_disco.jpg", Disco},
    {"e_haze.jpg", Haze},
    {"s_glow.gif", Glow},
    {"s_fire.gif", Fireball},
    {"s_spark.gif", Sparkle},
    {"t_hall.jpg", Hall},
    {"t_ceiling.jpg", Ceiling},
    {"t_cloud.jpg", Cloud},
    {"t_skysurf.jpg", SkySurfSky},
    // the title's sky, the bridge's railing and arch, the nursery, the people
    {"t_titlesky.jpg", TitleSky},
    {"t_rail.gif", Railing},
    {"t_arch.jpg", ArchFace},
    {"t_vault.jpg", Vault},
    {"t_nursery.jpg", NurseryWall},
    {"t_nightsky.jpg", NurseryCeiling},
    {"t_boards.jpg", FloorBoards},
    {"t_window.jpg", WindowView},
    {"t_curtain.jpg", Curtain},
    {"t_rug.jpg", Rug},
    {"t_drawers.jpg", Drawers},
    {"t_cotbars.gif", CotBars},
    {"t_sheet.jpg", Sheet},
    {"t_quilt.jpg", Quilt},
    {"t_blocks.jpg", Blocks},
    {"t_lace.gif", Lace},
    {"t_teddy.jpg", TeddyTexture},
    {"t_toys.jpg", MobileToysTexture},
    {"t_surfer.jpg", SurferTexture},
    {"t_jumper.jpg", JumperTexture},
    {"t_baby.jpg", BabyTexture},
    {"t_drummer.jpg", DrummerTexture},
};

}  // namespace

void AddScenePictures(ContentKit& kit)
{
    for (const ScenePicture& p : kPictures)
        AddPicture(kit, p.name, p.draw);
}

// Returns the names in table order, as copies the caller owns.
std::vector<std::string> ScenePictureNames()
{
    std::vector<std::string> names;
    for (const ScenePicture& p : kPictures)
        names.push_back(p.name);
    return names;
}
