#include "scene/qarNode.h"

#include "core/qarException.h"
#include "scene/qarCamera.h"
#include "scene/qarConstraintSolver.h"
#include "scene/qarGroup.h"
#include "scene/qarSceneWriter.h"

#include <algorithm>
#include <new>

namespace {

qarVector UnitLight()
{
    qarVector l(-1, -1, -1);
    l.Normalize();
    return l;
}

// Appends a link; a failed allocation becomes the engine's out-of-memory abort.
void AddLink(std::vector<qarConstraintLink>& links, qarNode* from, qarNode* to)
{
    const float rest = (to->restPosition - from->restPosition).Length();
    try {
        links.push_back({rest, rest, to, {}});
    } catch (const std::bad_alloc&) {
        throw qarAbort(qarOutOfMemory);
    }
}

}  // namespace

qarNode::qarNode(const qarString& name, const qarVector& position, const qarQuaternion& rotation, qarNode* parent)
    : worldPosition(position),
      positionTrack(position),
      rotationTrack(rotation),
      floatTrack(1.0f),
      name(name),
      restPosition(position),
      restRotation(rotation),
      lightDirection(UnitLight())
{
    world.SetTranslation(position);
    qarMatrix r;
    r.SetFromQuaternion(rotation);
    world.PostMultiply(r);
    if (parent)
        parent->AttachChild(this);
}

void qarNode::RemoveLinksTo(std::vector<qarConstraintLink>& links, const qarNode* target)
{
    links.erase(std::remove_if(links.begin(), links.end(), [&](const qarConstraintLink& l) { return l.target == target; }),
                links.end());
}

qarNode::~qarNode()
{
    if (parent)
        parent->DetachChild(this);
    for (qarNode* c : children) {
        c->parent = nullptr;
        RemoveLinksTo(c->inLinks, this);
    }
    // Whatever family links remain (siblings left behind by a parent destroyed earlier) must not
    // point at this node once it is gone.
    for (const qarConstraintLink& l : inLinks) {
        RemoveLinksTo(l.target->inLinks, this);
        RemoveLinksTo(l.target->outLinks, this);
    }
    for (const qarConstraintLink& l : outLinks) {
        RemoveLinksTo(l.target->inLinks, this);
        RemoveLinksTo(l.target->outLinks, this);
    }
    if (container)
        container->RemoveMember(this);
}

bool qarNode::HasAncestorOrSelf(const qarNode* candidate) const
{
    for (const qarNode* n = this; n; n = n->parent)
        if (n == candidate)
            return true;
    return false;
}

void qarNode::AttachChild(qarNode* child)
{
    if (HasAncestorOrSelf(child))
        throw qarLogic("A node cannot become a child of itself or of its own descendant.");
    if (child->parent)
        child->parent->DetachChild(child);
    // A parent and all its children end up pairwise linked.
    for (const qarConstraintLink& sibling : outLinks) {
        AddLink(sibling.target->inLinks, sibling.target, child);
        AddLink(child->inLinks, child, sibling.target);
    }
    AddLink(outLinks, this, child);
    AddLink(child->inLinks, child, this);
    try {
        children.push_back(child);
    } catch (const std::bad_alloc&) {
        throw qarAbort(qarOutOfMemory);
    }
    child->parent = this;
}

void qarNode::DetachChild(qarNode* child)
{
    const auto end = std::remove(children.begin(), children.end(), child);
    if (end == children.end())
        return;
    children.erase(end, children.end());
    child->inLinks.clear();
    RemoveLinksTo(outLinks, child);
    for (const qarConstraintLink& sibling : outLinks)
        RemoveLinksTo(sibling.target->inLinks, child);
    child->parent = nullptr;
}

void qarNode::Render()
{
    qarCamera* c = qarCurrentCamera;
    qarMultiply(modelView, c->view, world);
    screenMatrix.CopyFrom(modelView);
    qarCamera::ApplyProjection(screenMatrix, *qarCurrentRenderTarget, *c);
    c->view.TransformPoint(worldPosition, viewCenter);
}

int qarNode::IsVisible()
{
    if (!visible)
        return 0;
    const qarCamera* c = qarCurrentCamera;
    if ((c->flags & QAR_CAMERA_CLIP_PLANE) && c->clipPlane.Distance(worldPosition) > 0)
        return 0;
    return c->ContainsPoint(worldPosition);
}

void qarNode::SetLocalTransform(const qarMatrix& m)
{
    local.CopyFrom(m);
    worldPosition = local.Translation();
    world.CopyFrom(local);
}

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

// Out of line, so that Animate (virtual, mostly reached for other kinds of node too) stays short.
[[gnu::noinline]] void AnimateKeyframedOutOfLine(qarNode* n, float time)
{
    AnimateKeyframed(n, time);
}

}  // namespace

void qarNode::Animate(float time)
{
    if (mode == ModeConstraint) {
        AnimateConstraintDriven(time);
        return;
    }
    AnimateKeyframedOutOfLine(this, time);
}

void qarNode::AnimateConstraintDriven(float time)
{
    const qarVector p = positionTrack.Evaluate(time);
    worldPosition = p;
    local.SetTranslation(p);
    for (qarNode* c : children)
        c->Animate(time);
    if (IsConstraintRoot())
        qarSolveConstraints(this);
    world = local;  // whole copy: the flags say which parts count
}

namespace {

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

void UpdateSubtree(qarNode* n);

[[gnu::noinline]] void UpdatePair(qarNode* a, qarNode* b)
{
    UpdatePairWith(a, b, UpdateSubtree);
}

void UpdateSubtree(qarNode* n)
{
    UpdateSubtreeWith(n, UpdateSubtree, UpdatePair);
}

}  // namespace

int qarNode::UpdateWorld()
{
    UpdateSubtree(this);
    return static_cast<int>(children.size());
}

qarVector qarNode::GetCenter()
{
    return worldPosition;
}

void qarNode::SaveNodeRecord(qarSceneWriter& w, const qarQuaternion& rest)
{
    w.WriteString(name.GetText());
    w.WriteInt(visible);
    w.WriteVector(restPosition);
    w.WriteQuaternion(rest);
    w.WriteTrack(positionTrack);
    w.WriteTrack(rotationTrack);
    w.WriteTrack(floatTrack);
}

void qarNode::Save(qarSceneWriter& w)
{
    SaveNodeRecord(w, restRotation);
}

int qarNode::RenderItemCount()
{
    return 1;
}

int qarNode::CollectRenderItems(qarRenderItem*& cursor)
{
    *cursor++ = {GetDepth(), this, nullptr};
    return 1;
}

float qarNode::GetDepth()
{
    return -viewCenter.z;
}
