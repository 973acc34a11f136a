// Keyframe tracks: key insertion, Hermite evaluation with unscaled Catmull-Rom tangents, slerp.
#include "scene/qarTrack.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

float Hermite(float s, float p0, float p1, float t0, float t1)
{
    const float s2 = s * s, s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * p0 + (3 * s2 - 2 * s3) * p1 + (s3 - 2 * s2 + s) * t0 + (s3 - s2) * t1;
}

}  // namespace

TEST(Track, FloatEvaluation)
{
    // Keys 0:1 (inline), 10:3, 30:2, 40:8.
    qarFloatTrack t(1.0f);
    t.InsertKey(30, 2.0f);
    t.InsertKey(10, 3.0f);
    t.InsertKey(40, 8.0f);
    ASSERT_EQ(t.KeyCount(), 4);
    struct Case {
        float time;
        float expected;
    } cases[] = {
        {-5, 1},  // before the inline key: its value holds
        {0, 1},   // exactly on a key
        {10, 3},
        {30, 2},
        {40, 8},   // last key
        {100, 8},  // past the last key the value holds
        // First segment: T0 = 0 (no key before), T1 = (2 - 1) / 2, not scaled by the intervals.
        {5, Hermite(0.5f, 1, 3, 0, 0.5f)},
        // Inner segment: T0 = (2 - 1) / 2, T1 = (8 - 3) / 2.
        {20, Hermite(0.5f, 3, 2, 0.5f, 2.5f)},
        {25, Hermite(0.75f, 3, 2, 0.5f, 2.5f)},
        // Last segment: T1 = 0.
        {35, Hermite(0.5f, 2, 8, (8 - 3) * 0.5f, 0)},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(t.Evaluate(c.time), c.expected) << "time " << c.time;
}

TEST(Track, VectorEvaluationIsPerComponent)
{
    qarVectorTrack t({0, 0, 0});
    t.InsertKey(10, {10, -4, 2});
    t.InsertKey(20, {0, 0, 4});
    const qarVector v = t.Evaluate(5);
    EXPECT_FLOAT_EQ(v.x, Hermite(0.5f, 0, 10, 0, 0));
    EXPECT_FLOAT_EQ(v.y, Hermite(0.5f, 0, -4, 0, 0));
    EXPECT_FLOAT_EQ(v.z, Hermite(0.5f, 0, 2, 0, 2));
}

TEST(Track, InsertReplacesAtAnExistingTime)
{
    qarFloatTrack t(5.0f);
    t.InsertKey(0, 7.0f, 0.1f, 0.2f, 0.3f);  // a file key at 0 replaces the inline value
    t.InsertKey(20, 1.0f);
    t.InsertKey(20, 2.0f);
    EXPECT_EQ(t.KeyCount(), 2);
    EXPECT_EQ(t.First()->value, 7.0f);
    EXPECT_EQ(t.First()->params[2], 0.3f);
    EXPECT_EQ(t.Evaluate(20), 2.0f);
    // Keys stay in ascending order with consistent links whatever the insertion order.
    t.InsertKey(10, 3.0f);
    t.InsertKey(15, 4.0f);
    int last = -1;
    for (const qarKey<float>* k = t.First(); k; k = k->next) {
        EXPECT_GT(k->time, last);
        if (k->next) {
            EXPECT_EQ(k->next->prev, k);
        }
        last = k->time;
    }
    EXPECT_THROW(t.InsertKey(-1, 0.0f), qarLogic);
}

TEST(Track, FirstFileKeyLaterLeavesTheInlineKey)
{
    qarFloatTrack t(2.0f);
    t.InsertKey(10, 4.0f);
    EXPECT_EQ(t.KeyCount(), 2);
    EXPECT_EQ(t.Evaluate(0), 2.0f);
    EXPECT_GT(t.Evaluate(5), 2.0f);
    EXPECT_LT(t.Evaluate(5), 4.0f);
}

TEST(Track, QuaternionSlerpAndHold)
{
    const float h = std::sqrt(0.5f);
    qarQuaternionTrack t(qarQuaternion{});
    t.InsertKey(10, qarQuaternion(h, 0, 0, h));  // 90 degrees about z
    const qarQuaternion mid = t.Evaluate(5);
    const float c = std::cos(static_cast<float>(M_PI) / 8), s = std::sin(static_cast<float>(M_PI) / 8);
    EXPECT_NEAR(mid.w, c, 1e-6);
    EXPECT_NEAR(mid.z, s, 1e-6);
    EXPECT_NEAR(mid.x, 0, 1e-6);
    const qarQuaternion end = t.Evaluate(50);
    EXPECT_EQ(end.w, h);
    EXPECT_EQ(end.z, h);
    EXPECT_TRUE(t.Evaluate(0) == qarQuaternion{});
}

TEST(Track, LongTracksInAnyInsertionOrder)
{
    // 40 keys (the search switches from a scan to a binary search beyond 16), inserted out of
    // order: each key's time gives its value, and between keys the curve stays in its segment's
    // Hermite form.
    qarFloatTrack t(0.0f);
    std::vector<int> order;
    for (int i = 1; i <= 40; ++i)
        order.push_back((i * 17) % 41);  // a permutation of 1..40
    for (int i : order)
        t.InsertKey(i * 10, float(i * i));
    ASSERT_EQ(t.KeyCount(), 41);
    for (int i = 0; i <= 40; ++i)
        EXPECT_EQ(t.Evaluate(float(i * 10)), float(i * i)) << i;
    // Segment 25..26 with neighbours 24 and 27.
    const float p0 = 625, p1 = 676, t0 = (676 - 576) * 0.5f, t1 = (729 - 625) * 0.5f;
    EXPECT_FLOAT_EQ(t.Evaluate(253), Hermite(0.3f, p0, p1, t0, t1));
    EXPECT_EQ(t.Evaluate(1e9f), 1600.0f);
    EXPECT_EQ(t.Evaluate(NAN), 0.0f);  // not a time: the first key holds
}
