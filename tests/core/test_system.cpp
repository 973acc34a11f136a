/*
 * Checks the system object: its single-instance rule, its arena and node pool, its millisecond
 * clock and the colour tables. A living system is registered in the global qarCurrentSystem, and a
 * second one can't be built until it is destroyed. That is why some tests close a block around one
 * system before making the next.
 */
#include "core/qarException.h"
#include "core/qarSystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

TEST(qarSystem, OnlyOneAtATime)
{
    {
        qarSystem a(0);
        EXPECT_EQ(qarCurrentSystem, &a);
        try {
            // The constructor throws, so b never exists and no destructor runs for it; the
            // registration of a must survive the attempt.
            qarSystem b(0);
            FAIL() << "second system was built";
        } catch (const qarAbort& e) {
            EXPECT_STREQ(e.message.GetText(), "System already created.");
        }
        EXPECT_EQ(qarCurrentSystem, &a);
    }
    EXPECT_EQ(qarCurrentSystem, nullptr);
    qarSystem c(16);
    EXPECT_EQ(qarCurrentSystem, &c);
}

TEST(qarSystem, Arena)
{
    {
        qarSystem none(0);
        EXPECT_EQ(none.Allocate(1), nullptr);
    }
    qarSystem sys(100);
    void* a = sys.Allocate(3);
    ASSERT_NE(a, nullptr);
    void* b = sys.Allocate(8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % QAR_ARENA_ALIGN, 0u);
    sys.ResetArena();
    EXPECT_NE(sys.Allocate(100), nullptr);  // exactly fills
    EXPECT_EQ(sys.arenaUsed, 100u);
    sys.ResetArena();
    EXPECT_EQ(sys.Allocate(101), nullptr);
    EXPECT_EQ(sys.arenaUsed, 0u);
    // The 60 bytes are padded to 64 for alignment, and 64 + 41 = 105 exceeds 100. The refused
    // request adds nothing, so arenaUsed reads 64.
    EXPECT_NE(sys.Allocate(60), nullptr);
    EXPECT_EQ(sys.Allocate(41), nullptr);
    EXPECT_EQ(sys.arenaUsed, 64u);
}

TEST(qarSystem, NodePoolReusesBlocks)
{
    qarSystem sys(0);
    std::set<void*> first;
    // A block holds 2000 nodes, so node 2001 opens the second block. The set's size shows that no
    // node was handed out twice.
    for (int i = 0; i < 2001; ++i)
        first.insert(sys.AllocateNode());
    EXPECT_EQ(first.size(), 2001u);
    EXPECT_EQ(sys.nodeBlocks.size(), 2u);
    // The reset keeps both blocks: the next 4000 nodes fit in them and only node 4001 needs a
    // third.
    sys.ResetNodes();
    for (int i = 0; i < 4000; ++i)
        sys.AllocateNode();
    EXPECT_EQ(sys.nodeBlocks.size(), 2u);
    sys.AllocateNode();
    EXPECT_EQ(sys.nodeBlocks.size(), 3u);
}

// The pool holds at most nodeBlockLimit blocks: exactly that many nodes come, the next is
// refused with a message and nothing handed out, and a reset makes all of them free again.
TEST(qarSystem, NodePoolRefusesPastItsLimit)
{
    qarSystem sys(0);
    EXPECT_EQ(sys.nodeBlockLimit, QAR_MAX_NODE_BLOCKS);
    // Two blocks of 2000 nodes give the 4000 named in the message below.
    sys.nodeBlockLimit = 2;
    const int full = 2 * QAR_NODES_PER_BLOCK;
    for (int round = 0; round < 2; ++round) {
        std::set<void*> nodes;
        for (int i = 0; i < full; ++i)
            nodes.insert(sys.AllocateNode());
        EXPECT_EQ(nodes.size(), size_t(full));
        // Every node lies inside one of the two blocks.
        for (void* n : nodes) {
            // The whole node has to fit in a block, so its end is checked as well as its start.
            const auto* p = static_cast<unsigned char*>(n);
            bool inside = false;
            for (unsigned char* b : sys.nodeBlocks)
                inside = inside || (p >= b && p + QAR_NODE_SIZE <= b + QAR_NODES_PER_BLOCK * QAR_NODE_SIZE);
            ASSERT_TRUE(inside);
        }
        // Asked twice, because a refusal must leave the pool unchanged and the next call must be
        // refused alike.
        for (int again = 0; again < 2; ++again) {
            try {
                sys.AllocateNode();
                ADD_FAILURE() << "node past the limit";
            } catch (const qarAbort& e) {
                EXPECT_STREQ(e.message.GetText(), "Out of memory: a frame needs more than 4000 span-list nodes");
            }
        }
        EXPECT_EQ(sys.nodeBlocks.size(), 2u);
        sys.ResetNodes();
    }
}

TEST(qarSystem, VirtualClockStepsInTens)
{
    qarVirtualClock clock;
    qarSetDefaultClock(&clock);
    {
        qarSystem sys(0);
        EXPECT_EQ(sys.GetMilliseconds(), 0u);
        clock.AdvanceMilliseconds(9);
        EXPECT_EQ(sys.GetMilliseconds(), 0u);
        clock.AdvanceMilliseconds(1);
        EXPECT_EQ(sys.GetMilliseconds(), 10u);
        // 25000 microseconds bring the total to 35 ms, which reads as 30. The total is rounded
        // down, not each step: 9 + 1 gave 10 above.
        clock.AdvanceMicroseconds(25000);
        EXPECT_EQ(sys.GetMilliseconds(), 30u);
    }
    // clock is a local variable, so the default must stop pointing to it before the test returns.
    qarSetDefaultClock(nullptr);
}

TEST(qarSystem, ColourTables)
{
    qarSystem sys(0);
    auto shade = [](uint16_t p, int i) {
        return uint16_t(qarShadeHigh[i * 256 + (p >> 8)] + qarShadeLow[i * 256 + (p & 0xFF)]);
    };
    // In 5-6-5 fields the result is 30, 61, 30. Green is 61 and not 62, which fits its two halves
    // being scaled and cut separately: 56 * 63 / 64 = 55 and 7 * 63 / 64 = 6.
    EXPECT_EQ(shade(0xFFFF, 63), 0xF7BE);
    EXPECT_EQ(shade(0x07E0, 63), 0x07A0);
    for (int p = 0; p < 65536; p += 97)
        EXPECT_EQ(shade(uint16_t(p), 0), 0);
    // Each 5-6-5 field is doubled and held at its maximum: 0x8000 has red 16, which becomes 31
    // instead of 32, while 0x7BEF goes from 15, 31, 15 to 30, 62, 30.
    struct {
        uint16_t index, value;
    } sat[] = {{0x8000, 0xF800}, {0x0821, 0x1042}, {0x7BEF, 0xF7DE}, {0xFFFF, 0xFFFF}};
    for (auto c : sat)
        EXPECT_EQ(qarDoubleSat[c.index], c.value) << std::hex << c.index;
    // Integer quotients, cut and not rounded: 200 / 3 is 66, and 63 * 256 / 5 is 3225.
    EXPECT_EQ(qarDivTable[1 * 256 + 200], 200 / 3);
    EXPECT_EQ(qarDivScaleTable[2 * 64 + 63], 63 * 256 / 5);
}
