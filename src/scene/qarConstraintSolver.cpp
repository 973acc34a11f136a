/*
 * Moves linked nodes step by step until each link is within ConstraintTolerance of its rest
 * length, then turns the nodes to follow their links. Each round, Relax stores a correction per
 * link from the current positions, Move applies them, and Count measures the links again. Orient
 * runs once, after the last round. All these walks recurse along outLinks, so the links must not
 * form a cycle.
 */
#include "scene/qarConstraintSolver.h"

#include "core/qarMath.h"
#include "scene/qarNode.h"

#include <algorithm>
#include <cmath>

float ConstraintTolerance = 1.0f;
int ConstraintMaxIterations = 500;

namespace {

// Also stores the measured length, which RelaxLinks reads, so a Count must come between any move
// and the next Relax.
int CountLink(qarNode* n, qarConstraintLink& l)
{
    l.length = (l.target->worldPosition - n->worldPosition).Length();
    return std::fabs(l.length - l.restLength) > ConstraintTolerance ? 1 : 0;
}

int Count(qarNode* n)
{
    int v = 0;
    if (n->IsChained())
        for (qarConstraintLink& l : n->inLinks)
            v += CountLink(n, l);
    for (qarConstraintLink& l : n->outLinks)
        v += CountLink(n, l) + Count(l.target);
    return v;
}

void RelaxLinks(qarNode* n, std::vector<qarConstraintLink>& links)
{
    for (qarConstraintLink& l : links) {
        // correction = (this - target) (length - rest) / length; coincident nodes give none.
        l.correction = l.length > 0
                           ? (n->worldPosition - l.target->worldPosition) * ((l.length - l.restLength) / l.length)
                           : qarVector();
        n->displacement += l.correction;
    }
}

// Moves nothing, so all corrections of a round come from the same positions, whatever the order of
// the walk.
void Relax(qarNode* n)
{
    n->displacement = {};
    RelaxLinks(n, n->outLinks);
    if (n->IsChained())
        RelaxLinks(n, n->inLinks);
    for (qarConstraintLink& l : n->outLinks)
        if (l.target->mode == ModeConstraint)
            Relax(l.target);
}

// An unchained movable root with one link 2 too long has 2 shares and moves 1 toward its target,
// while the target is pushed 1 back by half the correction. A node that is not movable stays put
// but still passes corrections on.
void Move(qarNode* n, const qarVector& push)
{
    if (n->movable) {
        size_t shares = n->outLinks.size() + 1;
        if (n->IsChained())
            shares += n->inLinks.size();
        n->displacement /= static_cast<float>(shares);
        n->worldPosition = n->worldPosition + push * 0.5f - n->displacement;
    }
    for (qarConstraintLink& l : n->outLinks)
        if (l.target->mode == ModeConstraint)
            Move(l.target, l.correction);
}

qarVector Direction(const qarVector& from, const qarVector& to)
{
    qarVector d = to - from;
    d.Normalize();
    return d;
}

// Rotation taking unit r to unit c; parallel directions (no axis) give the identity swing.
qarQuaternion Swing(const qarVector& r, const qarVector& c)
{
    qarVector axis = r.Cross(c);
    const float len = axis.Length();
    if (len < 1e-6f)
        return {};
    axis /= len;
    // Half the angle, as a quaternion needs; the clamp keeps rounding from pushing the dot product
    // outside the range of acos.
    const float h = qarAcos(std::clamp(r.Dot(c), -1.0f, 1.0f)) / 2;
    const float s = std::sin(h);
    return {std::cos(h), axis.x * s, axis.y * s, axis.z * s};
}

qarVector Rotate(const qarQuaternion& q, const qarVector& v)
{
    qarQuaternion c = q;
    c.Conjugate();
    const qarQuaternion r = q * qarQuaternion(0, v.x, v.y, v.z) * c;
    return {r.x, r.y, r.z};
}

void Orient(qarNode* n)
{
    qarQuaternion q = n->restRotation;
    // The first link sets the swing and the second only the twist around it; further links do not
    // affect the rotation. Without links the rest rotation stays.
    if (!n->outLinks.empty()) {
        const qarNode* t1 = n->outLinks[0].target;
        const qarVector r1 = Direction(n->restPosition, t1->restPosition);
        const qarVector c1 = Direction(n->worldPosition, t1->worldPosition);
        const qarQuaternion s = Swing(r1, c1);
        if (n->outLinks.size() == 1) {
            q = s * n->restRotation;
        } else {
            const qarNode* t2 = n->outLinks[1].target;
            const qarVector r2 = Direction(n->restPosition, t2->restPosition);
            const qarVector c2 = Direction(n->worldPosition, t2->worldPosition);
            const qarVector v = Rotate(s, r2);
            qarVector w = c1;
            // The acos below gives an unsigned angle, so the axis carries the sign. With c1 = +Z,
            // v = +X and c2 = -Y the cross product is -Z, and w flips to -Z.
            if (v.Cross(c2).Dot(w) < 0)
                w.Negate();
            qarVector a = v - w * v.Dot(w);
            qarVector b = c2 - w * c2.Dot(w);
            qarQuaternion twist;  // identity when either direction lies along the axis
            if (a.Length() > 1e-6f && b.Length() > 1e-6f) {
                a.Normalize();
                b.Normalize();
                twist = qarQuaternion::FromAxisAngle(w, qarAcos(std::clamp(a.Dot(b), -1.0f, 1.0f)));
            }
            // Applied right to left. The twist turns about the first link's current direction, so
            // it leaves the alignment made by the swing intact.
            q = twist * s * n->restRotation;
        }
    }
    n->local.SetTranslation(n->worldPosition);
    qarMatrix r;
    r.SetFromQuaternion(q);
    n->local.PostMultiply(r);
    for (qarConstraintLink& l : n->outLinks)
        if (l.target->mode == ModeConstraint)
            Orient(l.target);
}

}  // namespace

int qarCountViolations(qarNode* root) { return Count(root); }

// Returns the rounds used: 0 if every link already fits, and at most ConstraintMaxIterations + 1,
// so 501 by default. Nodes are oriented in either case.
int qarSolveConstraints(qarNode* root)
{
    int violations = Count(root);
    int rounds = 0;
    while (violations != 0 && rounds < ConstraintMaxIterations + 1) {
        Relax(root);
        Move(root, {});
        violations = Count(root);
        ++rounds;
    }
    Orient(root);
    return rounds;
}
