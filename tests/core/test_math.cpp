/*
 * Checks matrix products, inverses, point transforms, quaternion rotations and planes, partly
 * within a tolerance and partly bit for bit. Transforms are compared with the same sum written out
 * by hand, and inverses by sending a point there and back. qarRotationRows and qarMultiplyRigid
 * are held to the exact bits of the plain routes. A matrix's flags tell which of its parts count,
 * so a test that writes m or t directly also has to bring the flags up to date.
 */
#include "core/qarMatrix.h"
#include "core/qarQuaternion.h"
#include "core/qarVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

qarMatrix RotationPlusTranslation()
{
    qarMatrix m;
    m.SetFromQuaternion(qarQuaternion::FromAxisAngle(qarVector(0.6f, 0.8f, 0), 0.7f));
    m.t[0] = 3;
    m.t[1] = -2;
    m.t[2] = 5;
    // Writing t sets no flag, so the translation has to be declared by hand.
    m.flags |= MatrixTranslation;
    return m;
}

void ExpectNear(const qarVector& a, const qarVector& b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace

TEST(qarMatrix, IdentityProductsCopyTheOtherWithItsCache)
{
    qarMatrix m = RotationPlusTranslation();
    qarVector out;
    m.TransformPoint(qarVector(1, 2, 3), out);  // fills the cache
    ASSERT_TRUE(m.flags & MatrixCached);
    qarMatrix id, r1, r2;
    // With the identity on either side the product equals the other matrix, so the filled cache is
    // still right for it and travels with the flags.
    qarMultiply(r1, id, m);
    qarMultiply(r2, m, id);
    for (const qarMatrix* r : {&r1, &r2}) {
        EXPECT_EQ(r->flags, m.flags);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(r->cache[i], m.cache[i]);
    }
    // m times m is a different matrix: keeping the operand's MatrixCached flag would let later
    // transforms use values that belong to m.
    qarMatrix r3;
    qarMultiply(r3, m, m);
    EXPECT_FALSE(r3.flags & MatrixCached);
}

TEST(qarMatrix, PointTransformMatchesPlainProduct)
{
    qarMatrix m = RotationPlusTranslation();
    const qarVector p(1.5f, -4, 2.25f);
    qarVector a, b;
    m.TransformPoint(p, a);
    // The first call fills the cache and the second finds it filled; the two results must be
    // exactly equal.
    m.TransformPoint(p, b);
    EXPECT_EQ(a, b);
    const qarVector expect(m.Row(0).Dot(p) + m.t[0], m.Row(1).Dot(p) + m.t[1], m.Row(2).Dot(p) + m.t[2]);
    ExpectNear(a, expect);
    m.m[0] = 2;  // a write of m makes the cache stale
    // With element 0 at 2 the matrix is no longer a rotation, hence MatrixGeneral.
    m.flags = (m.flags | MatrixGeneral) & ~MatrixCached;
    m.TransformPoint(p, a);
    // m[0] lies in row 0, so x is the only coordinate the write can change.
    EXPECT_NEAR(a.x, m.Row(0).Dot(p) + m.t[0], 1e-4f);
}

TEST(qarMatrix, InversionPaths)
{
    qarMatrix m = RotationPlusTranslation();
    qarMatrix inv = m;
    inv.Invert();
    // Exact equality: a stray extra flag fails here just as a missing one does.
    EXPECT_EQ(inv.flags, 3);
    qarMatrix prod;
    qarMultiply(prod, inv, m);
    qarVector p(7, 8, 9), q;
    prod.TransformPoint(p, q);
    ExpectNear(q, p);

    qarMatrix g;
    // These rows are not orthogonal, so a transpose would not invert them. The determinant is 2 *
    // (3 * 4) = 24, so an inverse exists. g takes (7, 8, 9) to (24, 25, 45), and gi has to bring
    // that back.
    g.SetRows(qarVector(2, 0, 1), qarVector(0, 3, 0), qarVector(0, 1, 4), qarVector(1, 1, 1),
              MatrixLinear | MatrixGeneral | MatrixTranslation);
    qarMatrix gi = g;
    gi.Invert();
    EXPECT_EQ(gi.flags, 7);
    qarMultiply(prod, gi, g);
    prod.TransformPoint(p, q);
    ExpectNear(q, p);

    qarMatrix t;
    t.SetTranslation(qarVector(1, 2, 3));
    t.Invert();
    ExpectNear(t.Translation(), qarVector(-1, -2, -3));
}

TEST(qarQuaternion, IdentityMatrixAndSlerp)
{
    qarMatrix m;
    m.SetFromQuaternion(qarQuaternion(1, 0, 0, 0));
    EXPECT_EQ(m.flags, 0);

    const qarQuaternion q0 = qarQuaternion::FromAxisAngle(qarVector(0, 0, 1), 0.2f);
    const qarQuaternion q1 = qarQuaternion::FromAxisAngle(qarVector(0, 1, 0), 1.2f);
    // The dot product of the keys is cos 0.1 * cos 0.6, about 0.82. As it is positive, taking the
    // shorter arc flips no sign, and the ends can be compared component by component.
    const qarQuaternion a = qarSlerp(q0, q1, 0), b = qarSlerp(q0, q1, 1);
    EXPECT_NEAR(a.w, q0.w, 1e-5f);
    EXPECT_NEAR(a.z, q0.z, 1e-5f);
    EXPECT_NEAR(b.w, q1.w, 1e-5f);
    EXPECT_NEAR(b.y, q1.y, 1e-5f);
    // Equal and opposite keys stay finite.
    for (const qarQuaternion& other : {q0, qarQuaternion(-q0.w, -q0.x, -q0.y, -q0.z)}) {
        // The keys' dot product is 1 or -1 here, where the sine of the angle between them is zero
        // and weights divided by it would not be finite.
        const qarQuaternion r = qarSlerp(q0, other, 0.5f);
        EXPECT_TRUE(std::isfinite(r.w) && std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z));
    }
}

TEST(qarQuaternion, RotationBetweenVectorsStaysFinite)
{
    const qarVector u(1, 0, 0), v(0, 1, 0);
    qarMatrix m;
    m.SetFromQuaternion(qarQuaternion::FromTwoVectors(u, v));
    qarVector r;
    m.TransformDirection(u, r);
    ExpectNear(r, v);
    // For both w the cross product with u is zero and yields no axis. A half turn about any axis
    // perpendicular to u reaches -u, so the check is where u lands, not which quaternion came out.
    for (const qarVector& w : {u, -u}) {
        const qarQuaternion q = qarQuaternion::FromTwoVectors(u, w);
        m.SetFromQuaternion(q);
        m.TransformDirection(u, r);
        ExpectNear(r, w);
    }
}

TEST(qarPlane, ThroughThreePoints)
{
    qarPlane p;
    p.SetFromPoints(qarVector(0, 0, 1), qarVector(1, 0, 1), qarVector(0, 1, 1));
    // Counter-clockwise seen from the positive side: normal towards the viewer.
    EXPECT_NEAR(std::fabs(p.nz), 1, 1e-6f);
    EXPECT_NEAR(p.Distance(qarVector(5, 5, 1)), 0, 1e-6f);
    qarPlane c;
    // A marker value: the three points lie on one line, their edges have a zero cross product, and
    // d must come through unchanged.
    c.d = 42;
    c.SetFromPoints(qarVector(0, 0, 0), qarVector(1, 1, 1), qarVector(2, 2, 2));
    EXPECT_EQ(c.Normal(), qarVector(0, 0, 0));
    EXPECT_EQ(c.d, 42);
}

namespace {

// Bit patterns, so that -0 and 0 count as different results.
bool SameBits(const float* a, const float* b, int n) { return std::memcmp(a, b, size_t(n) * sizeof(float)) == 0; }

// A rotation plus translation from a seeded stream of numbers.
qarMatrix RandomRigid(std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-1, 1);
    // z lies between 1 and 3, so the axis can't have zero length when it is normalized.
    qarVector axis(d(rng), d(rng), d(rng) + 2);
    axis.Normalize();
    qarMatrix m;
    m.SetFromQuaternion(qarQuaternion::FromAxisAngle(axis, 3 * d(rng)));
    for (float& t : m.t)
        t = 100 * d(rng);
    m.flags |= MatrixTranslation;
    return m;
}

}  // namespace

TEST(qarMatrix, RotationRowsHaveTheBitsOfTheQuaternionMatrix)
{
    // Components are in the order w, x, y, z. The exact identity must stay out of this list, or
    // the flags assertion below fails.
    std::vector<qarQuaternion> cases = {
        {0.5f, -0.5f, 0.5f, -0.5f},
        {0, 1, 0, 0},
        {-0.0f, 0, -0.0f, 1},  // signed zeros reach products and sums
        {0.6f, -0.0f, 0.8f, -0.0f},
        {1, 1e-20f, -3e-21f, 2e-22f},  // products fall below the normal range
        {2, -3, 4, 5},                 // not normalized: used as it is
        {0.99999994f, 1e-4f, 0, -2e-4f},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-1, 1);
    for (int i = 0; i < 500; ++i) {
        qarQuaternion q(d(rng), d(rng), d(rng), d(rng));
        const float len = std::sqrt(q.Dot(q));
        q.Divide(len);
        cases.push_back(q);
    }
    for (const qarQuaternion& q : cases) {
        qarMatrix m;
        m.SetFromQuaternion(q);
        ASSERT_EQ(m.flags, MatrixLinear);  // the identity quaternion writes no matrix
        qarVector4 rows[3];
        qarRotationRows(qarVector4{q.w, q.x, q.y, q.z}, rows[0], rows[1], rows[2]);
        for (int r = 0; r < 3; ++r) {
            // Only three lanes of each row are compared; the fourth is left unchecked.
            const float lanes[3] = {rows[r][0], rows[r][1], rows[r][2]};
            EXPECT_TRUE(SameBits(lanes, m.m + 3 * r, 3))
                << "row " << r << " of " << q.w << " " << q.x << " " << q.y << " " << q.z;
        }
    }
}

TEST(qarMatrix, RigidProductHasTheBitsOfMultiplyAndInverse)
{
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        const qarMatrix a = RandomRigid(rng), b = RandomRigid(rng);
        qarMatrix r, ri, expect, expectInverse;
        ASSERT_TRUE(qarMultiplyRigid(r, ri, a, b));
        qarMultiply(expect, a, b);
        // The reference is the inverse of the finished product, so ri must match its rounding too,
        // not just its value.
        expectInverse.SetInverseOf(expect);
        EXPECT_EQ(r.flags, expect.flags);
        EXPECT_EQ(ri.flags, expectInverse.flags);
        EXPECT_TRUE(SameBits(r.m, expect.m, 9) && SameBits(r.t, expect.t, 3)) << i;
        EXPECT_TRUE(SameBits(ri.m, expectInverse.m, 9) && SameBits(ri.t, expectInverse.t, 3)) << i;
    }
    // Anything but two rotations with translations is left to the general product.
    qarMatrix a = RandomRigid(rng), general = RandomRigid(rng), identity, untouched, r = untouched, ri = untouched;
    // The elements still form a rotation; the flag alone must make the rigid product refuse.
    general.flags |= MatrixGeneral;
    for (const qarMatrix* other : {&general, &identity}) {
        EXPECT_FALSE(qarMultiplyRigid(r, ri, a, *other));
        EXPECT_FALSE(qarMultiplyRigid(r, ri, *other, a));
    }
    // A refused call leaves r as it was.
    EXPECT_EQ(r.flags, untouched.flags);
    EXPECT_TRUE(SameBits(r.m, untouched.m, 9));
}
