// The pictures' fonts: the DejaVu faces or a clear refusal, never a silent substitute.
#include "pictures/PictureFont.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pictures;

TEST(PictureFonts, AMissingFaceIsRefusedWithItsNameAndPackage)
{
    try {
        // The family, the file name and the folder are all made up, so the call has to throw. If
        // it returns, FAIL ends the test before the catch block is of any use.
        FindFontFile("NoSuchFamily:style=Bold", "NoSuchFace-Bold.ttf", "no/such/folder/");
        FAIL() << "a face that is nowhere was found";
    } catch (const std::runtime_error& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("NoSuchFace-Bold.ttf"), std::string::npos) << m;
        EXPECT_NE(m.find("fonts-dejavu-core"), std::string::npos) << m;
    }
}

TEST(PictureFonts, TheKitsFaceIsFoundEvenWhenTheFallbackFolderIsWrong)
{
    const std::string path = FindFontFile("DejaVu Sans:style=Bold", "DejaVuSans-Bold.ttf", "no/such/folder/");
    // 19 is the length of "DejaVuSans-Bold.ttf", so only the file name is compared and the folder
    // may differ between machines. A shorter path makes substr throw, which also fails the test.
    EXPECT_EQ(path.substr(path.size() - 19), "DejaVuSans-Bold.ttf");
}

TEST(PictureFonts, TextIsMeasuredAndDrawnWhereAsked)
{
    PictureMask mask(200, 60);
    const TextStyle style{FontFace::Sans, 40.f};
    const TextExtent e = MeasureText("Brixo", style);
    EXPECT_GT(e.width, 80.f);
    EXPECT_LT(e.width, 160.f);
    DrawTextCentred(mask, "Brixo", style, 100, 30);
    // ink lies around the centre, within the measured width, and nowhere near the corners
    int left = 200, right = -1;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            if (mask.At(x, y) > 0.5f) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, 0);
    // Ink from column 40 to column 159, for example, has its middle at 99.5, well within the four
    // pixels allowed.
    EXPECT_NEAR((left + right) / 2.0, 100.0, 4.0);
    EXPECT_LE(right - left, int(e.width) + 2);
    EXPECT_EQ(mask.At(0, 0), 0.f);
    EXPECT_EQ(mask.At(199, 59), 0.f);
}
