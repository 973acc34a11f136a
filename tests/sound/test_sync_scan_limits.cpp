// The sync scan at the module reader's limits, which are its table's: a row of the widest
// module holds a command on every channel and each reaches the table in channel order; the
// longest song keeps a command on the last row of its last order; one channel, order or row
// more is refused with the reader's message and nothing stored.

#include "XmTestModule.h"
#include "assets/qarXmReader.h"
#include "sound/qarSoundSyncScan.h"

#include <gtest/gtest.h>

TEST(SoundSyncScan, EveryChannelOfTheWidestModuleKeepsItsSyncsOneChannelMoreIsRefused)
{
    XmTestPattern pattern{4, {}};
    for (int c = 0; c < QAR_XM_MAX_CHANNELS; ++c) {
        pattern.cells.push_back({1, c, 0, 0, 0, QAR_XM_SYNC_EFFECT, uint8_t(c)});
        pattern.cells.push_back({3, c, 0, 0, 0, QAR_XM_SYNC_EFFECT, uint8_t(255 - c)});
    }
    {
        const std::vector<uint8_t> bytes = MakeXmTestModule(QAR_XM_MAX_CHANNELS, 6, 125, {0, 0}, {pattern});
        qarSoundSyncTable table;
        std::vector<uint8_t> copy;
        std::string error;
        ASSERT_TRUE(qarSoundScanSyncs(bytes, "wide.xm", table, copy, error)) << error;
        EXPECT_EQ(table.count, size_t(4 * QAR_XM_MAX_CHANNELS));
        ASSERT_EQ(table.rows.size(), 4u);  // rows 1 and 3 of both order entries
        for (int order = 0; order < 2; ++order) {
            const std::vector<uint8_t>& first = table.rows.at({order, 1});
            const std::vector<uint8_t>& second = table.rows.at({order, 3});
            ASSERT_EQ(first.size(), size_t(QAR_XM_MAX_CHANNELS));
            ASSERT_EQ(second.size(), size_t(QAR_XM_MAX_CHANNELS));
            for (int c = 0; c < QAR_XM_MAX_CHANNELS; ++c) {
                EXPECT_EQ(first[size_t(c)], c);
                EXPECT_EQ(second[size_t(c)], 255 - c);
            }
        }
        // The player's copy holds no sync command and every channel still.
        const qarXmModule m = qarXmRead(copy.data(), copy.size(), "copy.xm");
        EXPECT_EQ(m.channels, QAR_XM_MAX_CHANNELS);
        EXPECT_TRUE(qarXmListSyncs(m).empty());
    }
    pattern.cells.push_back({0, QAR_XM_MAX_CHANNELS, 0, 0, 0, QAR_XM_SYNC_EFFECT, 1});
    const std::vector<uint8_t> bytes = MakeXmTestModule(QAR_XM_MAX_CHANNELS + 1, 6, 125, {0, 0}, {pattern});
    qarSoundSyncTable table;
    std::vector<uint8_t> copy;
    std::string error;
    EXPECT_FALSE(qarSoundScanSyncs(bytes, "wider.xm", table, copy, error));
    EXPECT_EQ(error, "Load error on file wider.xm: 129 channels (1 to 128 allowed)");
    EXPECT_EQ(table.count, 0u);
    EXPECT_TRUE(table.rows.empty());
}

TEST(SoundSyncScan, TheLongestSongKeepsItsLastSyncOneOrderOrRowMoreIsRefused)
{
    auto scan = [](const std::vector<uint8_t>& bytes, qarSoundSyncTable& table, std::string& error) {
        std::vector<uint8_t> copy;
        return qarSoundScanSyncs(bytes, "long.xm", table, copy, error);
    };
    const int rows = QAR_XM_MAX_ROWS, orders = QAR_XM_MAX_ORDERS;
    XmTestPattern pattern{rows, {{rows - 1, 0, 0, 0, 0, QAR_XM_SYNC_EFFECT, 0x30}}};
    {
        qarSoundSyncTable table;
        std::string error;
        ASSERT_TRUE(scan(MakeXmTestModule(1, 1, 255, std::vector<int>(size_t(orders), 0), {pattern}), table, error))
            << error;
        EXPECT_EQ(table.count, size_t(orders));
        ASSERT_EQ(table.rows.size(), size_t(orders));
        EXPECT_EQ(table.rows.rbegin()->first, (std::pair<int, int>{orders - 1, rows - 1}));
    }
    struct Case {
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {MakeXmTestModule(1, 1, 255, std::vector<int>(size_t(orders) + 1, 0), {pattern}),
         "Load error on file long.xm: song length 257 (1 to 256 allowed)"},
        {MakeXmTestModule(1, 1, 255, {0}, {XmTestPattern{rows + 1, {}}}),
         "Load error on file long.xm: pattern 0 has 257 rows (1 to 256 allowed)"},
    };
    for (const Case& c : cases) {
        qarSoundSyncTable table;
        std::string error;
        EXPECT_FALSE(scan(c.bytes, table, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(table.count, 0u);
    }
}
