// The explosion part: the zoom through the picture stack (clamping, exact end pictures, the
// inner rectangle from the next picture at twice the step) and its run until syncFlag30.
#include "PartTestSupport.h"
#include "parts/ExplosionPart.h"

#include <cmath>
#include <utility>

using namespace parttest;

namespace {

// Pictures whose pixels say which picture they are (bits 11-15) and their row or column.
struct CodedStack {
    // Each pixel is picture << 11 | index, so picture 2, row 61 is 0x103D. Rows and columns stay
    // below 2048 and pictures below 32, so neither field spills into the other.
    explicit CodedStack(bool rows)
    {
        for (int k = 0; k < kZoomPictureCount; ++k) {
            data[k].resize(kZoomWidth * kZoomHeight);
            for (int r = 0; r < kZoomHeight; ++r)
                for (int c = 0; c < kZoomWidth; ++c)
                    data[k][size_t(r) * kZoomWidth + c] = uint16_t(k << 11 | (rows ? r : c));
            // These point into this object's own vectors, so a copied CodedStack would still refer
            // to the original's pixels.
            pointers[k] = data[k].data();
        }
    }
    std::vector<uint16_t> Zoom(float p) const
    {
        // 0xFFFF would decode as picture 31, which the stack doesn't have, so a pixel left
        // unwritten can't pass for a picture's. The last argument of ZoomPictures is the row pitch
        // in bytes, hence the times 2.
        std::vector<uint16_t> frame(kZoomWidth * kZoomHeight, 0xFFFF);
        ZoomPictures(pointers, p, frame.data(), kZoomWidth * 2);
        return frame;
    }
    std::vector<uint16_t> data[kZoomPictureCount];
    const uint16_t* pointers[kZoomPictureCount];
};

// Half-open 160 x 120 rectangle in the middle of 320 x 240: at step 2 it spans a whole picture.
bool InRect(int r, int c) { return r >= 60 && r < 180 && c >= 80 && c < 240; }

}  // namespace

TEST(ExplosionZoom, EndsAreTheFirstAndLastPictureUnscaledAndClamped)
{
    // Two stacks are needed because a pixel carries only one coordinate: rows reveals vertical
    // shifts, cols horizontal ones.
    const CodedStack rows(true), cols(false);
    struct Case {
        float p;
        int picture;
    } cases[] = {{0.0f, 0}, {-1.0f, 0}, {1.0f, 18}, {2.5f, 18}};
    for (const Case& c : cases) {
        const std::vector<uint16_t> fr = rows.Zoom(c.p), fc = cols.Zoom(c.p);
        EXPECT_EQ(fr, rows.data[c.picture]) << c.p;
        EXPECT_EQ(fc, cols.data[c.picture]) << c.p;
    }
}

TEST(ExplosionZoom, OneEighteenthShowsPictureOneWithItsCentreFromPictureTwo)
{
    const CodedStack rows(true), cols(false);
    // The float nearest 1/18 lies slightly above it, so 18 * p truncates to 1 rather than 0.
    const std::vector<uint16_t> fr = rows.Zoom(1.0f / 18.0f), fc = cols.Zoom(1.0f / 18.0f);
    int rowOffset = -1, colOffset = -1;
    for (int r = 0; r < kZoomHeight; ++r)
        for (int c = 0; c < kZoomWidth; ++c) {
            const uint16_t vr = fr[size_t(r) * kZoomWidth + c], vc = fc[size_t(r) * kZoomWidth + c];
            if (!InRect(r, c)) {
                ASSERT_EQ(vr, uint16_t(1 << 11 | r)) << r << "," << c;
                ASSERT_EQ(vc, uint16_t(1 << 11 | c)) << r << "," << c;
                continue;
            }
            ASSERT_EQ(vr >> 11, 2) << r << "," << c;
            ASSERT_EQ(vc >> 11, 2) << r << "," << c;
            // Step 2 from one fixed offset (0 or 1) in each direction.
            const int orow = (vr & 0x7FF) - 2 * (r - 60), ocol = (vc & 0x7FF) - 2 * (c - 80);
            // The first inner pixel sets the offsets and the others must agree. At r = 70 a source
            // row of 20 gives offset 0, and 21 gives 1.
            if (rowOffset < 0)
                rowOffset = orow, colOffset = ocol;
            ASSERT_EQ(orow, rowOffset) << r << "," << c;
            ASSERT_EQ(ocol, colOffset) << r << "," << c;
        }
    EXPECT_TRUE(rowOffset == 0 || rowOffset == 1) << rowOffset;
    EXPECT_TRUE(colOffset == 0 || colOffset == 1) << colOffset;
}

TEST(ExplosionZoom, EveryPositionStaysInsideThePicturesAndTheFrame)
{
    const CodedStack rows(true);
    // A smaller frame is written only where it exists; in between positions come from k, k + 1.
    for (float p = 0.0f; p < 1.0f; p += 0.0137f) {
        // The extra last pixel catches writes past the end. Inside the frame an untouched 0x1234
        // would decode as picture 2, row 564, and fail the row check below.
        std::vector<uint16_t> frame(200 * 100 + 1, 0x1234);
        ZoomPictures(rows.pointers, p, frame.data(), 200 * 2, 200, 100);
        EXPECT_EQ(frame.back(), 0x1234) << p;
        // The cap at 17 keeps k + 1 within the last picture, 18. For p near 0.548, 18 * p is about
        // 9.86, so only pictures 9 and 10 may appear.
        const int k = std::min(int(18.0 * double(p)), 17);
        for (size_t i = 0; i + 1 < frame.size(); ++i) {
            const int pic = frame[i] >> 11;
            ASSERT_TRUE(pic == k || pic == k + 1) << p << " " << i;
            ASSERT_LT(frame[i] & 0x7FF, kZoomHeight);
        }
    }
}

// Positions on both sides of every step: of the picture (k / 18) and of the inner rectangle's
// edges, where the rectangle grows by a row or a column and the 16.16 steps end closest to the
// inner picture's last row and column. Every pixel must come from inside its picture's row:
// columns rise along each run of one picture (a read past a row's end meets the next row's
// column 0), and the last row reads nothing past the picture (the sanitizer build sees that).
TEST(ExplosionZoom, BothSidesOfEveryStepStayInsideThePictureRows)
{
    const CodedStack cols(false);
    std::vector<float> positions = {0.9992175f};  // seen reading past the last row
    for (int k = 1; k <= 18; ++k) {
        const float step = float(k) / 18.0f;
        positions.push_back(std::nextafter(step, 0.0f));
        positions.push_back(std::nextafter(step, 2.0f));
    }
    // An edge at e (80 / f - 0.5 for columns, 60 / f - 0.5 for rows) is crossed at the scale
    // f = half / (e + 0.5), that is at d = 2 - sqrt(6f - 2) into a picture.
    for (int k = 0; k < 18; ++k)
        for (const auto& [half, first] : {std::pair{80.0, 80}, std::pair{60.0, 60}})
            for (int e = first; e < 2 * first; ++e)
                for (double side : {-1e-4, 1e-4}) {
                    const double f = half / (e + side + 0.5);
                    positions.push_back(float((k + 2.0 - std::sqrt(6.0 * f - 2.0)) / 18.0));
                }
    for (float p : positions) {
        const std::vector<uint16_t> frame = cols.Zoom(p);
        for (int r = 0; r < kZoomHeight; ++r) {
            const uint16_t* row = frame.data() + size_t(r) * kZoomWidth;
            for (int c = 1; c < kZoomWidth; ++c) {
                if (row[c] >> 11 != row[c - 1] >> 11)
                    continue;
                ASSERT_GE(row[c] & 0x7FF, row[c - 1] & 0x7FF) << "p " << p << " row " << r << " column " << c;
            }
        }
    }
}

TEST(ExplosionPart, RunsUntilSyncFlag30AndConsumesSyncFlag31)
{
    PartRig rig({{"xplode.qar", SceneFile(60, {"Box01"})}});
    ExplosionPart part(rig.context.get());
    syncFlag30 = 1;  // left over from before: cleared when the part starts
    // Flags rise as shown frames move the virtual clock. Sixty frames of 33,333 us make 1,999,980
    // us, just short of 2000 ms, so the frame count below has a margin of one.
    rig.Script({{500, &syncFlag31}, {2000, &syncFlag30}});
    part.Run();
    EXPECT_EQ(syncFlag31.load(), 0);
    EXPECT_EQ(syncFlag30.load(), 1);  // the next part clears it
    EXPECT_GE(rig.frames, 59u);
    EXPECT_LE(rig.frames, 61u);
}

TEST(ExplosionPart, ZoomIntoTheContextMatchesTheDecodedPictures)
{
    PartRig rig({{"xplode.qar", SceneFile(60, {})}});
    ExplosionPart part(rig.context.get());
    part.Zoom(0.0f);
    // FramePixels reads the device's memory, so the zoomed context has to be presented first.
    rig.context->Present();
    const auto* zoom0 = static_cast<const uint16_t*>(part.pictures[0]->GetPixels(QAR_PIXEL_RGB565));
    EXPECT_EQ(rig.FramePixels(), std::vector<uint16_t>(zoom0, zoom0 + 320 * 240));
    part.pictures[0]->ReleasePixels(QAR_PIXEL_RGB565);
}

TEST(ExplosionPart, TheZoomRefusesFramesThatAreNotSixteenBits)
{
    PartRig rig({{"xplode.qar", SceneFile(60, {})}});
    ExplosionPart part(rig.context.get());
    qarMemoryDevice device(320, 240, QAR_PIXEL_RGB32);
    device.Open();
    qarRenderContext frame(&device);
    part.context = &frame;
    try {
        part.Zoom(0.5f);
        ADD_FAILURE() << "drew on a 32-bit frame";
    } catch (const qarLogic& e) {
        EXPECT_STREQ(e.message.GetText(),
                     "Zoom is not available on 32-bit RGB frames: the 2D operations draw on 16-bit frames only");
    }
}

TEST(ExplosionPart, AMissingPictureOrSceneIsALoadError)
{
    for (const char* missing : {"zoom0007.jpg", "xplode.qar"}) {
        std::map<std::string, Bytes> files = {{"xplode.qar", SceneFile(60, {})}};
        // The rig needs a complete pack to start. Overwriting it at the same path works because
        // the part loads its files only when constructed, further down.
        PartRig rig(files);
        // Rewrite the pack without the file.
        qarPackWriter pack;
        std::string error;
        for (const auto& [name, data] : KitPictures())
            if (name != missing)
                pack.Add(name, data, error);
        // KitPictures leaves out the .qar entries, so the scene has to be added separately.
        if (std::string(missing) != "xplode.qar")
            pack.Add("xplode.qar", files["xplode.qar"], error);
        ASSERT_TRUE(pack.Write(rig.packPath, error)) << error;
        try {
            ExplosionPart part(rig.context.get());
            ADD_FAILURE() << missing;
        } catch (const qarException& e) {
            // The image loader's and the scene reader's own messages.
            const std::string text = e.message.GetText();
            // rfind from position 0 can match only at the start, making this a prefix test.
            EXPECT_EQ(text.rfind("Can't open", 0), 0u) << text;
            EXPECT_EQ(text.substr(text.size() - std::strlen(missing)), missing) << text;
        }
    }
}
