/*
 * Draws antialiased shapes into coverage masks, composites the masks onto a float RGB canvas and
 * rounds the result to bytes. The shape methods compute a coverage per pixel, clipped to the mask,
 * and merge it with max, so their order does not matter unless Subtract or Scale comes between.
 * Blurred, Dilated and Thresholded return new masks; Paint blends a mask into the canvas and
 * AddLight adds it. Canvas channels stay unclamped floats until Rgb8, so KeyTo and FloorToBlack
 * belong after the painting and before that conversion. The noise functions keep no state, while
 * PictureRandom carries its state from call to call.
 */
#include "PictureCanvas.h"

#include <algorithm>
#include <cmath>

namespace pictures {

static float Clamp01(float v) { return v < 0.f ? 0.f : v > 1.f ? 1.f : v; }

Rgb Hex(uint32_t rgb) { return {float((rgb >> 16) & 255), float((rgb >> 8) & 255), float(rgb & 255)}; }

// Finds the first stop at or above t and mixes from the one before it. With stops at 0.2 and 0.6,
// t = 0.3 gives a weight of 0.1 / 0.4 = 0.25. Two stops at the same position make a hard step: t
// exactly there takes the first one's colour. No stops at all give black.
Rgb ColourRamp::Sample(float t) const
{
    if (stops.empty())
        return {};
    if (t <= stops.front().at)
        return stops.front().colour;
    for (size_t i = 1; i < stops.size(); ++i)
        if (t <= stops[i].at) {
            const float span = stops[i].at - stops[i - 1].at;
            return Mix(stops[i - 1].colour, stops[i].colour, span > 0 ? (t - stops[i - 1].at) / span : 1.f);
        }
    return stops.back().colour;
}

// ---------------------------------------------------------------------------------------------
// Mask

PictureMask::PictureMask(int width, int height) : width_(width), height_(height), a_(size_t(width) * height, 0.f) {}

void PictureMask::Ellipse(float cx, float cy, float rx, float ry, float value)
{
    // The box reaches one pixel past the outline for the soft edge. A shape wholly outside the
    // mask leaves x0 > x1 or y0 > y1, so the loops do not run.
    const int x0 = std::max(0, int(std::floor(cx - rx - 1))), x1 = std::min(width_ - 1, int(std::ceil(cx + rx + 1)));
    const int y0 = std::max(0, int(std::floor(cy - ry - 1))), y1 = std::min(height_ - 1, int(std::ceil(cy + ry + 1)));
    // The normalised radius has no unit, so the smaller radius turns it back into pixels. This is
    // exact for circles; with rx = 20 and ry = 10, a point 2 pixels beyond the long end counts as
    // 1 pixel away, so the edge is softer there.
    const float rmin = std::min(rx, ry);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
            // signed distance to the outline, approximated by the normalised radius
            const float d = (std::sqrt(dx * dx + dy * dy) - 1.f) * rmin;
            // The edge ramp is one pixel wide: a pixel centre on the outline gets 0.5, half a
            // pixel inside gets 1 and half a pixel outside gets 0. Ring, Line and RoundRect use
            // the same ramp.
            const float c = Clamp01(0.5f - d) * value;
            At(x, y) = std::max(At(x, y), c);
        }
}

void PictureMask::Ring(float cx, float cy, float r, float halfWidth, float value)
{
    const float outer = r + halfWidth + 1;
    const int x0 = std::max(0, int(std::floor(cx - outer))), x1 = std::min(width_ - 1, int(std::ceil(cx + outer)));
    const int y0 = std::max(0, int(std::floor(cy - outer))), y1 = std::min(height_ - 1, int(std::ceil(cy + outer)));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            // Distance to the circle of radius r, less the half width, so it is negative inside
            // the band. With r = 10 and halfWidth = 2, a centre at 11.5 gives -0.5 (full) and one
            // at 12 gives 0 (half).
            const float d = std::fabs(std::sqrt(dx * dx + dy * dy) - r) - halfWidth;
            const float c = Clamp01(0.5f - d) * value;
            At(x, y) = std::max(At(x, y), c);
        }
}

void PictureMask::Line(float ax, float ay, float bx, float by, float halfWidth, float value)
{
    const int x0 = std::max(0, int(std::floor(std::min(ax, bx) - halfWidth - 1)));
    const int x1 = std::min(width_ - 1, int(std::ceil(std::max(ax, bx) + halfWidth + 1)));
    const int y0 = std::max(0, int(std::floor(std::min(ay, by) - halfWidth - 1)));
    const int y1 = std::min(height_ - 1, int(std::ceil(std::max(ay, by) + halfWidth + 1)));
    const float vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float px = x + 0.5f - ax, py = y + 0.5f - ay;
            // Position of the nearest point on the segment, 0 at a and 1 at b. The clamp gives the
            // line round ends; when a equals b the length test avoids a division by zero and the
            // line becomes a round dot.
            const float t = len2 > 0 ? std::clamp((px * vx + py * vy) / len2, 0.f, 1.f) : 0.f;
            const float dx = px - t * vx, dy = py - t * vy;
            const float c = Clamp01(0.5f - (std::sqrt(dx * dx + dy * dy) - halfWidth)) * value;
            At(x, y) = std::max(At(x, y), c);
        }
}

void PictureMask::Rect(float rx0, float ry0, float rx1, float ry1, float value)
{
    const int x0 = std::max(0, int(std::floor(rx0))), x1 = std::min(width_ - 1, int(std::ceil(rx1)));
    const int y0 = std::max(0, int(std::floor(ry0))), y1 = std::min(height_ - 1, int(std::ceil(ry1)));
    for (int y = y0; y <= y1; ++y) {
        // overlap of the pixel with the rectangle along each axis
        const float cy = Clamp01(std::min(float(y + 1), ry1) - std::max(float(y), ry0));
        for (int x = x0; x <= x1; ++x) {
            // The product of both overlaps is the exact covered area. A left edge at 2.25 gives
            // pixel 2 an overlap of 0.75; pixels beyond the edge get a negative overlap, which
            // clamps to 0.
            const float cx = Clamp01(std::min(float(x + 1), rx1) - std::max(float(x), rx0));
            At(x, y) = std::max(At(x, y), cx * cy * value);
        }
    }
}

void PictureMask::RoundRect(float x0, float y0, float x1, float y1, float radius, float value)
{
    // No extra pixel of margin is needed: a pixel wholly outside the box has its centre at least
    // 0.5 from the edge, where the ramp has already reached 0.
    const int px0 = std::max(0, int(std::floor(x0))), px1 = std::min(width_ - 1, int(std::ceil(x1)));
    const int py0 = std::max(0, int(std::floor(y0))), py1 = std::min(height_ - 1, int(std::ceil(y1)));
    const float hx = (x1 - x0) * 0.5f, hy = (y1 - y0) * 0.5f, cx = x0 + hx, cy = y0 + hy;
    for (int y = py0; y <= py1; ++y)
        for (int x = px0; x <= px1; ++x) {
            // signed distance to a rounded box
            const float qx = std::fabs(x + 0.5f - cx) - (hx - radius), qy = std::fabs(y + 0.5f - cy) - (hy - radius);
            const float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
            // The root measures the distance past the inner box, which is the shape shrunk by
            // radius; the min term takes over inside it, where ox and oy are both 0. Subtracting
            // radius moves the outline back out, which rounds the corners.
            const float d = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.f) - radius;
            At(x, y) = std::max(At(x, y), Clamp01(0.5f - d) * value);
        }
}

void PictureMask::Polygon(const std::vector<float>& xy, float value)
{
    // The points are x, y pairs, and the last one joins back to the first. Fewer than three draw
    // nothing, which also keeps xy[1] below from reading an empty vector.
    const size_t n = xy.size() / 2;
    if (n < 3)
        return;
    float minY = xy[1], maxY = xy[1];
    for (size_t i = 0; i < n; ++i) {
        minY = std::min(minY, xy[2 * i + 1]);
        maxY = std::max(maxY, xy[2 * i + 1]);
    }
    const int y0 = std::max(0, int(std::floor(minY))), y1 = std::min(height_ - 1, int(std::ceil(maxY)));
    // Sample rows per pixel. Only the vertical direction is sampled; along x the overlap of each
    // span is computed exactly.
    constexpr int S = 4;
    std::vector<float> acc(width_);
    std::vector<float> xs;
    for (int y = y0; y <= y1; ++y) {
        std::fill(acc.begin(), acc.end(), 0.f);
        for (int sy = 0; sy < S; ++sy) {
            const float fy = y + (sy + 0.5f) / S;
            xs.clear();
            for (size_t i = 0; i < n; ++i) {
                const float ax = xy[2 * i], ay = xy[2 * i + 1];
                const float bx = xy[2 * ((i + 1) % n)], by = xy[2 * ((i + 1) % n) + 1];
                // One end counts as on the row and the other does not, so a vertex lying exactly
                // on a sample row is not counted twice where an edge passes through it. Horizontal
                // edges fail both tests, so by - ay below is not 0.
                if ((ay <= fy && by > fy) || (by <= fy && ay > fy))
                    xs.push_back(ax + (fy - ay) / (by - ay) * (bx - ax));
            }
            std::sort(xs.begin(), xs.end());
            // Sorted crossings taken in pairs are the inside spans of the even-odd rule: crossings
            // at 2, 5, 7 and 9 fill 2 to 5 and 7 to 9, leaving a hole between.
            for (size_t i = 0; i + 1 < xs.size(); i += 2) {
                // horizontal coverage of the span [xs[i], xs[i+1]) on each pixel
                const float a = std::max(0.f, xs[i]), b = std::min(float(width_), xs[i + 1]);
                if (b <= a)
                    continue;
                // b can equal width_, which is one past the last pixel, so ib has to be clamped
                // before it indexes acc.
                const int ia = int(a), ib = std::min(width_ - 1, int(b));
                for (int x = ia; x <= ib; ++x)
                    acc[x] += std::max(0.f, std::min(b, float(x + 1)) - std::max(a, float(x)));
            }
        }
        for (int x = 0; x < width_; ++x)
            if (acc[x] > 0)
                At(x, y) = std::max(At(x, y), Clamp01(acc[x] / S) * value);
    }
}

void PictureMask::Max(const PictureMask& o, int ox, int oy)
{
    for (int y = 0; y < o.height_; ++y) {
        const int ty = y + oy;
        if (ty < 0 || ty >= height_)
            continue;
        for (int x = 0; x < o.width_; ++x) {
            const int tx = x + ox;
            if (tx >= 0 && tx < width_)
                At(tx, ty) = std::max(At(tx, ty), o.At(x, y));
        }
    }
}

void PictureMask::Subtract(const PictureMask& o, int ox, int oy)
{
    for (int y = 0; y < o.height_; ++y) {
        const int ty = y + oy;
        if (ty < 0 || ty >= height_)
            continue;
        for (int x = 0; x < o.width_; ++x) {
            const int tx = x + ox;
            if (tx >= 0 && tx < width_)
                At(tx, ty) = std::max(0.f, At(tx, ty) - o.At(x, y));
        }
    }
}

// Does not clamp, so a factor above 1 can push coverage past 1. Paint limits its weight to 1, but
// AddLight uses the larger value as extra brightness.
void PictureMask::Scale(float s)
{
    for (float& v : a_)
        v *= s;
}

// Averages along rows or columns with a running sum, so the cost does not grow with r. in and out
// must be different buffers, because cells up to r behind the current one are still read after
// their results are written.
static void BoxPass(const std::vector<float>& in, std::vector<float>& out, int w, int h, int r, bool horizontal)
{
    const int len = horizontal ? w : h, lines = horizontal ? h : w;
    const size_t step = horizontal ? 1 : size_t(w), lineStep = horizontal ? size_t(w) : 1;
    // The divisor stays the full window even at the borders, so coverage falls off there: with r =
    // 2, the first cell of a long row of ones becomes 3 / 5 = 0.6.
    const float inv = 1.f / float(2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        const float* src = in.data() + l * lineStep;
        float* dst = out.data() + l * lineStep;
        // running sum over [i - r, i + r], zero outside
        double sum = 0;
        for (int i = 0; i <= std::min(r, len - 1); ++i)
            sum += src[i * step];
        for (int i = 0; i < len; ++i) {
            dst[i * step] = float(sum * inv);
            const int in = i + r + 1, outIdx = i - r;
            if (in < len)
                sum += src[in * step];
            if (outIdx >= 0)
                sum -= src[outIdx * step];
        }
    }
}

// Each pass runs horizontally into tmp and vertically back into out, so the result ends in out.
// Three passes spread coverage up to 3 * radius pixels, so a shape needs that much empty margin in
// its mask or its glow is cut off.
PictureMask PictureMask::Blurred(int radius) const
{
    PictureMask out = *this;
    if (radius <= 0)
        return out;
    std::vector<float> tmp(a_.size());
    for (int pass = 0; pass < 3; ++pass) {
        BoxPass(out.a_, tmp, width_, height_, radius, true);
        BoxPass(tmp, out.a_, width_, height_, radius, false);
    }
    return out;
}

PictureMask PictureMask::Dilated(float radius) const
{
    PictureMask out(width_, height_);
    // Weights reach 0 at a distance of radius + 0.5, so this square holds all useful neighbours.
    // For radius 2, r is 3: a neighbour 1 pixel away weighs 1, one 2 pixels away 0.5 and one 3
    // pixels away 0.
    const int r = int(std::ceil(radius + 0.5f));
    std::vector<float> weight;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            weight.push_back(Clamp01(radius + 0.5f - std::sqrt(float(dx * dx + dy * dy))));
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            float best = 0;
            int k = 0;
            // Must visit offsets in the same order as the loop that filled weight, since k just
            // counts along.
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx, ++k) {
                    const float w = weight[k];
                    // min(w, sample) cannot exceed w, so a neighbour whose weight does not beat
                    // best is skipped without reading the mask.
                    if (w > best)
                        best = std::max(best, std::min(w, Sample(x + dx, y + dy)));
                }
            out.At(x, y) = best;
        }
    return out;
}

PictureMask PictureMask::Thresholded(float threshold) const
{
    PictureMask out(width_, height_);
    for (size_t i = 0; i < a_.size(); ++i)
        out.a_[i] = a_[i] >= threshold ? 1.f : 0.f;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Canvas

PictureCanvas::PictureCanvas(int width, int height, Rgb fill)
    : width_(width), height_(height), p_(size_t(width) * height, fill)
{
}

void PictureCanvas::Fill(Rgb c) { std::fill(p_.begin(), p_.end(), c); }

void PictureCanvas::Shade(const std::function<Rgb(int, int)>& shader)
{
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            At(x, y) = shader(x, y);
}

void PictureCanvas::VerticalGradient(const ColourRamp& ramp, int y0, int y1)
{
    // A negative y1 stands for the bottom of the canvas.
    if (y1 < 0)
        y1 = height_;
    for (int y = std::max(0, y0); y < std::min(height_, y1); ++y) {
        // Measured from the unclipped y0, so a gradient that starts above the canvas keeps its
        // slope: from -10 to 10, row 0 samples at 10.5 / 20 = 0.525.
        const Rgb c = ramp.Sample((y + 0.5f - y0) / float(std::max(1, y1 - y0)));
        for (int x = 0; x < width_; ++x)
            At(x, y) = c;
    }
}

void PictureCanvas::Paint(const PictureMask& m, int ox, int oy, Rgb colour, float opacity)
{
    Paint(
        m, ox, oy, [&](int, int) { return colour; }, opacity);
}

// The shader receives canvas coordinates, not mask coordinates, and runs only for pixels on the
// canvas with coverage above 0. The plain colour overload comes through here with a shader that
// ignores its position.
void PictureCanvas::Paint(const PictureMask& m, int ox, int oy, const std::function<Rgb(int, int)>& shader,
                          float opacity)
{
    for (int y = 0; y < m.Height(); ++y) {
        const int ty = y + oy;
        if (ty < 0 || ty >= height_)
            continue;
        for (int x = 0; x < m.Width(); ++x) {
            const int tx = x + ox;
            const float a = m.At(x, y) * opacity;
            if (tx < 0 || tx >= width_ || a <= 0)
                continue;
            At(tx, ty) = Mix(At(tx, ty), shader(tx, ty), std::min(1.f, a));
        }
    }
}

// Sums are not clamped, so overlapping lights can pass 255. A channel at 300 that is later
// darkened by 0.5 becomes 150, not 127.5.
void PictureCanvas::AddLight(const PictureMask& m, int ox, int oy, Rgb colour, float gain)
{
    for (int y = 0; y < m.Height(); ++y) {
        const int ty = y + oy;
        if (ty < 0 || ty >= height_)
            continue;
        for (int x = 0; x < m.Width(); ++x) {
            const int tx = x + ox;
            const float a = m.At(x, y) * gain;
            if (tx >= 0 && tx < width_ && a > 0)
                At(tx, ty) = At(tx, ty) + colour * a;
        }
    }
}

void PictureCanvas::Place(const PictureCanvas& o, int ox, int oy)
{
    for (int y = 0; y < o.height_; ++y) {
        const int ty = y + oy;
        if (ty < 0 || ty >= height_)
            continue;
        for (int x = 0; x < o.width_; ++x) {
            const int tx = x + ox;
            if (tx >= 0 && tx < width_)
                At(tx, ty) = o.At(x, y);
        }
    }
}

void PictureCanvas::Darken(const std::function<float(int, int)>& f)
{
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            At(x, y) = At(x, y) * f(x, y);
}

std::vector<uint8_t> PictureCanvas::Rgb8() const
{
    std::vector<uint8_t> out(p_.size() * 3);
    // Limits are tested before the cast, so out-of-range values saturate instead of wrapping;
    // adding 0.5 rounds to nearest, so 254.4 gives 254 and 254.5 gives 255.
    auto q = [](float v) { return uint8_t(v <= 0.f ? 0 : v >= 255.f ? 255 : int(v + 0.5f)); };
    for (size_t i = 0; i < p_.size(); ++i) {
        out[3 * i] = q(p_[i].r);
        out[3 * i + 1] = q(p_[i].g);
        out[3 * i + 2] = q(p_[i].b);
    }
    return out;
}

// art is read without a bounds check, so it must be at least as large as the canvas.
void PictureCanvas::KeyTo(const PictureMask& art, float minLevel)
{
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            Rgb& c = At(x, y);
            if (art.At(x, y) < 0.5f) {
                c = {};
                continue;
            }
            // lift dark art towards grey so its brightest channel is at least minLevel
            const float m = std::max({c.r, c.g, c.b});
            if (m < minLevel) {
                // The same amount goes to all three channels, which keeps their differences: with
                // minLevel 28, (10, 4, 0) becomes (28, 22, 18).
                const float lift = minLevel - m;
                c = {c.r + lift, c.g + lift, c.b + lift};
            }
        }
}

void PictureCanvas::FloorToBlack(float below)
{
    // Green has 6 bits in RGB565 against 5 for red and blue, so its smallest step is half as large
    // and so is its limit. All three must be dim: at 8, (7, 3, 7) is cleared but (7, 5, 0) stays.
    for (Rgb& c : p_)
        if (c.r < below && c.g < below * 0.5f && c.b < below)
            c = {};
}

void PictureCanvas::ClearBorder()
{
    // Needs a canvas of at least one pixel each way, as the first and last row and column are
    // written without a check.
    for (int x = 0; x < width_; ++x)
        At(x, 0) = At(x, height_ - 1) = Rgb{};
    for (int y = 0; y < height_; ++y)
        At(0, y) = At(width_ - 1, y) = Rgb{};
}

void PictureCanvas::FadeEdges(float margin)
{
    Darken([&](int x, int y) {
        // Distance to the nearest edge, 0 on the outermost ring. With margin 4 the rings get 0,
        // 0.25, 0.5, 0.75 and then 1; margin must be above 0 because it divides.
        const float d = float(std::min({x, y, width_ - 1 - x, height_ - 1 - y}));
        return std::clamp(d / margin, 0.f, 1.f);
    });
}

// ---------------------------------------------------------------------------------------------
// Noise

float HashUnit(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    h *= 0x27D4EB2Du;
    h ^= h >> 16;
    // Keeps the top 24 bits, which a float holds exactly, so the largest result stays just below
    // 1.
    return (h >> 8) * (1.f / 16777216.f);
}

float ValueNoise(float x, float y, uint32_t seed)
{
    // floor, not truncation, keeps the cells continuous across zero: -0.3 lies in cell -1 at 0.7.
    // Negative cells wrap to large unsigned values, which hash like the others.
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    float tx = x - fx, ty = y - fy;
    // smoothstep between the four lattice values
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float a = HashUnit(uint32_t(ix), uint32_t(iy), seed), b = HashUnit(uint32_t(ix + 1), uint32_t(iy), seed);
    const float c = HashUnit(uint32_t(ix), uint32_t(iy + 1), seed),
                d = HashUnit(uint32_t(ix + 1), uint32_t(iy + 1), seed);
    return a + (b - a) * tx + (c - a) * ty + (a - b - c + d) * tx * ty;
}

// Adds octaves of rising frequency and falling weight, each with its own seed. octaves must be at
// least 1, or the final division is 0 / 0.
float Fbm(float x, float y, int octaves, uint32_t seed, float gain)
{
    float sum = 0, amp = 1, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += ValueNoise(x, y, seed + uint32_t(i) * 101u) * amp;
        norm += amp;
        amp *= gain;
        // The factor is not exactly 2 and each octave is shifted, so the lattice points of
        // successive octaves do not line up.
        x = x * 2.03f + 17.1f;
        y = y * 2.03f - 9.7f;
    }
    // Dividing by the summed weights brings the result back to 0-1: three octaves at gain 0.5 have
    // weights 1 + 0.5 + 0.25 = 1.75.
    return sum / norm;
}

float TileFbm(float x, float y, float period, int octaves, uint32_t seed)
{
    // Blends four copies shifted by one period. At x = 0 only a and c count, at x = period only b
    // and d, and those sample the same points, so opposite edges match. The same holds for y.
    const float fx = x / period, fy = y / period;
    const float a = Fbm(x, y, octaves, seed), b = Fbm(x - period, y, octaves, seed);
    const float c = Fbm(x, y - period, octaves, seed), d = Fbm(x - period, y - period, octaves, seed);
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

// The state doubles as the result. A state of 0 would stay 0, and the constant added in the
// constructor keeps seed 0 from starting there.
uint32_t PictureRandom::Next()
{
    // xorshift32
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
}

}  // namespace pictures
