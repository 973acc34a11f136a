// The explosion's endless zoom: nineteen views of the Mandelbrot set about one point of the
// seahorse valley, each half as wide as the one before. Picture k covers width W / 2^k, so the
// central half of picture k (rows 60-179, columns 80-239) is exactly the area of picture k + 1.
// The pictures are made deepest first and that central half is picture k + 1 reduced by 2 x 2
// averaging, so every step of the zoom is seamless; only the outer ring is computed anew,
// with 2 x 2 samples per pixel.
#include "ContentKit.h"
#include "PictureCanvas.h"
#include "PictureFiles.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace pictures;

namespace {

constexpr int W = 320, H = 240, kPictures = 19;
constexpr double kCentreX = -0.743643887037151, kCentreY = 0.131825904205330;
constexpr double kWidth0 = 3.2;

const ColourRamp& Palette()
{
    static const ColourRamp ramp{{{0.00f, Hex(0x05083a)},
                                  {0.16f, Hex(0x1b3fa0)},
                                  {0.32f, Hex(0x38b6e8)},
                                  {0.42f, Hex(0xeef8ff)},
                                  {0.52f, Hex(0xffc23a)},
                                  {0.68f, Hex(0xd9480f)},
                                  {0.84f, Hex(0x5a0f3c)},
                                  {1.00f, Hex(0x05083a)}}};
    return ramp;
}

// Smoothed escape time of c, or a negative value inside the set.
double Escape(double cx, double cy, int maxIter)
{
    // the main cardioid and the period-2 bulb never escape
    const double q = (cx - 0.25) * (cx - 0.25) + cy * cy;
    if (q * (q + (cx - 0.25)) <= 0.25 * cy * cy || (cx + 1) * (cx + 1) + cy * cy <= 0.0625)
        return -1;
    double x = 0, y = 0, x2 = 0, y2 = 0;
    int n = 0;
    // z <- z^2 + c until |z| > 16 (large bail-out keeps the smoothing even)
    for (; n < maxIter && x2 + y2 <= 256.0; ++n) {
        y = 2 * x * y + cy;
        x = x2 - y2 + cx;
        x2 = x * x;
        y2 = y * y;
    }
    if (n >= maxIter)
        return -1;
    return n + 1 - std::log2(std::log2(x2 + y2) * 0.5);
}

Rgb Colour(double mu)
{
    if (mu < 0)
        return Hex(0x02030c);
    const float t = float(std::fmod(std::sqrt(mu) * 0.23 + 0.55, 1.0));
    return Palette().Sample(t);
}

using Picture = std::vector<Rgb>;

// Picture k, given picture k + 1 (null for the deepest).
Picture Render(int k, const Picture* deeper)
{
    Picture pic(size_t(W) * H);
    const double step = kWidth0 / std::ldexp(1.0, k) / W;  // complex units per pixel
    const int maxIter = 220 + 60 * k;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            Rgb& out = pic[size_t(r) * W + c];
            if (deeper && r >= 60 && r < 180 && c >= 80 && c < 240) {
                // the area picture k + 1 covers: its 2 x 2 average
                const int dr = 2 * (r - 60), dc = 2 * (c - 80);
                const Rgb a = (*deeper)[size_t(dr) * W + dc], b = (*deeper)[size_t(dr) * W + dc + 1];
                const Rgb e = (*deeper)[size_t(dr + 1) * W + dc], f = (*deeper)[size_t(dr + 1) * W + dc + 1];
                out = (a + b + e + f) * 0.25f;
                continue;
            }
            Rgb sum;
            for (int s = 0; s < 4; ++s) {
                const double px = c + 0.25 + 0.5 * (s & 1), py = r + 0.25 + 0.5 * (s >> 1);
                const double cx = kCentreX + (px - W / 2.0) * step, cy = kCentreY - (py - H / 2.0) * step;
                sum = sum + Colour(Escape(cx, cy, maxIter));
            }
            out = sum * 0.25f;
        }
    return pic;
}

// All nineteen are made together the first time one is asked for.
const std::array<std::vector<uint8_t>, kPictures>& ZoomFiles()
{
    static std::unique_ptr<std::array<std::vector<uint8_t>, kPictures>> files;
    if (!files) {
        files = std::make_unique<std::array<std::vector<uint8_t>, kPictures>>();
        Picture deeper;
        for (int k = kPictures - 1; k >= 0; --k) {
            Picture pic = Render(k, k == kPictures - 1 ? nullptr : &deeper);
            PictureCanvas canvas(W, H);
            for (int i = 0; i < W * H; ++i)
                canvas.At(i % W, i / W) = pic[size_t(i)];
            (*files)[size_t(k)] = EncodeJpeg(canvas);
            deeper = std::move(pic);
        }
    }
    return *files;
}

}  // namespace

void AddZoomPictures(ContentKit& kit)
{
    for (int k = 0; k < kPictures; ++k) {
        char name[32];  // room for any int
        std::snprintf(name, sizeof name, "zoom%04d.jpg", k);
        kit.Add({name, ContentPlace::Pack, [k] { return ZoomFiles()[size_t(k)]; }});
    }
}
