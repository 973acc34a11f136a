// The picture comparison itself: a single changed pixel fails and is counted, the actual frame
// is written beside the test, a missing reference fails, and refreshing writes the reference.
#include "ReferenceImage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Sets or clears the refresh variable for one scope, restoring what was there.
class RefreshVariable {
public:
    explicit RefreshVariable(bool on)
    {
        if (const char* v = std::getenv("BRIXO_REFRESH_REFERENCE"))
            had = true, old = v;
        if (on)
            setenv("BRIXO_REFRESH_REFERENCE", "1", 1);
        else
            unsetenv("BRIXO_REFRESH_REFERENCE");
    }
    ~RefreshVariable()
    {
        if (had)
            setenv("BRIXO_REFRESH_REFERENCE", old.c_str(), 1);
        else
            unsetenv("BRIXO_REFRESH_REFERENCE");
    }

private:
    bool had = false;
    std::string old;
};

TEST(ReferenceImage, OneChangedPixelFailsAndTheActualFrameIsWritten)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("brixo_refimg_" + std::to_string(getpid()));
    constexpr int w = 16, h = 8;
    // Rows padded to 40 bytes: only the first 32 of each are pixels.
    std::vector<uint16_t> frame(20 * h);
    for (int i = 0; i < int(frame.size()); ++i)
        frame[size_t(i)] = uint16_t(i * 2741);
    {
        RefreshVariable refresh(true);
        ASSERT_TRUE(RefreshingReferences());
        ASSERT_TRUE(MatchesReference(dir.string(), "pattern", frame.data(), w, h, 40));
    }
    ASSERT_TRUE(std::filesystem::exists(dir / "pattern.png"));
    RefreshVariable compare(false);
    frame[19] = 0x1234;  // padding: not part of the picture
    EXPECT_TRUE(MatchesReference(dir.string(), "pattern", frame.data(), w, h, 40));

    frame[20 * 3 + 5] ^= 0x0001;  // the lowest bit of blue in one pixel
    const ::testing::AssertionResult r = MatchesReference(dir.string(), "pattern", frame.data(), w, h, 40);
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("1 of 128 pixels differ"), std::string::npos) << r.message();
    EXPECT_NE(std::string(r.message()).find("pattern.actual.png"), std::string::npos) << r.message();
    EXPECT_TRUE(std::filesystem::exists("pattern.actual.png"));

    const ::testing::AssertionResult missing = MatchesReference(dir.string(), "absent", frame.data(), w, h, 40);
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("no readable 16 x 8 reference"), std::string::npos);
    // A reference of another size is no match either.
    EXPECT_FALSE(MatchesReference(dir.string(), "pattern", frame.data(), w, h - 1, 40));

    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::remove("pattern.actual.png", ignored);
    std::filesystem::remove("absent.actual.png", ignored);
}

}  // namespace
