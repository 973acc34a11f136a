#pragma once
// Compositions the pictures share: glowing type for additive overlays, outlined type with a
// hard edge for keyed overlays, skies with clouds, star fields and scan-line sheen.

#include "PictureCanvas.h"
#include "PictureFont.h"

#include <string>

namespace pictures {

// Light-emitting type for pictures drawn additively over black: a soft halo of glow colour
// (radius, gain) under letters filled top to bottom with the ramp.
void DrawGlowText(PictureCanvas& canvas, const std::string& text, const TextStyle& style, float cx, float cy,
                  const ColourRamp& fill, Rgb glow, int glowRadius, float glowGain);

// Solid type for keyed pictures: letters filled with the ramp inside an outline of the given
// width and colour; the outline's hard edge is added to art (what KeyTo keeps).
void DrawKeyedText(PictureCanvas& canvas, PictureMask& art, const std::string& text, const TextStyle& style, float cx,
                   float cy, const ColourRamp& fill, Rgb outline, float outlineWidth);

// A sky: the ramp from top to bottom with drifting fbm clouds of the given colour and amount.
void DrawSky(PictureCanvas& canvas, const ColourRamp& ramp, Rgb cloud, float amount, uint32_t seed, float scale = 1.f);

// Scattered stars of random brightness (count, seed), optionally only above row maxY.
void DrawStars(PictureCanvas& canvas, int count, uint32_t seed, int maxY = -1);

// A sun: white core, warm corona and long soft rays.
void DrawSun(PictureCanvas& canvas, float cx, float cy, float radius, Rgb corona);

// Vignette: corners darkened towards the given factor.
void Vignette(PictureCanvas& canvas, float strength);

// The demo's brand type: letters built of bevelled bricks with a drop shadow.
void DrawBrickText(PictureCanvas& canvas, const std::string& text, const TextStyle& style, float cx, float cy,
                   float brick = 8.f);

}  // namespace pictures
