// The ID-buffer target's stamp and the projector test that keeps what it derives from a
// drawing of the buffer: every redraw must be seen.
#include "raster/qarSpanFillers.h"
#include "render/qarIdBufferContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// The calls of one drawing share what they derive from the buffer; every later drawing must be
// seen: two redraws between calls, and a new buffer where a deleted one was.
TEST(ProjectorTestFiller, StampedCallsSeeEveryRedrawOfTheBuffer)
{
    constexpr int32_t N = 24;
    constexpr uint32_t Face = 5;
    auto* ids = new qarIdBufferContext(N, N, N, N, 0, 0, N, N, 0, 0, N, N);
    auto put = [&](qarIdBufferContext& b, int x, int y) {
        b.buffer[(size_t(y) * N + size_t(x)) * 2] = Face;
        b.Touched();
    };
    // One pixel at each of two projector pixels far apart: which of them keeps its colour.
    std::vector<uint16_t> frame(2);
    auto kept = [&](qarIdBufferContext& b) {
        frame = {0xFFFF, 0xFFFF};
        qarSpanCount = 2;
        for (int s = 0; s < 2; ++s) {
            qarSpans[s] = {};
            qarSpans[s].dest = reinterpret_cast<uint8_t*>(&frame[size_t(s)]);
            qarSpans[s].length = 2;
            qarSpans[s].attr[3] = (s == 0 ? 4 : 18) << 16;
            qarSpans[s].attr[4] = (s == 0 ? 4 : 18) << 16;
        }
        qarGradients[3].dx = qarGradients[4].dx = 0;
        qarFillProjectorTestStamped(b.buffer, N, N, Face, b.Stamp());
        return std::pair<bool, bool>(frame[0] != 0, frame[1] != 0);
    };
    put(*ids, 4, 4);
    EXPECT_EQ(kept(*ids), std::make_pair(true, false));
    ids->Clear();  // two drawings: the face gone, then at the other pixel
    put(*ids, 18, 18);
    EXPECT_EQ(kept(*ids), std::make_pair(false, true));
    ids->Clear();
    ids->Clear();
    EXPECT_EQ(kept(*ids), std::make_pair(false, false));
    put(*ids, 4, 4);
    EXPECT_EQ(kept(*ids), std::make_pair(true, false));
    // A new buffer (perhaps at the same addresses, its count starting again) drawn differently.
    const qarIdBufferStamp old = ids->Stamp();
    delete ids;
    ids = new qarIdBufferContext(N, N, N, N, 0, 0, N, N, 0, 0, N, N);
    EXPECT_NE(ids->Stamp().buffer, old.buffer);
    put(*ids, 18, 18);
    EXPECT_EQ(kept(*ids), std::make_pair(false, true));
    delete ids;
    // Calls taking turns between more buffers than are kept, each drawn its own way.
    std::vector<std::unique_ptr<qarIdBufferContext>> several;
    for (int k = 0; k < 6; ++k) {
        several.push_back(std::make_unique<qarIdBufferContext>(N, N, N, N, 0, 0, N, N, 0, 0, N, N));
        if (k % 2 == 0)
            put(*several.back(), 4, 4);
        if (k % 3 == 0)
            put(*several.back(), 18, 18);
    }
    for (int turn = 0; turn < 3; ++turn)
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(kept(*several[size_t(k)]), std::make_pair(k % 2 == 0, k % 3 == 0)) << "buffer " << k;
}

}  // namespace
