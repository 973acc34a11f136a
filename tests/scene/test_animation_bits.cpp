// Animation results to the bit: the tracks against their formulas evaluated key by key, the
// transforms of a keyframed hierarchy against the plain matrix operations, and each path of the
// per-node code against the portable one. The pictures drawn from a scene depend on
// every bit of these matrices.
#include "KernelPaths.h"
#include "core/qarMath.h"
#include "core/qarVector4.h"
#include "scene/qarDummy.h"
#include "scene/qarScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameBits(const qarVector& a, const qarVector& b)
{
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

bool SameBits(const qarQuaternion& a, const qarQuaternion& b)
{
    return SameBits(a.w, b.w) && SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

// The parts of a matrix its flags say are present.
bool SameBits(const qarMatrix& a, const qarMatrix& b)
{
    const int32_t f = a.flags & ~MatrixCached;
    if (f != (b.flags & ~MatrixCached))
        return false;
    if ((f & MatrixLinear) && std::memcmp(a.m, b.m, sizeof a.m) != 0)
        return false;
    return !(f & MatrixTranslation) || std::memcmp(a.t, b.t, sizeof a.t) == 0;
}

// The key whose segment holds t (null before the first key or for a time that is no number).
template <class T>
const qarKey<T>* SegmentKey(const qarTrack<T>& track, float t)
{
    if (!(t >= 0))
        return nullptr;
    const qarKey<T>* k = track.First();
    while (k->next && float(k->next->time) <= t)
        k = k->next;
    return k;
}

// Hermite curve with unscaled Catmull-Rom tangents, zero at the ends, computed key by key.
qarVector HermiteByKeys(const qarVectorTrack& track, float t)
{
    const qarKey<qarVector>* k = SegmentKey(track, t);
    if (!k)
        return track.First()->value;
    const qarKey<qarVector>* n = k->next;
    if (!n)
        return k->value;
    const qarVector t0 = k->prev ? (n->value - k->prev->value) * 0.5f : qarVector();
    const qarVector t1 = n->next ? (n->next->value - k->value) * 0.5f : qarVector();
    const float s = (t - float(k->time)) / float(n->time - k->time);
    const float s2 = s * s, s3 = s2 * s;
    return k->value * (2 * s3 - 3 * s2 + 1) + n->value * (3 * s2 - 2 * s3) + t0 * (s3 - 2 * s2 + s) + t1 * (s3 - s2);
}

// Spherical interpolation with the weights written as the track computes them:
// k1 = sin(s w) / sin w, k0 = cos(s w) - cos w k1 (= sin((1 - s) w) / sin w), a linear blend
// when sin w < 1e-5, the result normalized.
qarQuaternion SlerpByKeys(const qarQuaternionTrack& track, float t)
{
    const qarKey<qarQuaternion>* k = SegmentKey(track, t);
    if (!k)
        return track.First()->value;
    const qarKey<qarQuaternion>* n = k->next;
    if (!n)
        return k->value;
    const qarQuaternion &q0 = k->value, &q1 = n->value;
    const float s = (t - float(k->time)) / float(n->time - k->time);
    const float c = std::min(std::fabs(q0.Dot(q1)), 1.0f);
    const float sinOmega = std::sqrt(1 - c * c);
    float k0 = 1 - s, k1 = s;
    if (sinOmega >= 1e-5f) {
        const float a = s * qarAcos(c);
        k1 = std::sin(a) * (1.0f / sinOmega);
        k0 = std::cos(a) - c * k1;
    }
    qarQuaternion r(k0 * q0.w + k1 * q1.w, k0 * q0.x + k1 * q1.x, k0 * q0.y + k1 * q1.y, k0 * q0.z + k1 * q1.z);
    const float len2 = r.Dot(r);
    if (len2 < 1e-30f)
        return q0;
    const float inv = 1.0f / std::sqrt(len2);
    return {r.w * inv, r.x * inv, r.y * inv, r.z * inv};
}

qarQuaternion RandomRotation(std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-1, 1);
    qarQuaternion q(d(rng), d(rng), d(rng), d(rng));
    q.Divide(std::sqrt(q.Dot(q)));
    return q;
}

// Ten keys at uneven times; some rotation keys repeat the one before (a linear blend), one is
// its opposite, one is the identity.
void AddKeys(qarDummy& d, std::mt19937& rng)
{
    std::uniform_real_distribution<float> pos(-50, 50);
    int time = 0;
    qarQuaternion q = d.rotationTrack.First()->value;
    for (int k = 1; k <= 10; ++k) {
        time += 3 + int(rng() % 25);
        d.positionTrack.InsertKey(time, {pos(rng), pos(rng), pos(rng)});
        switch (rng() % 6) {
        case 0: break;  // the same rotation again
        case 1: q = qarQuaternion(-q.w, -q.x, -q.y, -q.z); break;
        case 2: q = qarQuaternion(); break;
        default: q = RandomRotation(rng); break;
        }
        d.rotationTrack.InsertKey(time, q);
    }
}

// Times in playback order, then jumps back and forth, before the first key, past the last, not
// a number.
std::vector<float> Times()
{
    std::vector<float> times;
    for (float t = 0; t < 300; t += 0.37f)
        times.push_back(t);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-10, 320);
    for (int i = 0; i < 300; ++i)
        times.push_back(d(rng));
    for (float t : {-1.0f, 1e9f, NAN, INFINITY, 0.0f, 20.0f})
        times.push_back(t);
    return times;
}

// Chains of keyframed dummies under the scene, one of them branching, one node invisible and
// one with nothing but its construction pose.
struct Hierarchy {
    qarScene scene;
    std::vector<qarNode*> nodes;

    explicit Hierarchy(unsigned seed)
    {
        std::mt19937 rng(seed);
        for (int chain = 0; chain < 6; ++chain) {
            qarNode* parent = &scene;
            for (int i = 0; i < 8; ++i) {
                auto* d = new qarDummy(qarFormat("c%dn%d", chain, i), {float(i), 1, float(chain)}, RandomRotation(rng),
                                       parent);
                if (!(chain == 2 && i == 4))
                    AddKeys(*d, rng);
                scene.AddNode(d);
                nodes.push_back(d);
                if (chain == 1 && i == 3) {
                    auto* side = new qarDummy(qarFormat("side%d", i), {0, 2, 0}, {}, d);
                    AddKeys(*side, rng);
                    scene.AddNode(side);
                    nodes.push_back(side);
                }
                parent = d;
            }
        }
        nodes[13]->visible = 0;
    }
};

}  // namespace

TEST(AnimationBits, TracksGiveTheirFormulaKeyByKeyInAnyOrder)
{
    Hierarchy h(21);
    const std::vector<float> times = Times();
    for (qarNode* n : h.nodes)
        for (float t : times) {
            ASSERT_TRUE(SameBits(n->positionTrack.Evaluate(t), HermiteByKeys(n->positionTrack, t)))
                << n->name.GetText() << " at " << t;
            ASSERT_TRUE(SameBits(n->rotationTrack.Evaluate(t), SlerpByKeys(n->rotationTrack, t)))
                << n->name.GetText() << " at " << t;
        }
}

TEST(AnimationBits, ReplacingAKeyReachesTheSegmentInUse)
{
    // The track keeps what evaluation needs of its current segment: a key replaced at its own
    // time, or one whose neighbour changes its tangent, must show at once.
    qarVectorTrack v({0, 0, 0});
    qarQuaternionTrack q(qarQuaternion{});
    for (int k = 1; k <= 3; ++k) {
        v.InsertKey(10 * k, {float(k), float(2 * k), 0});
        q.InsertKey(10 * k, qarQuaternion::FromAxisAngle({0, 0, 1}, 0.3f * float(k)));
    }
    const float t = 15;
    const qarVector before = v.Evaluate(t);
    v.InsertKey(20, {5, 5, 5});  // the segment's own end
    EXPECT_TRUE(SameBits(v.Evaluate(t), HermiteByKeys(v, t)));
    v.InsertKey(30, {-7, 1, 9});  // only the tangent at 20 changes
    EXPECT_TRUE(SameBits(v.Evaluate(t), HermiteByKeys(v, t)));
    EXPECT_FALSE(SameBits(v.Evaluate(t), before));
    q.Evaluate(t);
    q.InsertKey(10, qarQuaternion::FromAxisAngle({1, 0, 0}, 1.0f));
    EXPECT_TRUE(SameBits(q.Evaluate(t), SlerpByKeys(q, t)));
    q.InsertKey(15, qarQuaternion::FromAxisAngle({0, 1, 0}, 0.5f));  // a new key splits it
    EXPECT_TRUE(SameBits(q.Evaluate(t), q.First()->next->next->value));
}

TEST(AnimationBits, WorldIsThePlainProductDownEachChain)
{
    Hierarchy h(8);
    for (float t : Times()) {
        h.scene.AnimateAll(t);
        h.scene.UpdateWorld();
        for (qarNode* n : h.nodes) {
            // local = T(p) R(q), and world = parent's world * local from the plain operations
            qarMatrix local, translation;
            local.SetFromQuaternion(n->rotationTrack.Evaluate(t));
            translation.SetTranslation(n->positionTrack.Evaluate(t));
            qarMatrix expectLocal;
            qarMultiply(expectLocal, translation, local);
            ASSERT_TRUE(SameBits(n->local, expectLocal)) << n->name.GetText() << " at " << t;
            qarMatrix world = expectLocal;
            // an invisible node keeps the world Animate gave it: its local
            if (n->visible && n->parent)
                qarMultiply(world, n->parent->world, expectLocal);
            qarMatrix inverse;
            inverse.SetInverseOf(world);
            ASSERT_TRUE(SameBits(n->world, world)) << n->name.GetText() << " at " << t;
            if (n->visible) {
                ASSERT_TRUE(SameBits(n->worldInverse, inverse)) << n->name.GetText() << " at " << t;
                ASSERT_TRUE(SameBits(n->worldPosition, world.Translation()));
            }
        }
    }
}

// Each path of the node transforms against the portable one.
class NodeTransformPaths : public KernelPaths<qarKernel::NodeTransforms> {};
QAR_INSTANTIATE_PATHS(NodeTransformPaths, qarKernel::NodeTransforms);

TEST_P(NodeTransformPaths, AgreeWithThePortablePath)
{
    const std::vector<float> times = Times();
    std::vector<qarMatrix> results[2];
    for (int portable = 0; portable < 2; ++portable) {
        const ScopedPathLimit limit(portable ? qarPath::Portable : GetParam());
        Hierarchy h(13);
        for (float t : times) {
            h.scene.AnimateAll(t);
            for (qarNode* n : h.nodes)
                results[portable].push_back(n->world);  // as Animate left it
            h.scene.UpdateWorld();
            for (qarNode* n : h.nodes)
                for (const qarMatrix* m : {&n->local, &n->world, &n->worldInverse})
                    results[portable].push_back(*m);
        }
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (size_t i = 0; i < results[0].size(); ++i)
        ASSERT_TRUE(SameBits(results[0][i], results[1][i])) << "matrix " << i;
}
