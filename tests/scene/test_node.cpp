// Nodes: the two hierarchies, links, Animate and UpdateWorld, containers and the group sort.
#include "scene/qarDummy.h"
#include "scene/qarGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace {

bool HasLinkTo(const std::vector<qarConstraintLink>& links, const qarNode* n)
{
    return std::any_of(links.begin(), links.end(), [&](const qarConstraintLink& l) { return l.target == n; });
}

}  // namespace

TEST(Node, AttachMovesAChildAndLinksTheFamily)
{
    qarDummy p("p", {0, 0, 0}, {}, nullptr), q("q", {9, 0, 0}, {}, nullptr);
    qarDummy a("a", {3, 4, 0}, {}, &p);
    qarDummy b("b", {0, 1, 0}, {}, &p);
    ASSERT_EQ(p.children, (std::vector<qarNode*>{&a, &b}));
    // Pairwise: p -> a, p -> b; a <- p, a <- b; b <- a, b <- p.
    ASSERT_EQ(p.outLinks.size(), 2u);
    EXPECT_FLOAT_EQ(p.outLinks[0].restLength, 5.0f);
    EXPECT_TRUE(HasLinkTo(a.inLinks, &p) && HasLinkTo(a.inLinks, &b));
    EXPECT_TRUE(HasLinkTo(b.inLinks, &p) && HasLinkTo(b.inLinks, &a));

    q.AttachChild(&a);
    EXPECT_EQ(a.parent, &q);
    EXPECT_EQ(p.children, std::vector<qarNode*>{&b});
    EXPECT_EQ(q.children, std::vector<qarNode*>{&a});
    EXPECT_FALSE(HasLinkTo(p.outLinks, &a));
    EXPECT_FALSE(HasLinkTo(b.inLinks, &a));
    EXPECT_EQ(a.inLinks.size(), 1u);
    EXPECT_TRUE(HasLinkTo(a.inLinks, &q));

    // The hierarchy stays a tree.
    EXPECT_THROW(a.AttachChild(&q), qarLogic);
    EXPECT_THROW(a.AttachChild(&a), qarLogic);
}

TEST(Node, DestroyingANodeLeavesNoLinkToIt)
{
    qarDummy p("p", {0, 0, 0}, {}, nullptr);
    auto* a = new qarDummy("a", {1, 0, 0}, {}, &p);
    auto* b = new qarDummy("b", {2, 0, 0}, {}, &p);
    auto* c = new qarDummy("c", {3, 0, 0}, {}, b);
    delete b;  // a parent destroyed before its child
    EXPECT_EQ(c->parent, nullptr);
    EXPECT_TRUE(c->inLinks.empty());
    EXPECT_FALSE(HasLinkTo(a->inLinks, b));
    EXPECT_FALSE(HasLinkTo(p.outLinks, b));
    delete c;
    delete a;
    EXPECT_TRUE(p.children.empty());
    EXPECT_TRUE(p.outLinks.empty());
}

TEST(Node, AnimateAndUpdateWorld)
{
    const float h = std::sqrt(0.5f);
    qarDummy p("p", {10, 0, 0}, qarQuaternion(h, 0, 0, h), nullptr);  // 90 degrees about z
    qarDummy c("c", {1, 0, 0}, {}, &p);
    // Only the inline keys: construction position and rotation at every time.
    for (float t : {0.0f, 17.5f, 1000.0f}) {
        p.Animate(t);
        c.Animate(t);
        p.UpdateWorld();
        EXPECT_NEAR(c.worldPosition.x, 10, 1e-5);
        EXPECT_NEAR(c.worldPosition.y, 1, 1e-5);
        EXPECT_NEAR(c.worldPosition.z, 0, 1e-5);
    }
    qarVector back;
    c.worldInverse.TransformPoint(c.worldPosition, back);
    EXPECT_NEAR(back.Length(), 0, 1e-5);

    // An invisible node keeps its world, its children are still updated against it.
    p.local.SetTranslation({20, 0, 0});
    c.local.SetTranslation({0, 3, 0});
    p.visible = 0;
    EXPECT_EQ(p.UpdateWorld(), 1);
    EXPECT_NEAR(c.worldPosition.x, 7, 1e-5);  // the old world turns (0, 3, 0) onto -x
    EXPECT_NEAR(c.worldPosition.y, 0, 1e-5);
    p.visible = 1;
    p.UpdateWorld();
    EXPECT_NEAR(c.worldPosition.x, 20, 1e-5);
    EXPECT_NEAR(c.worldPosition.y, 3, 1e-5);
}

TEST(Container, MembersCentreAndDepth)
{
    qarGroup g("g", {}, {}, nullptr), other("o", {}, {}, nullptr);
    EXPECT_TRUE(g.GetCenter() == qarVector());
    EXPECT_EQ(g.GetDepth(), 0.0f);
    EXPECT_EQ(g.Cast(KindContainer), &g);
    EXPECT_EQ(g.Cast(KindScene), nullptr);
    qarDummy a("a", {2, 0, 0}, {}, nullptr), b("b", {4, 2, 0}, {}, nullptr);
    a.viewCenter = {0, 0, -4};
    b.viewCenter = {0, 0, -8};
    other.AddMember(&a);
    g.AddMember(&a);
    g.AddMember(&b);
    EXPECT_TRUE(other.members.empty());
    EXPECT_EQ(a.container, &g);
    EXPECT_TRUE(g.GetCenter() == qarVector(3, 1, 0));
    EXPECT_EQ(g.GetDepth(), 6.0f);
    g.RemoveMember(&a);
    EXPECT_EQ(g.members, std::vector<qarNode*>{&b});
    EXPECT_EQ(a.container, nullptr);
}

TEST(Group, SortOrdersEveryLength)
{
    std::mt19937 rng(7);
    for (int n : {0, 1, 2, 9, 10, 11, 12, 50, 257, 1000}) {
        for (int pattern = 0; pattern < 4; ++pattern) {
            std::vector<qarRenderItem> items(n);
            for (int i = 0; i < n; ++i) {
                float k = 0;
                switch (pattern) {
                case 0: k = float(rng() % 1000); break;  // random
                case 1: k = float(rng() % 3); break;     // many equal keys
                case 2: k = float(i); break;             // already sorted
                case 3: k = float(n - i); break;         // reversed
                }
                items[i] = {k, nullptr, reinterpret_cast<qarFace*>(uintptr_t(i + 1))};
            }
            std::vector<uintptr_t> before;
            for (const qarRenderItem& it : items)
                before.push_back(reinterpret_cast<uintptr_t>(it.face));
            qarSortRenderItems(items.data(), n);
            EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                                       [](const qarRenderItem& a, const qarRenderItem& b) { return a.key < b.key; }))
                << "n " << n << " pattern " << pattern;
            std::vector<uintptr_t> after;
            for (const qarRenderItem& it : items)
                after.push_back(reinterpret_cast<uintptr_t>(it.face));
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            EXPECT_EQ(before, after);  // a permutation: nothing lost or doubled
        }
    }
}

// Ties (translucent faces all share the largest key) are drawn in the order the sort leaves
// them, so the sort must keep leaving the order it leaves now (that of the quicksort and insertion
// pass its header states), NaN and signed zeros included: for each input the faces' order is
// recorded as its FNV-1a digest.
TEST(Group, SortKeepsTheOrderOfEqualKeys)
{
    struct Case {
        int n, pattern;
        uint64_t order;  // FNV-1a over the faces' numbers in sorted order
    };
    const Case cases[] = {
        {2, 0, 0x082f2407b4e8902aull},    {2, 1, 0x08395307b4f1348cull},    {2, 2, 0x082f2407b4e8902aull},
        {2, 3, 0x082f2407b4e8902aull},    {2, 4, 0x08395307b4f1348cull},    {10, 0, 0xa7f0df29efffc50cull},
        {10, 1, 0xd6efccfedae06a42ull},   {10, 2, 0x909856bd77277e52ull},   {10, 3, 0xe5b88ec527487f08ull},
        {10, 4, 0x9d40f2cc5bc1e1b6ull},   {11, 0, 0x599353e5f341bc03ull},   {11, 1, 0xa4323f702689330full},
        {11, 2, 0x86300d2153364451ull},   {11, 3, 0x86300d2153364451ull},   {11, 4, 0x492af3010f78071full},
        {12, 0, 0x74e8e68b5a8ac9efull},   {12, 1, 0xfd6e429315e6f6ebull},   {12, 2, 0x2bdcf60a3401c669ull},
        {12, 3, 0x549ac0b3614068b1ull},   {12, 4, 0xb704202f2d5e753bull},   {37, 0, 0x63b2b7cb6a106d40ull},
        {37, 1, 0x924f019a4fc66bb4ull},   {37, 2, 0x016e19c0af2f400cull},   {37, 3, 0xf0ae65b3cd224c76ull},
        {37, 4, 0xa6187264d0db1a66ull},   {500, 0, 0xe76780d50347fdf7ull},  {500, 1, 0xa710d6619664970dull},
        {500, 2, 0xd7d3636e47ea0bdbull},  {500, 3, 0xc5710ea10450b419ull},  {500, 4, 0x548161a40e14cf21ull},
        {5000, 0, 0x265c861e8aad7d45ull}, {5000, 1, 0xd0522ab0aa1d72f7ull}, {5000, 2, 0x4c24d5d643671e0full},
        {5000, 3, 0x5fb81ae8948afe35ull}, {5000, 4, 0x8c78ac1967981319ull},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const Case& c : cases) {
        std::mt19937 rng(11u + unsigned(c.n) * 5u + unsigned(c.pattern));
        std::vector<qarRenderItem> items(c.n);
        for (int i = 0; i < c.n; ++i) {
            float k = 0;
            switch (c.pattern) {
            case 0: k = float(rng() % 4); break;                            // few values
            case 1: k = (rng() % 2) ? FLT_MAX : float(rng() % 100); break;  // translucent half
            case 2: k = (rng() % 2) ? 0.0f : -0.0f; break;                  // equal zeros
            case 3: {
                const float s[] = {nan, inf, -inf, 1, FLT_MAX};
                k = s[rng() % 5];
                break;
            }
            case 4: k = float(rng() % 1000) * 0.25f; break;
            }
            items[i] = {k, nullptr, reinterpret_cast<qarFace*>(uintptr_t(i + 1))};
        }
        qarSortRenderItems(items.data(), c.n);
        uint64_t order = 14695981039346656037ull;
        for (const qarRenderItem& it : items)
            order = (order ^ uint64_t(reinterpret_cast<uintptr_t>(it.face))) * 1099511628211ull;
        EXPECT_EQ(order, c.order) << "n " << c.n << " pattern " << c.pattern;
    }
}

namespace {

// Records the order in which the group draws it; its depth is set by the test.
struct DrawnNode : qarDummy {
    DrawnNode(std::vector<int>& log, int id, float depth) : qarDummy("n", {}, {}, nullptr), log(log), id(id)
    {
        viewCenter = {0, 0, -depth};
    }
    void Render() override { log.push_back(id); }
    std::vector<int>& log;
    int id;
};

}  // namespace

TEST(Group, DrawsMembersNearestFirstAndGrowsItsBuffer)
{
    std::vector<int> log;
    qarGroup g("g", {}, {}, nullptr);
    std::vector<std::unique_ptr<DrawnNode>> nodes;
    const int n = 150;  // more than the 100 items the buffer starts with
    for (int i = 0; i < n; ++i) {
        nodes.push_back(std::make_unique<DrawnNode>(log, i, float((i * 37) % n)));
        g.AddMember(nodes.back().get());
    }
    g.Render();
    EXPECT_EQ(g.itemCapacity, n);
    EXPECT_EQ(g.items.size(), size_t(n));
    ASSERT_EQ(log.size(), size_t(n));
    for (int k = 1; k < n; ++k)
        EXPECT_LE(nodes[log[k - 1]]->GetDepth(), nodes[log[k]]->GetDepth());
    // An empty group draws nothing.
    qarGroup empty("e", {}, {}, nullptr);
    empty.Render();
    EXPECT_EQ(empty.itemCapacity, 100);
}
