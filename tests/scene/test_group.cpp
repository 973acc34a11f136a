// The group's render-item buffer at its size: exactly as many items as it holds are drawn from
// it as it is; one more makes it exactly that large, and every item is drawn once.
#include "scene/qarDummy.h"
#include "scene/qarGroup.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct CountedNode : qarDummy {
    CountedNode(std::vector<int>& log, int id) : qarDummy("n", {}, {}, nullptr), log(log), id(id)
    {
        viewCenter = {0, 0, -float(id)};
    }
    void Render() override { log.push_back(id); }
    std::vector<int>& log;
    int id;
};

}  // namespace

TEST(Group, ItemBufferExactlyFullIsKeptOneMoreGrowsItToTheNeed)
{
    std::vector<int> log;
    qarGroup g("g", {}, {}, nullptr);
    const int size = g.itemCapacity;
    ASSERT_EQ(size, 100);
    std::vector<std::unique_ptr<CountedNode>> nodes;
    for (int i = 0; i < size; ++i) {
        nodes.push_back(std::make_unique<CountedNode>(log, i));
        g.AddMember(nodes.back().get());
    }
    const qarRenderItem* buffer = g.items.data();
    g.Render();
    EXPECT_EQ(g.itemCapacity, size);
    EXPECT_EQ(g.items.data(), buffer);
    ASSERT_EQ(log.size(), size_t(size));
    for (int i = 0; i < size; ++i)
        EXPECT_EQ(log[size_t(i)], i);  // nearest first

    nodes.push_back(std::make_unique<CountedNode>(log, size));
    g.AddMember(nodes.back().get());
    log.clear();
    g.Render();
    EXPECT_EQ(g.itemCapacity, size + 1);
    EXPECT_EQ(g.items.size(), size_t(size + 1));
    ASSERT_EQ(log.size(), size_t(size + 1));
    EXPECT_EQ(log.back(), size);
    // Fewer members later: the buffer keeps its size.
    g.RemoveMember(nodes.back().get());
    log.clear();
    g.Render();
    EXPECT_EQ(g.itemCapacity, size + 1);
    EXPECT_EQ(log.size(), size_t(size));
}
