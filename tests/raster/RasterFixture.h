#pragma once
// A small RGB565 surface with its span lists and a live system (for the node pool), and helpers
// that draw flat polygons through the rasterizer.
#include "core/qarSystem.h"
#include "raster/qarFace.h"
#include "raster/qarRasterizer.h"
#include "raster/qarSpanFillers.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

struct Point {
    double x, y;
};

class RasterFixture : public ::testing::Test {
protected:
    void SetUp() override { Resize(64, 48); }
    void TearDown() override { system.reset(); }

    void Resize(int w, int h)
    {
        system.reset();
        system = std::make_unique<qarSystem>(0);
        width = w, height = h;
        frame.assign(size_t(w) * h, 0);
        lines.assign(size_t(h), nullptr);
        surface = {
            reinterpret_cast<uint8_t*>(frame.data()), w * 2, 2, w, h, lines.data(), 1e-4, 1.0 / 214750515.40518606};
    }

    // Draws a flat polygon at constant depth; returns the span count left by insertion.
    int Draw(const std::vector<Point>& pts, float depth, uint16_t colour, bool clip = false, bool mirror = false)
    {
        std::vector<qarVertex*> ptrs;
        for (const Point& p : pts) {
            qarVertex& v = vertices.emplace_back();
            v.screenX = float(p.x);
            v.screenY = float(p.y);
            v.depth = depth;
            ptrs.push_back(&v);
        }
        qarRasterPolygon poly{int(ptrs.size()), ptrs.data(), nullptr, 0, 0x10, nullptr};
        int level = 0;
        const int spans = qarRasterize(surface, poly, clip, mirror, &level);
        qarFillFlat(colour);
        return spans;
    }

    uint16_t At(int x, int y) const { return frame[size_t(y) * width + x]; }

    // Every line's list (after its directory node) is sorted, without overlaps, with consistent
    // lengths, inside its row.
    void CheckLists() const
    {
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = surface.origin + y * surface.pitch;
            const uint8_t* last = row;
            const qarSpanNode* n = lines[size_t(y)];
            if (n) {
                ASSERT_EQ(n->length, -1) << "line " << y << ": the list starts with its directory";
                n = n->next;
            }
            for (; n; n = n->next) {
                ASSERT_LT(n->start, n->end) << "line " << y;
                ASSERT_GE(n->start, last) << "line " << y;
                ASSERT_LE(n->end, row + width * 2) << "line " << y;
                ASSERT_EQ(n->length, n->end - n->start) << "line " << y;
                last = n->end;
            }
        }
    }

    std::unique_ptr<qarSystem> system;
    int width = 0, height = 0;
    std::vector<uint16_t> frame;
    std::vector<qarSpanNode*> lines;
    qarRasterSurface surface{};
    std::deque<qarVertex> vertices;
};

// Brute-force coverage of a convex polygon (anticlockwise on screen, y down) at pixel centres:
// inside every edge, or exactly on an edge that is a left edge (going down) or a top edge
// (horizontal, going left). Coordinates must lie on a 1/256 grid.
inline bool Covers(const std::vector<Point>& p, int x, int y)
{
    const size_t n = p.size();
    for (size_t i = 0; i < n; ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % n];
        const int64_t ax = int64_t(a.x * 256), ay = int64_t(a.y * 256), bx = int64_t(b.x * 256),
                      by = int64_t(b.y * 256);
        const int64_t px = int64_t(x) * 256, py = int64_t(y) * 256;
        const int64_t e = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        if (e > 0)
            return false;
        if (e == 0) {
            const bool leftEdge = by > ay;
            const bool topEdge = by == ay && bx < ax;
            if (!leftEdge && !topEdge)
                return false;
        }
    }
    return true;
}
