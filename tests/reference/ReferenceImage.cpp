/*
 * Compares a rendered 16-bit frame with a stored PNG, pixel by pixel and without tolerance. The
 * frame is first widened to packed 8-bit RGB, the layout the PNG is decoded to, so both can be
 * compared byte by byte. In refresh mode the converted frame is written as the new reference and
 * nothing is compared. Otherwise a mismatch or an unreadable reference leaves the actual picture
 * in the working directory for inspection.
 */
#include "ReferenceImage.h"

#include "device/qarFrameSink.h"

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// Reads an 8-bit RGB PNG; false when it is missing, damaged or of another size.
bool ReadRgbPng(const std::string& file, int width, int height, std::vector<uint8_t>& rgb)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return false;
    // Checked before decoding, so the caller can index both pictures alike; leaving early means
    // freeing what libpng allocated when the read began.
    if (int(image.width) != width || int(image.height) != height) {
        png_image_free(&image);
        return false;
    }
    // Must precede PNG_IMAGE_SIZE, which derives the buffer size from the format: 3 bytes per
    // pixel here.
    image.format = PNG_FORMAT_RGB;
    rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace

bool RefreshingReferences()
{
    const char* v = std::getenv("BRIXO_REFRESH_REFERENCE");
    // Unset, empty and exactly "0" mean off; anything else, even "no", turns refreshing on.
    return v && *v && std::string(v) != "0";
}

::testing::AssertionResult MatchesReference(const std::string& directory, const std::string& name,
                                            const uint16_t* frame, int width, int height, int pitch)
{
    std::vector<uint8_t> actual(size_t(width) * height * 3);
    // The pitch counts bytes and may exceed width * 2, while output rows are packed: at width 320,
    // row 2 starts at byte 1920.
    for (int y = 0; y < height; ++y)
        qarDeviceRowToRgb(reinterpret_cast<const uint8_t*>(frame) + size_t(y) * pitch, uint32_t(width),
                          QAR_PIXEL_RGB565, actual.data() + size_t(y) * width * 3);

    const std::string expectedFile = directory + "/" + name + ".png";
    if (RefreshingReferences()) {
        std::filesystem::create_directories(directory);
        qarWritePng(expectedFile, actual.data(), uint32_t(width), uint32_t(height));
        return ::testing::AssertionSuccess() << "wrote " << expectedFile;
    }

    const std::string actualFile = (std::filesystem::current_path() / (name + ".actual.png")).string();
    std::vector<uint8_t> expected;
    const bool readable = ReadRgbPng(expectedFile, width, height, expected);
    // Also stays 0 when the reference is unreadable, so zero means a match only inside the branch
    // below.
    long differing = 0;
    if (readable) {
        // a pixel differs when any of its three channels does
        for (size_t i = 0; i < actual.size(); i += 3)
            differing +=
                actual[i] != expected[i] || actual[i + 1] != expected[i + 1] || actual[i + 2] != expected[i + 2];
        if (differing == 0) {
            std::error_code ignored;
            std::filesystem::remove(actualFile, ignored);  // a picture left by an earlier failure
            return ::testing::AssertionSuccess();
        }
    }
    qarWritePng(actualFile, actual.data(), uint32_t(width), uint32_t(height));
    auto failure = ::testing::AssertionFailure();
    if (readable)
        failure << differing << " of " << width * height << " pixels differ";
    else
        failure << "no readable " << width << " x " << height << " reference picture";
    return failure << "\n  expected: " << expectedFile << "\n  actual:   " << actualFile
                   << "\n  (tests/reference/refresh.sh rebuilds the references when the change is meant)";
}
