/*
 * Draws the shared looks straight onto the caller's canvas. The text functions render their
 * letters into a mask of the canvas's size with DrawTextCentred, derive halo, outline or shadow
 * from it, and paint the letters last so they lie on top. DrawSky takes no account of what the
 * canvas holds and so belongs first, while stars, sun and vignette build on the colours already
 * there. Randomness comes from seeds passed in or fixed here, so changing a seed or the order of
 * draws changes the pictures.
 */
#include "PictureLooks.h"

#include "core/qarMath.h"

#include <algorithm>
#include <cmath>

namespace pictures {

void DrawGlowText(PictureCanvas& canvas, const std::string& text, const TextStyle& style, float cx, float cy,
                  const ColourRamp& fill, Rgb glow, int glowRadius, float glowGain)
{
    PictureMask mask(canvas.Width(), canvas.Height());
    DrawTextCentred(mask, text, style, cx, cy);
    // Two halos: a wide one and a tighter one at a third of the radius with 60% of the gain, so
    // radius 6 adds a second at 2. The max keeps the second at 1 or more for radius 1 and 2;
    // radius 0 gives no halo.
    if (glowRadius > 0) {
        canvas.AddLight(mask.Blurred(glowRadius), 0, 0, glow, glowGain);
        canvas.AddLight(mask.Blurred(std::max(1, glowRadius / 3)), 0, 0, glow, glowGain * 0.6f);
    }
    // Uses the same cap height as DrawTextCentred, so the ramp runs from 0 at the top of the
    // capitals to 1 at the baseline. For size 40 at cy 96, cap is 29.16 and top 81.42, and row 96
    // samples at 0.52.
    const float cap = style.size * 0.729f, top = cy - cap * 0.5f;
    canvas.Paint(mask, 0, 0, [&](int, int y) { return fill.Sample((y + 0.5f - top) / cap); });
}

void DrawKeyedText(PictureCanvas& canvas, PictureMask& art, const std::string& text, const TextStyle& style, float cx,
                   float cy, const ColourRamp& fill, Rgb outline, float outlineWidth)
{
    PictureMask mask(canvas.Width(), canvas.Height());
    DrawTextCentred(mask, text, style, cx, cy);
    // The threshold leaves each pixel fully in or out, so the outer edge has no half-covered
    // pixels that would mix with the background. The letters' own soft edges blend into the
    // outline painted beneath them.
    const PictureMask edge = mask.Dilated(outlineWidth).Thresholded(0.5f);
    canvas.Paint(edge, 0, 0, outline);
    const float cap = style.size * 0.729f, top = cy - cap * 0.5f;
    canvas.Paint(mask, 0, 0, [&](int, int y) { return fill.Sample((y + 0.5f - top) / cap); });
    art.Max(edge, 0, 0);
}

void DrawSky(PictureCanvas& canvas, const ColourRamp& ramp, Rgb cloud, float amount, uint32_t seed, float scale)
{
    const int h = canvas.Height();
    canvas.Shade([&](int x, int y) {
        const float v = float(y) / float(h);
        Rgb c = ramp.Sample(v);
        // clouds stretched sideways, thicker towards the horizon
        const float n = Fbm(x * 0.012f / scale, y * 0.03f / scale, 5, seed);
        // Noise up to 0.48 leaves clear sky, and about 0.79 gives full cloud. For n 0.64 at half
        // height with amount 0.9, that is 0.512 * 0.9 * 0.7 = 0.32.
        const float density = std::clamp((n - 0.48f) * 3.2f, 0.f, 1.f) * amount * (0.4f + 0.6f * v);
        return Mix(c, cloud, density);
    });
}

// Each star takes three draws in the order x, y, brightness; another draw in between would move
// the stars that follow. A negative maxY means the full height, and a positive one must not exceed
// it, because y goes to At unchecked.
void DrawStars(PictureCanvas& canvas, int count, uint32_t seed, int maxY)
{
    PictureRandom rnd(seed);
    const int h = maxY < 0 ? canvas.Height() : maxY;
    for (int i = 0; i < count; ++i) {
        const int x = int(rnd.Unit() * canvas.Width()), y = int(rnd.Unit() * h);
        const float b = rnd.Range(60, 255);
        Rgb& p = canvas.At(x, y);
        p = p + Rgb{b, b, b * 1.05f} * 0.8f;
        if (b > 220) {
            // a few bright stars get a small cross
            for (int d = -1; d <= 1; d += 2) {
                // A star on the border loses the arm that would fall outside the canvas.
                if (x + d >= 0 && x + d < canvas.Width())
                    canvas.At(x + d, y) = canvas.At(x + d, y) + Rgb{b, b, b} * 0.3f;
                if (y + d >= 0 && y + d < canvas.Height())
                    canvas.At(x, y + d) = canvas.At(x, y + d) + Rgb{b, b, b} * 0.3f;
            }
        }
    }
}

void DrawSun(PictureCanvas& canvas, float cx, float cy, float radius, Rgb corona)
{
    // Works from a copy, so src.At gives the picture as it was before the sun. Distances are in
    // units of radius, which must not be 0.
    canvas.Shade([&, src = canvas](int x, int y) {
        const float dx = x + 0.5f - cx, dy = y + 0.5f - cy, d = std::sqrt(dx * dx + dy * dy) / radius;
        const float angle = qarAtan2(dy, dx);
        // core, corona falling off as 1/d^2 and twelve faint rays
        const float core = std::clamp(1.5f - d, 0.f, 1.f);
        const float halo = 0.9f / (1.f + d * d * 2.5f);
        const float rays = 0.18f * std::pow(std::fabs(std::cos(angle * 6.f)), 24.f) / (1.f + d * 0.6f);
        Rgb c = src.At(x, y);
        c = c + corona * (halo + rays);
        return Mix(c, Rgb{255, 252, 240}, core);
    });
}

void Vignette(PictureCanvas& canvas, float strength)
{
    const float w = float(canvas.Width()), h = float(canvas.Height());
    canvas.Darken([&](int x, int y) {
        const float dx = (x + 0.5f) / w - 0.5f, dy = (y + 0.5f) / h - 0.5f;
        // The squared distance is 0.5 in the corners, so the factor there is about 1 - strength,
        // and half the darkening reaches the middle of each side: strength 0.4 gives 0.6 and 0.8.
        return 1.f - strength * std::min(1.f, (dx * dx + dy * dy) * 2.f);
    });
}

void DrawBrickText(PictureCanvas& canvas, const std::string& text, const TextStyle& style, float cx, float cy,
                   float brick)
{
    PictureMask mask(canvas.Width(), canvas.Height());
    DrawTextCentred(mask, text, style, cx, cy);
    // shadow down and right
    const PictureMask shadow = mask.Blurred(3);
    canvas.Darken([&](int x, int y) { return 1.f - 0.75f * shadow.Sample(x - 4, y - 5); });
    const PictureMask soft = mask.Blurred(1);
    // The brick grid is tied to the canvas, not to the letters, so courses run on level from one
    // letter to the next. The default gives bricks of 16 by 8 pixels.
    const float bw = brick * 2.f, bh = brick;
    canvas.Paint(mask, 0, 0, [&](int x, int y) {
        // running bond: every other course shifted by half a brick
        const int course = int(std::floor(y / bh));
        const float u = x + (course & 1) * bw * 0.5f;
        const int col = int(std::floor(u / bw));
        const float fu = u - col * bw, fv = y - course * bh;
        // Distance to the nearest joint, with the vertical part doubled to make level joints
        // thinner. With 16 by 8 bricks, upright joints cover three pixels (fu 15, 0 and 1) and
        // level ones a single row.
        const float mortar = std::min({fu, bw - fu, fv * 2.f, (bh - fv) * 2.f});
        // The hash depends only on column and course, so a brick has one tone throughout; the
        // noise adds a fine grain over it.
        const float tone = 0.75f + 0.35f * HashUnit(uint32_t(col), uint32_t(course), 77) +
                           0.12f * (ValueNoise(x * 0.5f, y * 0.5f, 5) - 0.5f);
        Rgb c = Rgb{214, 92, 46} * tone;
        // light from the top left on the rounded letter and on each brick's edges
        const float slope = soft.Sample(x - 1, y - 1) - soft.Sample(x + 1, y + 1);
        c = c + Rgb{255, 220, 170} * std::max(0.f, slope) * 0.9f;
        c = c * (1.f - std::max(0.f, -slope) * 0.5f);
        if (mortar < 1.2f)
            c = Mix(Rgb{235, 220, 196}, c, std::max(0.f, mortar / 1.2f) * 0.6f);
        if (fv < 1.5f || fu < 1.5f)
            c = c + Rgb{40, 28, 16};
        return c;
    });
}

}  // namespace pictures
