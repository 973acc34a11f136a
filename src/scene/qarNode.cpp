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

void qarNode::Animate(float time)
{
    const qarVector p = positionTrack.Evaluate(time);
    worldPosition = p;
    local.SetTranslation(p);
    if (mode == ModeConstraint) {
        for (qarNode* c : children)
            c->Animate(time);
        if (IsConstraintRoot())
            qarSolveConstraints(this);
    } else {
        // local = T(p) R(q), built in place: the rotation's matrix (flags 0 for the identity)
        // with the translation added. world gets the same, built the same way rather than copied
        // from local: reading back the fresh element stores in wide pieces stalls.
        const qarQuaternion q = rotationTrack.Evaluate(time);
        local.SetFromQuaternion(q);
        world.SetFromQuaternion(q);
        local.t[0] = world.t[0] = p.x;
        local.t[1] = world.t[1] = p.y;
        local.t[2] = world.t[2] = p.z;
        local.flags |= MatrixTranslation;
        world.flags |= MatrixTranslation;
        return;
    }
    world = local;  // whole copy: the flags say which parts count
}

int qarNode::UpdateWorld()
{
    if (visible) {
        if (mode == ModeConstraint || !parent) {
            world = local;  // a constraint-driven local already holds world coordinates
            worldInverse.SetInverseOf(world);
        } else if (!qarMultiplyRigid(world, worldInverse, parent->world, local)) {
            qarMultiply(world, parent->world, local);
            worldInverse.SetInverseOf(world);
        }
        worldPosition = world.Translation();
    }
    for (qarNode* c : children)
        c->UpdateWorld();
    frameWord[0] = frameWord[1] = nullptr;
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
