// Span-buffer insertion's instruction-set paths against its portable path: random sets of spans
// (flat and sloped depths, plain and perspective depth mapping, narrow and wide, piled onto few
// lines) must give the same pieces in the span array and the same segments in every line's list.
#include "KernelPaths.h"
#include "core/qarException.h"
#include "core/qarSystem.h"
#include "raster/qarRasterStages.h"
#include "raster/qarSpan.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

struct Segment {
    const uint8_t* start;
    const uint8_t* end;
    int32_t depthAtStart, depthSlope, length;
    bool operator==(const Segment&) const = default;
};

// The segments of one line (directory nodes left out).
std::vector<Segment> Segments(const qarSpanNode* n)
{
    std::vector<Segment> out;
    for (; n; n = n->next)
        if (n->length != -1)
            out.push_back({n->start, n->end, n->depthAtStart, n->depthSlope, n->length});
    return out;
}

struct Case {
    const char* name;
    int width, height, bpp;
    int maxLength;  // pixels
    bool sloped, perspective;
    int polygons;
    int maxLines = 12;             // lines per polygon
    bool fractionalScale = false;  // perspective: depth offsets of either sign, scales with fractions
    // pool blocks in use by the end: long lists, past the point where the insertion walks a
    // polygon's lines side by side
    int minBlocks = 0;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The cases, each on every instruction-set path of span insertion.
class SpanBufferDifferential : public ::testing::TestWithParam<std::tuple<Case, qarPath>> {};

TEST_P(SpanBufferDifferential, SamePiecesAndSameLists)
{
    const Case& c = std::get<0>(GetParam());
    const qarPath path = std::get<1>(GetParam());
    QAR_FORCE_PATH_OR_SKIP(qarKernel::SpanInsertion, path);
    auto system = std::make_unique<qarSystem>(0);
    std::vector<uint8_t> frame(size_t(c.width) * c.height * c.bpp);
    std::vector<qarSpanNode*> linesRef(size_t(c.height)), linesNew(size_t(c.height));
    const qarRasterSurface ref{frame.data(), c.width * c.bpp, c.bpp, c.width, c.height, linesRef.data(), 1e-4, 1e-9};
    qarRasterSurface tuned = ref;
    tuned.lines = linesNew.data();
    std::mt19937 rng(1234u + unsigned(c.width) * 7u + unsigned(c.bpp));
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<qarSpan> input(QAR_DEVICE_SCAN_LINE_ARRAY_SIZE), outRef(QAR_DEVICE_SCAN_LINE_ARRAY_SIZE);
    bool full = false;
    for (int poly = 0; poly < c.polygons; ++poly) {
        qarRasterPoly p;
        p.attrCount = uni(1, QAR_SPAN_ATTRIBUTES);
        p.depthIndex = uni(0, p.attrCount - 1);
        p.perspective = c.perspective;
        for (auto& g : qarGradients)
            g = {uni(-5000, 5000), uni(-5000, 5000)};
        if (c.sloped)
            qarGradients[p.depthIndex].dx = uni(0, 3) == 0 ? 0 : uni(-200000, 200000);
        else
            qarGradients[p.depthIndex].dx = 0;
        qarPerspective.depthOffset = c.perspective ? double(uni(0, 1 << 30)) : 0.0;
        qarPerspective.depthScale = c.perspective ? double(uni(1, 64)) : 1.0;
        if (c.fractionalScale) {
            qarPerspective.depthOffset = double(uni(-(1 << 30), 1 << 30)) + uni(0, 255) / 256.0;
            qarPerspective.depthScale = uni(1, 1 << 22) / 65536.0;
        }
        const int lines = uni(1, std::min(c.height, c.maxLines));
        const int first = uni(0, c.height - lines);
        for (int i = 0; i < lines; ++i) {
            qarSpan& s = input[size_t(i)];
            const int len = uni(-2, c.maxLength);
            const int x = uni(0, std::max(0, c.width - std::max(len, 1)));
            s.dest = frame.data() + (size_t(first + i) * c.width + size_t(x)) * c.bpp;
            s.length = len * c.bpp;
            for (int32_t& a : s.attr)
                a = int32_t(rng());
            // depths mostly in a narrow band so that ties and crossings are frequent
            s.attr[p.depthIndex] = uni(0, 2) == 0 ? int32_t(rng()) : uni(1000, 1016) * (c.perspective ? 1 : 100000);
        }
        std::copy(input.begin(), input.begin() + lines, qarSpans);
        int countRef = 0;
        {
            const ScopedPathLimit portable(qarPath::Portable);
            countRef = qarInsertSpans(ref, p, lines, first);
        }
        std::copy(qarSpans, qarSpans + countRef, outRef.begin());
        std::copy(input.begin(), input.begin() + lines, qarSpans);
        const int countNew = qarInsertSpans(tuned, p, lines, first);
        ASSERT_EQ(countRef, countNew) << "polygon " << poly;
        ASSERT_EQ(qarSpanCount, countNew);
        ASSERT_LE(countNew, QAR_DEVICE_SCAN_LINE_ARRAY_SIZE);
        full = full || countNew == QAR_DEVICE_SCAN_LINE_ARRAY_SIZE;
        for (int k = 0; k < countRef; ++k) {
            ASSERT_EQ(outRef[size_t(k)].dest, qarSpans[k].dest) << "polygon " << poly << " span " << k;
            ASSERT_EQ(outRef[size_t(k)].length, qarSpans[k].length) << "polygon " << poly << " span " << k;
            if (qarSpans[k].length > 0) {
                for (int a = 0; a < QAR_SPAN_ATTRIBUTES; ++a)
                    ASSERT_EQ(outRef[size_t(k)].attr[a], qarSpans[k].attr[a]) << "polygon " << poly << " span " << k;
            }
        }
        for (int y = first; y < first + lines; ++y)
            ASSERT_EQ(Segments(linesRef[size_t(y)]), Segments(linesNew[size_t(y)]))
                << "polygon " << poly << " line " << y;
    }
    if (c.maxLines == QAR_DEVICE_SCAN_LINE_ARRAY_SIZE) {
        EXPECT_TRUE(full) << "the span array never filled up";
    }
    EXPECT_GE(system->nodeBlock, c.minBlocks) << "the lists never grew long";
}

const Case kCases[] = {
    Case{"FlatShort", 320, 24, 2, 40, false, false, 6000}, Case{"SlopedShort", 320, 24, 2, 40, true, false, 6000},
    Case{"SlopedWide", 640, 16, 2, 700, true, false, 3000}, Case{"PerspectiveSloped", 320, 16, 2, 80, true, true, 4000},
    Case{"PerspectiveFractional", 320, 16, 2, 80, true, true, 4000, 12, true},
    Case{"NarrowRows", 7, 8, 2, 9, true, false, 3000}, Case{"EightBytePixels", 256, 16, 8, 60, true, false, 4000},
    // many small polygons: lines of a hundred segments and more
    Case{"DenseLines", 320, 240, 2, 8, false, false, 8000, 9, false, 11},
    Case{"DenseLinesSloped", 160, 48, 2, 12, true, false, 8000, 40, false, 11},
    // tall polygons over many pieces: the span array fills up
    Case{"FullSpanArray", 48, QAR_DEVICE_SCAN_LINE_ARRAY_SIZE, 2, 40, true, false, 60,
         QAR_DEVICE_SCAN_LINE_ARRAY_SIZE}};

INSTANTIATE_TEST_SUITE_P(RandomSpans, SpanBufferDifferential,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::ValuesIn(KernelPathsBesidesPortable(qarKernel::SpanInsertion))),
                         CasePathTestName<Case>);

// A pool that refuses more nodes part way through a polygon (lines walked side by side): the
// insertion throws, and every line's list is still sorted, without overlaps, its lengths right.
TEST(SpanBufferPoolLimit, RefusalMidPolygonLeavesListsWhole)
{
    auto system = std::make_unique<qarSystem>(0);
    system->nodeBlockLimit = 12;
    constexpr int W = 160, H = 40;
    std::vector<uint8_t> frame(size_t(W) * H * 2);
    std::vector<qarSpanNode*> lines(H);
    const qarRasterSurface surface{frame.data(), W * 2, 2, W, H, lines.data(), 1e-4, 1e-9};
    std::mt19937 rng(99);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    qarRasterPoly p;
    p.attrCount = 1;
    p.depthIndex = 0;
    qarGradients[0] = {0, 0};
    bool refused = false;
    for (int poly = 0; poly < 100000 && !refused; ++poly) {
        const int count = uni(6, 30), first = uni(0, H - count);
        for (int i = 0; i < count; ++i) {
            const int len = uni(1, 8), x = uni(0, W - len);
            qarSpans[i].dest = frame.data() + (size_t(first + i) * W + size_t(x)) * 2;
            qarSpans[i].length = len * 2;
            qarSpans[i].attr[0] = poly * 16 + uni(0, 15);  // mostly nearer than what is drawn: pieces keep coming
        }
        try {
            qarInsertSpans(surface, p, count, first);
        } catch (const qarAbort&) {
            refused = true;
        }
    }
    ASSERT_TRUE(refused) << "the pool never ran out";
    for (int y = 0; y < H; ++y) {
        const uint8_t* last = frame.data() + size_t(y) * W * 2;
        for (const Segment& g : Segments(lines[size_t(y)])) {
            ASSERT_LE(last, g.start) << "line " << y;
            ASSERT_LT(g.start, g.end) << "line " << y;
            ASSERT_EQ(g.end - g.start, g.length) << "line " << y;
            last = g.end;
        }
        ASSERT_LE(last, frame.data() + size_t(y + 1) * W * 2) << "line " << y;
    }
}

}  // namespace
