#pragma once
// The per-node code of a scene's frame, for the portable node transforms (qarNode.cpp) and their
// AVX build (qarNodeTransformsX86.cpp): a keyframed node's animation (local and world from its
// tracks) and the world transforms of a subtree. Everything defined here has internal linkage:
// each file that includes it keeps its own build of it. Nothing here may be built with fused
// multiply-add: every result keeps its bits on every path.
#include "core/qarMatrix.h"
#include "core/qarVector4.h"
#include "scene/qarNode.h"

#if QAR_X86_PATHS
// The AVX path (qarNodeTransformsX86.cpp): Animate of a keyframed node, UpdateWorld of a subtree.
void qarAnimateKeyframedAvx(qarNode* n, float time);
void qarUpdateSubtreeAvx(qarNode* n);
#endif

namespace {

// a = b = T(p) R(q): the rotation's matrix (kept as it was, flags 0, for the exact identity
// quaternion) with the translation p added. q in lanes w x y z, p in lanes x y z.
[[gnu::always_inline]] inline void SetRotationTranslation(qarMatrix& a, qarMatrix& b, qarVector4 q, qarVector4 p)
{
    int32_t flags = MatrixTranslation;
    if (!qarAllEqual4(q, qarVector4{1, 0, 0, 0})) {
        qarVector4 r0, r1, r2;
        qarRotationRows(q, r0, r1, r2);
        // In order: each store's fourth lane lands where the next one (or t) writes.
        for (qarMatrix* m : {&a, &b}) {
            qarStore4(m->m, r0);
            qarStore4(m->m + 3, r1);
            qarStore4(m->m + 6, r2);
        }
        flags |= MatrixLinear;
    }
    qarStore3(a.t, p);
    qarStore3(b.t, p);
    a.flags = b.flags = flags;
}

// Animate of a keyframed node: local = T(p) R(q) from the tracks, world the same.
[[gnu::always_inline]] inline void AnimateKeyframed(qarNode* n, float time)
{
    // The rotation first: its chain (a division, the sine and cosine, a square root) is the
    // longer one, and the position's arithmetic fills the wait.
    const qarVector4 q = n->rotationTrack.Evaluate4(time);
    const qarVector4 p = n->positionTrack.Evaluate4(time);
    qarStore3(&n->worldPosition.x, p);
    // world is written from the same registers rather than copied from local: reading back
    // the fresh stores in other pieces stalls.
    SetRotationTranslation(n->local, n->world, q, p);
}

// Step one of UpdateWorld for n: world from the parent's world and local, its inverse, its
// origin. An invisible node keeps them as they are.
inline void UpdateOwnWorld(qarNode* n)
{
    if (!n->visible)
        return;
    // A constraint-driven local already holds world coordinates; under an identity parent (the
    // scene, mostly) the product is a copy of local.
    if (n->mode == ModeConstraint || !n->parent || (n->parent->world.flags & ~MatrixCached) == 0) {
        n->world = n->local;
        n->worldInverse.SetInverseOf(n->world);
    } else if (!qarMultiplyRigid(n->world, n->worldInverse, n->parent->world, n->local)) {
        qarMultiply(n->world, n->parent->world, n->local);
        n->worldInverse.SetInverseOf(n->world);
    }
    n->worldPosition = n->world.Translation();
}

// UpdateWorld of n and everything below it, parents before children and children in order:
// along the last child in a loop (a chain costs no calls), into the others through subtree,
// two at a time through pair.
template <class Subtree, class Pair>
[[gnu::always_inline]] inline void UpdateSubtreeWith(qarNode* n, Subtree subtree, Pair pair)
{
    for (;;) {
        UpdateOwnWorld(n);
        n->frameWord[0] = n->frameWord[1] = nullptr;
        const size_t count = n->children.size();
        if (count == 0)
            return;
        qarNode* const* c = n->children.data();
        size_t i = 0;
        for (; i + 2 < count; i += 2)
            pair(c[i], c[i + 1]);
        for (; i + 1 < count; ++i)
            subtree(c[i]);
        n = c[count - 1];
    }
}

// UpdateWorld of two sibling subtrees: while both go on as chains, a node of each in turn.
// Neither depends on the other, so the processor overlaps the two products, where one chain
// alone waits for each product before the next.
template <class Subtree>
[[gnu::always_inline]] inline void UpdatePairWith(qarNode* a, qarNode* b, Subtree subtree)
{
    for (;;) {
        UpdateOwnWorld(a);
        a->frameWord[0] = a->frameWord[1] = nullptr;
        UpdateOwnWorld(b);
        b->frameWord[0] = b->frameWord[1] = nullptr;
        if (a->children.size() != 1 || b->children.size() != 1)
            break;
        a = a->children[0];
        b = b->children[0];
    }
    for (qarNode* n : {a, b})
        for (qarNode* c : n->children)
            subtree(c);
}

}  // namespace
