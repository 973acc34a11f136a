// The pictures the demo parts load: present in the pack under the parts' names, decodable, at
// the sizes the parts' drawing needs, with clean keys, and a seamless zoom.
#include "KitFiles.h"
#include "PictureDecode.h"

#include "assets/qarFileBitmap.h"
#include "assets/qarPack.h"
#include "core/qarSystem.h"
#include "parts/PartPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace {

// How a part draws the picture, which decides what its pixels must satisfy.
enum class Use {
    Opaque,    // copied or half-blended as it is
    Additive,  // added over the frame, black adds nothing
    Keyed,     // copied where not black: the edge must be clean
    Order,     // a dissolve order in the green channel
};

// One picture's contract: its name in the pack, its exact size and how it is drawn.
struct Need {
    std::string name;
    int width, height;
    Use use;
    bool clearBorder = true;  // additive art that must not run into the picture's edge
};

// Joins the literal table, the arrays shared with the parts and the numbered zoom pictures,
// zoom0000.jpg to zoom0018.jpg. The sizes are expectations held against the decoded files, so
// changing a picture's size means changing its row here as well.
std::vector<Need> Needs()
{
    std::vector<Need> needs = {
        {"no3dfx.gif", 320, 240, Use::Opaque},
        {"1go.gif", 38, 106, Use::Additive},
        {"2go.gif", 38, 106, Use::Additive},
        {"3go.gif", 38, 106, Use::Additive},
        {"gorond.gif", 254, 210, Use::Opaque},
        {"godegra.gif", 254, 210, Use::Order},
        {"brixotitle.jpg", 320, 240, Use::Opaque},
        {"skylens1.gif", 112, 112, Use::Additive},
        {"skylens2.gif", 56, 56, Use::Additive},
        {"skylens3.gif", 44, 44, Use::Additive},
        {"skylens4.gif", 22, 22, Use::Additive},
        {"skylens5.gif", 38, 38, Use::Additive},
        {"skylens6.gif", 72, 72, Use::Additive},
        {"skylens7.gif", 128, 128, Use::Additive},
        {"needof.gif", 188, 38, Use::Keyed},
        {"needofb.gif", 320, 80, Use::Keyed},
        {"skysurf.jpg", 320, 240, Use::Opaque},
        {"maskleft.gif", 40, 188, Use::Keyed},
        {"maskrigh.gif", 40, 188, Use::Keyed},
        {"maskhaut.gif", 320, 26, Use::Keyed},
        {"maskbas.gif", 320, 26, Use::Keyed},
        {"wofdesti.jpg", 320, 240, Use::Additive},
        {"touchsky.jpg", 320, 240, Use::Additive},
        {"theway.gif", 272, 60, Use::Keyed},
        {"nofff.jpg", 320, 240, Use::Additive, false},
        {"freetxt.gif", 150, 64, Use::Keyed},
        {"freegrnd.jpg", 320, 240, Use::Opaque},
        {"bungee.jpg", 320, 240, Use::Opaque},
        {"over.jpg", 320, 240, Use::Opaque},
        {"noise1.jpg", 320, 240, Use::Additive, false},
        {"noise2.jpg", 320, 240, Use::Additive, false},
        {"noise3.jpg", 320, 240, Use::Additive, false},
        {"virtual.gif", 1265, 240, Use::Opaque},
        {"doyou.gif", 320, 64, Use::Additive},
        {"want.gif", 320, 64, Use::Additive},
        {"toplay.gif", 320, 64, Use::Additive},
        {"drum2.gif", 320, 64, Use::Additive},
        {"likemy.gif", 320, 64, Use::Additive},
        {"bot.gif", 320, 64, Use::Additive},
        {"dywpdlmb.gif", 320, 240, Use::Additive},
        {"tobea.gif", 320, 64, Use::Additive},
        {"famous.gif", 320, 64, Use::Additive},
        {"rock.gif", 320, 64, Use::Additive},
        {"drummer.gif", 320, 64, Use::Additive},
        {"end.gif", 240, 120, Use::Additive},
        {"watchit.gif", 320, 64, Use::Additive},
        {"inverse.gif", 320, 56, Use::Additive},
        {"edit.gif", 320, 56, Use::Additive},
        {"finger.gif", 320, 56, Use::Additive},
    };
    for (const PartPicture& p : kPortraitPictures)
        needs.push_back({p.file, 320, 240, Use::Opaque});
    for (const PartPicture& p : kGreetingLogos)
        needs.push_back({p.file, 320, 48, Use::Additive});
    for (const PartPicture& p : kCreditPictures)
        needs.push_back({p.file, 320, 96, Use::Additive});
    for (int k = 0; k < 19; ++k) {
        char name[32];  // room for any int
        std::snprintf(name, sizeof name, "zoom%04d.jpg", k);
        needs.push_back({name, 320, 240, Use::Opaque});
    }
    return needs;
}

// Returns a reference into the caller's vector, which must outlive the result. An unknown name
// throws, and GoogleTest reports that as a failure.
const Need& Find(const std::vector<Need>& needs, const std::string& name)
{
    for (const Need& n : needs)
        if (n.name == name)
            return n;
    throw std::runtime_error("no need named " + name);
}

// Gives a missing file the same shape as a failed decode, an empty image with error set, so
// callers need one check, made before they touch pixels.
DecodedImage Picture(const std::string& name)
{
    const auto& packed = MadeKit().packed;
    const auto it = packed.find(name);
    if (it == packed.end()) {
        DecodedImage none;
        none.error = name + " is not in the pack";
        return none;
    }
    return DecodePicture(name, it->second);
}

bool EndsWith(const std::string& s, const char* ext) { return s.size() > 4 && s.compare(s.size() - 4, 4, ext) == 0; }

}  // namespace

// Takes each listed picture through three stages: present in the pack, carrying the signature the
// engine looks for, then decoded to the listed size. The ten-byte minimum guards the signature
// checks, which read up to byte 9.
TEST(Pictures, EveryPictureThePartsLoadIsPackedDecodableAndSized)
{
    for (const Need& need : Needs()) {
        SCOPED_TRACE(need.name);
        const auto& packed = MadeKit().packed;
        const auto it = packed.find(need.name);
        ASSERT_NE(it, packed.end()) << "missing from the pack";
        const std::vector<uint8_t>& bytes = it->second;
        ASSERT_GE(bytes.size(), 10u);
        // the engine's detector: "GIF87a"/"GIF89a" at the start, "JFIF" at bytes 6-9
        if (EndsWith(need.name, ".gif")) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
        } else {
            // In a JFIF file the start marker, the APP0 marker and its length take two bytes each,
            // so the identifier starts at byte 6.
            EXPECT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 10), "JFIF");
            if (need.width == 320 && need.height == 240) {
                EXPECT_LT(bytes.size(), 40000u);
            }
        }
        const DecodedImage img = DecodePicture(need.name, bytes);
        ASSERT_EQ(img.error, "");
        EXPECT_EQ(img.width, need.width);
        EXPECT_EQ(img.height, need.height);
    }
}

// Decodes each picture twice, by the engine from the pack file and by the public library from the
// bytes read back, and compares the two after reducing the library's 8-bit pixels to RGB565.
TEST(Pictures, TheEngineLoadsEveryPictureFromTheMadePackAsItsLibraryDecodesIt)
{
    // Set before qarSystem is built and put back after the inner block has destroyed it, so one
    // pack name holds for the system's whole life.
    qarPackName = MadeKit().packPath.c_str();
    {
        qarSystem system(0);
        for (const Need& need : Needs()) {
            SCOPED_TRACE(need.name);
            qarFileBitmap* bitmap = qarLoadImage(need.name.c_str(), 0);
            // The sizes must match before the pixel loop, which indexes the bitmap by the listed
            // width and height.
            ASSERT_EQ(int(bitmap->GetWidth()), need.width);
            ASSERT_EQ(int(bitmap->GetHeight()), need.height);
            const auto* pixels = static_cast<const uint16_t*>(bitmap->GetPixels(QAR_PIXEL_RGB565));
            ASSERT_NE(pixels, nullptr);
            const DecodedImage oracle = Picture(need.name);
            ASSERT_EQ(oracle.error, "");
            // Counting gives one failure per picture, where an expectation per pixel could print
            // 76800 for a full frame.
            size_t differ = 0;
            for (int y = 0; y < need.height; ++y)
                for (int x = 0; x < need.width; ++x)
                    differ += pixels[size_t(y) * need.width + x] != oracle.Pixel565(x, y);
            EXPECT_EQ(differ, 0u);
            bitmap->ReleasePixels(QAR_PIXEL_RGB565);
        }
    }
    qarPackName = "pack.dat";
}

// Checks the listed sizes against the places where the parts draw, without decoding anything. The
// result holds for the real files because the first test ties each of them to its listed size.
TEST(Pictures, SizesFitWhereThePartsDrawThem)
{
    const auto needs = Needs();
    auto W = [&](const char* n) { return Find(needs, n).width; };
    auto H = [&](const char* n) { return Find(needs, n).height; };
    // the count-down's disc at (33, 15) and number at (141, 67) sit in the middle of the frame
    EXPECT_EQ(33 * 2 + W("gorond.gif"), 320);
    // Equal margins on both sides centre the disc: 2 x 33 + 254 = 320 across and 2 x 15 + 210 =
    // 240 down.
    EXPECT_EQ(15 * 2 + H("gorond.gif"), 240);
    EXPECT_EQ(W("godegra.gif"), W("gorond.gif"));
    EXPECT_EQ(H("godegra.gif"), H("gorond.gif"));
    EXPECT_EQ(141 * 2 + W("1go.gif"), 320);
    EXPECT_EQ(67 * 2 + H("1go.gif"), 240);
    // the tinted view's first caption is centred at (66, 70)
    EXPECT_EQ(66 * 2 + W("needof.gif"), 320);
    // the frame pieces close around the screen
    EXPECT_EQ(W("maskhaut.gif"), 320);
    EXPECT_EQ(W("maskbas.gif"), 320);
    // The side pieces fill what the top and bottom leave: 240 - 26 - 26 = 188.
    EXPECT_EQ(H("maskleft.gif"), 240 - H("maskhaut.gif") - H("maskbas.gif"));
    EXPECT_EQ(H("maskrigh.gif"), H("maskleft.gif"));
    // the banner runs from x 320 to -1265 and must leave exactly at the left edge
    EXPECT_EQ(W("virtual.gif"), 1265);
    // the dropping caption stands at x 163
    EXPECT_LE(163 + W("freetxt.gif"), 320);
    // word, caption and logo pictures end inside the frame at their lowest place
    const std::pair<const char*, int> lowest[] = {{"doyou.gif", 0},
                                                  {"toplay.gif", 66},
                                                  {"drum2.gif", 66},
                                                  {"likemy.gif", 150},
                                                  {"bot.gif", 150},
                                                  {"tobea.gif", 50},
                                                  {"famous.gif", 50},
                                                  {"rock.gif", 125},
                                                  {"drummer.gif", 176},
                                                  {"inverse.gif", 58},
                                                  {"edit.gif", 58},
                                                  {"finger.gif", 115},
                                                  {kGreetingLogos[0].file, 190},
                                                  {kCreditPictures[0].file, 142}};
    // The tightest is drummer.gif, whose 64 lines from y 176 end exactly at 240; the first logo
    // ends at 190 + 48 = 238.
    for (const auto& [name, y] : lowest)
        EXPECT_LE(y + H(name), 240) << name;
}

// The set drops duplicates, so a name repeated within or across the three arrays makes the count
// fall below 39.
TEST(Pictures, NamesOfTheSharedTableAreShortAndUnique)
{
    std::set<std::string> files;
    for (const PartPicture& p : kPortraitPictures)
        files.insert(p.file);
    for (const PartPicture& p : kGreetingLogos)
        files.insert(p.file);
    for (const PartPicture& p : kCreditPictures)
        files.insert(p.file);
    EXPECT_EQ(files.size(), 2u + 34u + 3u) << "a name is used twice in the shared table";
    for (const std::string& name : files) {
        EXPECT_LE(name.size(), 12u) << name;
        EXPECT_EQ(MadeKit().packed.count(name), 1u) << name;
    }
}

// The two uses fail in different ways. Keyed pixels are copied unless black, so dark leftovers
// would show as a fringe; additive pixels brighten the frame, so lit ones at the border would show
// the picture's rectangle.
TEST(Pictures, KeyedArtHasAnExactlyBlackBackgroundAndNoNearBlackFringe)
{
    for (const Need& need : Needs()) {
        if (need.use != Use::Keyed && need.use != Use::Additive)
            continue;
        SCOPED_TRACE(need.name);
        const DecodedImage img = Picture(need.name);
        ASSERT_EQ(img.error, "");
        size_t art = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const uint8_t* p = img.At(x, y);
                // Judged in RGB565, so faint noise such as (7, 3, 7) counts as black.
                const bool lit = img.Pixel565(x, y) != 0;
                art += lit;
                // Works on the decoded bytes, where (7, 3, 7) still differs from black. The floor
                // of 24 leaves a mark in whichever channel has it: 24 >> 3 is 3 for red and blue,
                // 24 >> 2 is 6 for green.
                if (need.use == Use::Keyed && (p[0] | p[1] | p[2])) {
                    // a keyed pixel is either the key or clearly art: never a dark fringe,
                    // never a pixel that turns into the key in RGB565 (a hole)
                    ASSERT_GE(std::max({p[0], p[1], p[2]}), 24) << "near-black pixel at " << x << "," << y;
                }
                const bool border = x == 0 || y == 0 || x == img.width - 1 || y == img.height - 1;
                // Pictures listed with clearBorder false, nofff.jpg and the three noise frames,
                // may reach the edge.
                if (need.use == Use::Additive && need.clearBorder && border) {
                    ASSERT_FALSE(lit) << "art runs into the edge at " << x << "," << y;
                }
            }
        // Catches a blank picture, which would meet the rules above: a 320 x 64 word needs more
        // than 409 lit pixels, a fiftieth of its area.
        EXPECT_GT(art, size_t(img.width) * img.height / 50) << "hardly any art";
    }
}

// Reads both pictures at the same coordinates, hence the equal sizes: the disc tells which pixels
// matter, and the order picture's green gives each one its step.
TEST(Pictures, DissolveOrderCoversTheDiscWithGradedGreen)
{
    const DecodedImage disc = Picture("gorond.gif"), order = Picture("godegra.gif");
    ASSERT_EQ(disc.error, "");
    ASSERT_EQ(order.error, "");
    ASSERT_EQ(disc.width, order.width);
    ASSERT_EQ(disc.height, order.height);
    std::set<int> levels;
    for (int y = 0; y < disc.height; ++y)
        for (int x = 0; x < disc.width; ++x) {
            // Green is the six bits above blue: a byte of 3 gives 0 and fails inside the disc, 4
            // gives 1.
            const int g6 = (order.Pixel565(x, y) >> 5) & 63;
            if (disc.Pixel565(x, y) != 0) {
                // every pixel of the disc has green, so the whole disc dissolves by the end
                ASSERT_GE(g6, 1) << x << "," << y;
                levels.insert(g6);
            }
        }
    // Six bits allow 63 levels above zero. A two-tone mask would pass the check on each pixel but
    // fail here.
    EXPECT_GE(levels.size(), 40u) << "a dissolve needs many steps, not a cut";
}

// The bands adjoin with no row between them, so rows 15 to 180 each belong to one, and darkness is
// required only above and below.
TEST(Pictures, BandedPictureKeepsItsArtInsideTheThreeBands)
{
    const DecodedImage img = Picture("nofff.jpg");
    ASSERT_EQ(img.error, "");
    const std::pair<int, int> bands[] = {{15, 69}, {70, 123}, {124, 180}};
    for (int y = 0; y < img.height; ++y) {
        int lit = 0;
        for (int x = 0; x < img.width; ++x)
            lit += img.Pixel565(x, y) != 0;
        if (y < 15 || y > 180) {
            EXPECT_EQ(lit, 0) << "row " << y << " is outside every band";
        }
    }
    for (const auto& [top, bottom] : bands) {
        int peak = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < img.width; ++x)
                peak = std::max(peak, int(img.At(x, y)[1]));
        // One strong green pixel is enough, so this only tells a drawn band from an empty one.
        EXPECT_GT(peak, 200) << "band " << top << "-" << bottom << " is empty";
    }
}

// Mean absolute difference, over 4 x 4 blocks of the centre of outer (rows 60-179, columns
// 80-239, moved by dx), between outer and inner reduced by 2 x 2 averaging. Block means keep
// the measure to the picture's content and away from JPEG's pixel-level noise.
static double CentreMismatch(const DecodedImage& outer, const DecodedImage& inner, int dx)
{
    double sum = 0;
    int blocks = 0;
    // The inner picture halves to 160 x 120. Blocks keep 4 columns away from either side, so a
    // shift of 2 stays within outer's centre: the last column read is 80 + 155 + 2 = 237. That
    // makes 30 x 38 = 1140 blocks.
    for (int by = 0; by < 120; by += 4)
        for (int bx = 4; bx < 156; bx += 4) {
            for (int ch = 0; ch < 3; ++ch) {
                double d = 0;
                for (int y = by; y < by + 4; ++y)
                    for (int x = bx; x < bx + 4; ++x) {
                        // One outer pixel covers a 2 x 2 square of inner: x 4, y 0 averages inner
                        // columns 8 and 9 of rows 0 and 1, and is held against outer's column 84,
                        // row 60.
                        const double reduced = (inner.At(2 * x, 2 * y)[ch] + inner.At(2 * x + 1, 2 * y)[ch] +
                                                inner.At(2 * x, 2 * y + 1)[ch] + inner.At(2 * x + 1, 2 * y + 1)[ch]) /
                                               4.0;
                        // Summed with its sign, so noise in both directions cancels within the
                        // block; the absolute value is taken only of the block's mean.
                        d += reduced - outer.At(80 + x + dx, 60 + y)[ch];
                    }
                sum += std::fabs(d / 16.0);
            }
            ++blocks;
        }
    return sum / (blocks * 3);
}

// Runs along the chain of 19 pictures and measures its 18 neighbouring pairs, carrying each inner
// picture over as the next outer one.
TEST(Pictures, EachZoomPictureIsTheCentreOfTheOneBeforeAtTwiceTheDetail)
{
    DecodedImage outer = Picture("zoom0000.jpg");
    ASSERT_EQ(outer.error, "");
    for (int k = 1; k < 19; ++k) {
        char name[32];  // room for any int
        std::snprintf(name, sizeof name, "zoom%04d.jpg", k);
        SCOPED_TRACE(name);
        const DecodedImage inner = Picture(name);
        ASSERT_EQ(inner.error, "");
        // The shifted score guards the aligned one: flat pictures would score near 0 both ways and
        // fail the second check. An aligned 1.5 asks for a shifted score above 3.
        const double aligned = CentreMismatch(outer, inner, 0), shifted = CentreMismatch(outer, inner, 2);
        EXPECT_LT(aligned, 3.0) << "the centre does not match the next picture";
        // the measure sees a seam of two pixels: the pictures have detail to line up
        EXPECT_GT(shifted, aligned * 2) << "aligned " << aligned << ", shifted " << shifted;
        outer = inner;
    }
}

// Looks among the files compiled into the program, so this picture stands apart from the list
// above, whose entries must be in the pack.
TEST(Pictures, StartDialogPictureIs320By200)
{
    const auto& program = MadeKit().program;
    const auto it = program.find("startdlg.png");
    ASSERT_NE(it, program.end());
    EXPECT_EQ(MadeKit().packed.count("startdlg.png"), 0u) << "the dialog's picture is compiled in, not packed";
    const DecodedImage img = DecodePng(it->second);
    ASSERT_EQ(img.error, "");
    EXPECT_EQ(img.width, 320);
    EXPECT_EQ(img.height, 200);
}
