// The player's copy of a module keeps every cell the reader saw, whatever bytes the cells hold.

#include "XmTestModule.h"
#include "assets/qarXmReader.h"
#include "sound/qarSoundSyncScan.h"

#include <gtest/gtest.h>

namespace {

// A one-channel module whose only pattern has the given packed data (rows as given).
std::vector<uint8_t> ModuleWithPatternData(int rows, const std::vector<uint8_t>& packed)
{
    std::vector<uint8_t> m = MakeXmTestModule(1, 6, 125, {0}, {XmTestPattern{rows, {}}});
    const size_t header = 60 + 276;  // the pattern header follows the module header
    const size_t oldSize = size_t(m[header + 7]) | size_t(m[header + 8]) << 8;
    m.erase(m.begin() + std::ptrdiff_t(header + 9), m.begin() + std::ptrdiff_t(header + 9 + oldSize));
    m.insert(m.begin() + std::ptrdiff_t(header + 9), packed.begin(), packed.end());
    m[header + 7] = uint8_t(packed.size());
    m[header + 8] = uint8_t(packed.size() >> 8);
    return m;
}

}  // namespace

TEST(SoundSyncScan, CopyKeepsCellsWhoseNoteByteHasTheHighBitSet)
{
    // Row 0: a sync command. Row 1: every field set, the note byte 0x80 (damaged, but the
    // reader takes it as it is); written out in five plain bytes it would read back as a flag.
    const std::vector<uint8_t> packed = {0x98, 0x20, 0x07, 0x9F, 0x80, 0x01, 0x40, 0x0C, 0x30};
    const std::vector<uint8_t> module = ModuleWithPatternData(2, packed);
    const qarXmModule original = qarXmRead(module.data(), module.size(), "high.xm");
    ASSERT_EQ(original.Cell(0, 1, 0), (qarXmCell{0x80, 0x01, 0x40, 0x0C, 0x30}));

    qarSoundSyncTable table;
    std::vector<uint8_t> copy;
    std::string error;
    ASSERT_TRUE(qarSoundScanSyncs(module, "high.xm", table, copy, error)) << error;
    ASSERT_EQ(table.count, 1u);
    ASSERT_NE(copy, module);
    const qarXmModule read = qarXmRead(copy.data(), copy.size(), "copy");
    EXPECT_TRUE(qarXmListSyncs(read).empty());
    EXPECT_EQ(read.Cell(0, 0, 0), qarXmCell{});
    EXPECT_EQ(read.Cell(0, 1, 0), original.Cell(0, 1, 0));
}
