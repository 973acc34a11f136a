// The XM pattern reader against libopenmpt, on the shared test modules and on damaged input.
#include "XmTestSupport.h"

#include "core/qarException.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The directory comes from the BRIXO_SHARED_TESTDATA build macro, so the tests do not depend on
// the working directory they are started from.
const std::string kXmDir = std::string(BRIXO_SHARED_TESTDATA) + "/xm";

// Passing an error code to the iterator's constructor makes a missing directory give an empty list
// instead of throwing, which is what lets the callers skip. The sort fixes the order, since
// directory iteration promises none, so failures come out in the same sequence on every machine.
std::vector<std::string> SharedModules()
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(kXmDir, ec))
        if (e.path().extension() == ".xm")
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(XmReader, AgreesWithOpenmptOnEveryCellOfTheSharedModules)
{
    const auto files = SharedModules();
    if (files.empty())
        GTEST_SKIP() << "no shared XM test data in " << kXmDir;
    int compared = 0;
    for (const std::string& path : files) {
        const auto bytes = ReadWholeFile(path);
        // The reference decides which modules take part: one it refuses has no cells to compare
        // against, so it is passed over before our reader is tried.
        std::string log;
        if (!OpenmptLoads(bytes, log))
            continue;  // refused by the reference: see the damaged-input test
        qarXmModule m;
        try {
            m = qarXmRead(bytes.data(), bytes.size(), path.c_str());
        } catch (const qarException& e) {
            // Only files whose path contains this marker may be refused by our reader when the
            // reference accepted them. For other modules a refusal is a failure, and the loop goes
            // on to the next file.
            if (path.find("load_xm_") != std::string::npos)
                continue;  // damaged on purpose; refusing it is a sound result
            ADD_FAILURE() << path << ": " << e.message.GetText();
            continue;
        }
        // Each difference is reported on its own without stopping, so one run shows every
        // disagreement in every module.
        for (const std::string& d : CompareWithOpenmpt(m, bytes))
            ADD_FAILURE() << path << ": " << d;
        ++compared;
    }
    // Guards against a pass that compared nothing: at least six modules must have been read by
    // both sides. Modules with differences count too, as they have already failed above.
    EXPECT_GT(compared, 5);
}
}  // namespace

namespace {

// A result is sound when every structure the reader hands out is as large as it claims.
void ExpectSound(const qarXmModule& m)
{
    ASSERT_EQ(int(m.orders.size()), m.songLength);
    for (const qarXmPattern& p : m.patterns) {
        ASSERT_GE(p.rows, 1);
        ASSERT_LE(p.rows, QAR_XM_MAX_ROWS);
        ASSERT_EQ(p.cells.size(), size_t(p.rows) * size_t(m.channels));
    }
    // The time table must hold one entry for each row played, summed over the order list. A
    // pattern named by two orders therefore counts twice.
    const auto times = qarXmRowTimes(m);
    size_t rows = 0;
    for (int o = 0; o < m.songLength; ++o)
        rows += size_t(m.RowsAtOrder(o));
    ASSERT_EQ(times.size(), rows);
}

// Reads the bytes; a refusal must be the load error naming the file.
void ReadSoundOrRefuse(const std::vector<uint8_t>& bytes, const char* name)
{
    // Only the file exception is accepted as a refusal. Another kind of exception leaves this
    // function and fails the test that called it.
    try {
        ExpectSound(qarXmRead(bytes.data(), bytes.size(), name));
    } catch (const qarFileException& e) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: the result is 0 when the message begins with the expected text.
        EXPECT_EQ(std::string(e.message.GetText()).rfind(std::string("Load error on file ") + name, 0), 0u)
            << e.message.GetText();
    }
}

TEST(XmReader, DamagedModulesGiveTheLoadErrorOrASoundResult)
{
    const auto files = SharedModules();
    if (files.empty())
        GTEST_SKIP() << "no shared XM test data in " << kXmDir;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const auto bytes = ReadWholeFile(path);
        ReadSoundOrRefuse(bytes, "m.xm");
        // Cut short at every length, and with bytes of the header and first pattern spoiled.
        for (size_t n = 0; n < bytes.size(); n += (n < 400 ? 1 : 97))
            ReadSoundOrRefuse(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)), "m.xm");
        // Up to 420 positions with three values each give at most 1260 reads per module.
        for (size_t i = 0; i < std::min<size_t>(bytes.size(), 420); ++i)
            for (uint8_t v : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x80)}) {
                // Each attempt starts from a fresh copy, so exactly one position is overwritten at
                // a time and damage never adds up.
                auto spoiled = bytes;
                spoiled[i] = v;
                ReadSoundOrRefuse(spoiled, "m.xm");
            }
    }
}

TEST(XmReader, NamedDamageGivesTheExpectedMessage)
{
    // stereo.xm: a 22-byte header (two orders), so its first pattern starts at byte 82.
    const auto good = ReadWholeFile(kXmDir + "/stereo.xm");
    if (good.empty())
        GTEST_SKIP() << "no shared XM test data in " << kXmDir;
    // Writes a 16-bit value low byte first: 5000 is 0x1388, stored as 0x88 then 0x13. The vector
    // is taken by value, so the good module stays intact for the next case.
    auto set16 = [](std::vector<uint8_t> b, size_t at, int v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
        return b;
    };
    // The header is measured from byte 60, so 22 bytes end it at 82. Cutting at 70 leaves it
    // incomplete, and cutting at 85 leaves three bytes of the first pattern's header. The whole
    // message is compared, so rewording one in the reader means changing it here.
    const struct {
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {{}, "Load error on file m.xm: the module header is cut short"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 70),
         "Load error on file m.xm: header size 22 does not fit the file"},
        {set16(good, 68, 0), "Load error on file m.xm: 0 channels (1 to 128 allowed)"},
        {set16(good, 68, 5000), "Load error on file m.xm: 5000 channels (1 to 128 allowed)"},
        {set16(good, 68, QAR_XM_MAX_CHANNELS + 1), "Load error on file m.xm: 129 channels (1 to 128 allowed)"},
        {set16(good, 70, 300), "Load error on file m.xm: 300 patterns (at most 256 allowed)"},
        {set16(good, 64, 0), "Load error on file m.xm: song length 0 (1 to 256 allowed)"},
        {set16(good, 82 + 5, 0), "Load error on file m.xm: pattern 0 has 0 rows (1 to 256 allowed)"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 85),
         "Load error on file m.xm: the header of pattern 0 is cut short"},
    };
    for (const auto& c : cases) {
        try {
            // The failure on the next line is reached only if the read did not throw.
            qarXmRead(c.bytes.data(), c.bytes.size(), "m.xm");
            ADD_FAILURE() << "accepted; expected " << c.message;
        } catch (const qarFileException& e) {
            EXPECT_STREQ(e.message.GetText(), c.message);
        }
    }
}

TEST(XmReader, OrdersNamingMissingPatternsPlayAsEmptyPatterns)
{
    auto bytes = ReadWholeFile(kXmDir + "/stereo.xm");
    if (bytes.empty())
        GTEST_SKIP() << "no shared XM test data in " << kXmDir;
    bytes[80 + 1] = 200;  // order 1 names pattern 200 of 2
    const qarXmModule m = qarXmRead(bytes.data(), bytes.size(), "m.xm");
    // A pattern that is not in the file still takes up 64 rows of playing time, and its cells read
    // as default cells. The final soundness check then confirms that those rows are in the time
    // table as well.
    EXPECT_EQ(m.RowsAtOrder(1), 64);
    EXPECT_EQ(m.Cell(200, 0, 0), qarXmCell{});
    ExpectSound(m);
}

}  // namespace
