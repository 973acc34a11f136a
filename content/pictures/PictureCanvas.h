#pragma once
// The pictures' drawing surface: a float RGB canvas (channels 0-255) and a float coverage mask
// (0-1) for shapes and text, with antialiased shapes, gradients, blurs and deterministic noise.
// Everything here is pure arithmetic on fixed inputs, so the same calls give the same pixels.

#include <cstdint>
#include <functional>
#include <vector>

namespace pictures {

struct Rgb {
    float r = 0, g = 0, b = 0;
};

inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator*(Rgb a, float s) { return {a.r * s, a.g * s, a.b * s}; }
inline Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb Hex(uint32_t rgb);  // 0xRRGGBB

// A colour ramp: stops at positions 0-1 in increasing order; Sample clamps outside them.
struct ColourRamp {
    struct Stop {
        float at;
        Rgb colour;
    };
    std::vector<Stop> stops;
    Rgb Sample(float t) const;
};

// Coverage 0-1 per pixel. Shapes are added with max(), so overlapping shapes stay at most 1.
class PictureMask {
public:
    PictureMask(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    float At(int x, int y) const { return a_[size_t(y) * width_ + x]; }
    float& At(int x, int y) { return a_[size_t(y) * width_ + x]; }
    float Sample(int x, int y) const { return x < 0 || y < 0 || x >= width_ || y >= height_ ? 0.f : At(x, y); }

    void Ellipse(float cx, float cy, float rx, float ry, float value = 1.f);
    void Circle(float cx, float cy, float r, float value = 1.f) { Ellipse(cx, cy, r, r, value); }
    void Ring(float cx, float cy, float r, float halfWidth, float value = 1.f);
    void Line(float x0, float y0, float x1, float y1, float halfWidth, float value = 1.f);
    void Rect(float x0, float y0, float x1, float y1, float value = 1.f);
    // Polygon filled with the even-odd rule, 4 x 4 samples per pixel.
    void Polygon(const std::vector<float>& xy, float value = 1.f);
    void RoundRect(float x0, float y0, float x1, float y1, float radius, float value = 1.f);
    // Places other's coverage at (ox, oy), keeping the larger value.
    void Max(const PictureMask& other, int ox, int oy);
    void Subtract(const PictureMask& other, int ox, int oy);
    void Scale(float s);

    // Three box blurs of the given radius (close to a Gaussian of sigma ~ radius).
    PictureMask Blurred(int radius) const;
    // Grows the shape by radius pixels with an antialiased edge.
    PictureMask Dilated(float radius) const;
    // 1 where coverage >= threshold, else 0: the hard edge keyed blits need.
    PictureMask Thresholded(float threshold) const;

private:
    int width_, height_;
    std::vector<float> a_;
};

class PictureCanvas {
public:
    PictureCanvas(int width, int height, Rgb fill = {});
    int Width() const { return width_; }
    int Height() const { return height_; }
    Rgb& At(int x, int y) { return p_[size_t(y) * width_ + x]; }
    const Rgb& At(int x, int y) const { return p_[size_t(y) * width_ + x]; }

    void Fill(Rgb c);
    void Shade(const std::function<Rgb(int x, int y)>& shader);
    void VerticalGradient(const ColourRamp& ramp, int y0 = 0, int y1 = -1);
    // Paints colour through the mask (placed at ox, oy) with the given opacity.
    void Paint(const PictureMask& m, int ox, int oy, Rgb colour, float opacity = 1.f);
    void Paint(const PictureMask& m, int ox, int oy, const std::function<Rgb(int x, int y)>& shader,
               float opacity = 1.f);
    // Adds colour times coverage (light: glows, flares).
    void AddLight(const PictureMask& m, int ox, int oy, Rgb colour, float gain = 1.f);
    // Copies another canvas in at (ox, oy), clipped.
    void Place(const PictureCanvas& other, int ox, int oy);
    // Multiplies every pixel by the factor of f(x, y).
    void Darken(const std::function<float(int x, int y)>& f);
    // Clamps to 0-255 and rounds: width x height x 3 bytes, top row first.
    std::vector<uint8_t> Rgb8() const;

    // Pixels whose coverage in art is below 0.5 become exactly black; the rest are raised so that
    // no channel set converts to RGB565 zero: keyed blits then cut a clean edge with no holes.
    void KeyTo(const PictureMask& art, float minLevel = 28.f);
    // Additive pictures: light too dim to show in RGB565 becomes exactly black.
    void FloorToBlack(float below = 8.f);
    // The outermost ring of pixels becomes black: art that is cut by the picture's edge would
    // show a straight seam where the picture is drawn.
    void ClearBorder();
    // Light fades out over the last margin pixels towards every edge, so glows end softly
    // inside the picture instead of being cut by its edge; the outermost ring becomes black.
    void FadeEdges(float margin);

private:
    int width_, height_;
    std::vector<Rgb> p_;
};

// Deterministic noise in [0, 1]: value noise on a lattice and its fractal sum.
float HashUnit(uint32_t x, uint32_t y, uint32_t seed);
float ValueNoise(float x, float y, uint32_t seed);
float Fbm(float x, float y, int octaves, uint32_t seed, float gain = 0.5f);
// Fbm that repeats every period lattice units in x and y (x and y from 0 to period), so that
// wrapped textures show no seam.
float TileFbm(float x, float y, float period, int octaves, uint32_t seed);

// A tiny seeded generator for scattering (stars, grains): same seed, same sequence.
class PictureRandom {
public:
    explicit PictureRandom(uint32_t seed) : s_(seed * 2654435761u + 0x9E3779B9u) {}
    uint32_t Next();
    float Unit() { return (Next() >> 8) * (1.f / 16777216.f); }  // [0, 1)
    float Range(float a, float b) { return a + (b - a) * Unit(); }

private:
    uint32_t s_;
};

}  // namespace pictures
