// The start dialog's picture (320 x 200, compiled into the program) and the splash shown while
// the parts load (320 x 240, drawn at the top left of the frame).
#include "ContentKit.h"
#include "PictureGroups.h"
#include "PictureLooks.h"

#include <cmath>

using namespace pictures;

namespace {

// Perspective floor grid fading into a horizon glow: the backdrop of both pictures.
void DrawGridFloor(PictureCanvas& c, float horizon, Rgb line)
{
    const int w = c.Width(), h = c.Height();
    // The whole grid is gathered in one mask first, so that the sharp pass and the blurred pass
    // below light exactly the same lines.
    PictureMask grid(w, h);
    // Neighbouring lines are 4 pixels apart at the horizon and 60 apart 40 rows below the picture,
    // which makes them seem to run towards the viewer.
    for (int i = -14; i <= 14; ++i)
        grid.Line(w / 2.f + i * 4.f, horizon, w / 2.f + i * 60.f, float(h) + 40.f, 0.6f);
    for (int j = 1; j < 12; ++j) {
        // The fraction is 0.35j² / (0.35j² + 8), so rows crowd together near the horizon. With
        // horizon 126 and height 200, j = 1 gives y of about 129 and j = 11 about 188; no row
        // reaches the bottom edge. Counting from 1 keeps the inner division away from zero.
        const float y = horizon + (h - horizon) * (1.f / (1.f + 8.f / (j * j * 0.35f)));
        grid.Line(0, y, float(w), y, 0.55f);
    }
    c.AddLight(grid, 0, 0, line, 0.9f);
    // A second, softened pass over the sharp lines gives them a halo.
    c.AddLight(grid.Blurred(2), 0, 0, line, 0.8f);
}

PictureCanvas StartDialog()
{
    PictureCanvas c(320, 200);
    // The orange stop at 0.62 of 200 rows falls at row 124, just above the grid's horizon at 126;
    // move the two together.
    c.VerticalGradient(ColourRamp{{{0.f, Hex(0x060818)},
                                   {0.55f, Hex(0x2a1450)},
                                   {0.62f, Hex(0xff7040)},
                                   {0.66f, Hex(0x3a1040)},
                                   {1.f, Hex(0x0a0414)}}});
    DrawStars(c, 120, 21, 110);
    DrawGridFloor(c, 126, Hex(0xff3fb0));
    DrawGlowText(c, "Korvane presents", TextStyle{FontFace::SerifItalic, 20.f}, 160, 26,
                 ColourRamp{{{0.f, Hex(0xffffff)}, {1.f, Hex(0xbfe8ff)}}}, Hex(0x3aa0ff), 4, 0.9f);
    DrawBrickText(c, "BRIXO!", TextStyle{FontFace::Sans, 70.f, 0.9f, 2.f}, 160, 84, 6.f);
    DrawGlowText(c, "a real-time demo", TextStyle{FontFace::Sans, 13.f, 1.f, 1.f}, 160, 184,
                 ColourRamp{{{0.f, Hex(0xffe0f0)}, {1.f, Hex(0xffffff)}}}, Hex(0xff40a0), 3, 0.8f);
    return c;
}

PictureCanvas Splash()
{
    PictureCanvas c(320, 240);
    c.VerticalGradient(ColourRamp{{{0.f, Hex(0x02030a)},
                                   {0.5f, Hex(0x10183a)},
                                   {0.58f, Hex(0x4060c0)},
                                   {0.62f, Hex(0x141030)},
                                   {1.f, Hex(0x04020a)}}});
    DrawStars(c, 140, 5, 130);
    DrawGridFloor(c, 146, Hex(0x30c0ff));
    DrawBrickText(c, "BRIXO!", TextStyle{FontFace::Sans, 64.f, 0.9f, 2.f}, 160, 62, 6.f);
    DrawGlowText(c, "no 3D card needed", TextStyle{FontFace::SansOblique, 20.f}, 160, 112,
                 ColourRamp{{{0.f, Hex(0xffffff)}, {1.f, Hex(0x9ad8ff)}}}, Hex(0x2080ff), 4, 1.f);
    // Both stops are the same colour, so these small letters get a flat fill.
    DrawGlowText(c, "every pixel drawn by hand-written code", TextStyle{FontFace::Sans, 10.f, 1.f, 0.5f}, 160, 132,
                 ColourRamp{{{0.f, Hex(0xd0e8ff)}, {1.f, Hex(0xd0e8ff)}}}, Hex(0x2060c0), 2, 0.6f);
    PictureMask panel(320, 240);
    panel.RoundRect(110, 210, 210, 234, 8);
    const PictureMask softPanel = panel.Blurred(2);
    // Inside the panel the factor falls to 0.15, outside it stays 1. This has to come before
    // "loading...", which would otherwise be dimmed too.
    c.Darken([&](int x, int y) { return 1.f - 0.85f * softPanel.At(x, y); });
    DrawGlowText(c, "loading...", TextStyle{FontFace::Mono, 14.f}, 160, 222,
                 ColourRamp{{{0.f, Hex(0xfff2b0)}, {1.f, Hex(0xffc040)}}}, Hex(0xff8000), 3, 0.9f);
    return c;
}

}  // namespace

// The drawing functions are local to this file, so this is how they are reached from outside.
void AddStartPictures(ContentKit& kit)
{
    AddPicture(kit, "no3dfx.gif", Splash);
    AddPicture(kit, "startdlg.png", StartDialog);
}
