/*
 * Keeps a tree of scene nodes, the distance links inside each family, and the transforms that turn
 * animation tracks into screen positions. In a frame, Animate fills local and world from the
 * tracks, UpdateWorld then combines them with the parents' world matrices, and Render derives the
 * camera-dependent matrices and viewCenter, which GetDepth reads. Attaching and detaching keep the
 * child lists and link lists in step. Nodes do not own their children, so destroying one leaves
 * its children as parentless nodes.
 */
#include "scene/qarNode.h"

#include "core/qarException.h"
#include "core/qarProcessor.h"
#include "scene/qarCamera.h"
#include "scene/qarConstraintSolver.h"
#include "scene/qarGroup.h"
#include "scene/qarNodeTransforms.h"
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
    // Measured between rest positions, not current ones: rests at (0, 0, 0) and (3, 4, 0) give 5
    // however far the nodes have since moved.
    const float rest = (to->restPosition - from->restPosition).Length();
    try {
        links.push_back({rest, rest, to, {}});
    } catch (const std::bad_alloc&) {
        throw qarAbort(qarOutOfMemory);
    }
}

}  // namespace

qarNode::qarNode(const qarString& name, const qarVector& position, const qarQuaternion& rotation, qarNode* parent)
    : worldPosition(position), positionTrack(position), rotationTrack(rotation), floatTrack(1.0f), name(name),
      restPosition(position), restRotation(rotation), lightDirection(UnitLight())
{
    world.SetTranslation(position);
    qarMatrix r;
    r.SetFromQuaternion(rotation);
    // Rotation goes on the right of the translation, so it turns the node about its own origin and
    // leaves that origin at position.
    world.PostMultiply(r);
    if (parent)
        parent->AttachChild(this);
}

void qarNode::RemoveLinksTo(std::vector<qarConstraintLink>& links, const qarNode* target)
{
    links.erase(
        std::remove_if(links.begin(), links.end(), [&](const qarConstraintLink& l) { return l.target == target; }),
        links.end());
}

qarNode::~qarNode()
{
    if (parent)
        parent->DetachChild(this);
    // Children outlive this node; clearing their parent keeps their own destructors from calling
    // back into it. Their links to one another stay.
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
    // Checked before anything changes, so a refused child keeps its old parent and links.
    if (HasAncestorOrSelf(child))
        throw qarLogic("A node cannot become a child of itself or of its own descendant.");
    if (child->parent)
        child->parent->DetachChild(child);
    // A parent and all its children end up pairwise linked.
    for (const qarConstraintLink& sibling : outLinks) {
        // Runs before child enters outLinks, otherwise child would be linked to itself. A third
        // child gains two links to its siblings and one to the parent, and each of those three
        // gains one back.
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
    // Must precede the loop, which then visits only the remaining siblings. The child's own
    // outLinks are untouched, so its subtree goes with it.
    RemoveLinksTo(outLinks, child);
    for (const qarConstraintLink& sibling : outLinks)
        RemoveLinksTo(sibling.target->inLinks, child);
    child->parent = nullptr;
}

void qarNode::Render()
{
    // Needs a current camera and render target; neither is checked here.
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
    // The parent is ignored here; the next UpdateWorld multiplies it in for a keyframed node.
    world.CopyFrom(local);
}

namespace {

// Out of line, as the AVX form is, so that Animate only chooses and jumps.
[[gnu::noinline]] void AnimateKeyframedPortable(qarNode* n, float time) { AnimateKeyframed(n, time); }

// The path of the node transforms: the AVX build (qarNodeTransformsX86.cpp), or the portable one
// here.
constinit bool gAvx = false;

void SelectTransforms(qarPath path) { gAvx = QAR_X86_PATHS && path == qarPath::Avx; }

// Registration runs during static initialization; gAvx is constant-initialized, so its start value
// cannot overwrite a path selected by then.
[[maybe_unused]] const bool kRegistered = qarRegisterKernel(qarKernel::NodeTransforms, SelectTransforms);

}  // namespace

void qarNode::Animate(float time)
{
    if (mode == ModeConstraint) {
        AnimateConstraintDriven(time);
        return;
    }
#if QAR_X86_PATHS
    if (gAvx) {
        qarAnimateKeyframedAvx(this, time);
        return;
    }
#endif
    AnimateKeyframedPortable(this, time);
}

void qarNode::AnimateConstraintDriven(float time)
{
    const qarVector p = positionTrack.Evaluate(time);
    worldPosition = p;
    local.SetTranslation(p);
    for (qarNode* c : children)
        c->Animate(time);
    // Chained nodes fail this test, so the solver runs once, from the top, after the children have
    // taken their track positions.
    if (IsConstraintRoot())
        qarSolveConstraints(this);
    world = local;  // whole copy: the flags say which parts count
}

namespace {

void UpdateSubtree(qarNode* n);

[[gnu::noinline]] void UpdatePair(qarNode* a, qarNode* b) { UpdatePairWith(a, b, UpdateSubtree); }

// With five children, 0 and 1 then 2 and 3 go as pairs and the loop continues into 4; with four,
// child 2 goes alone.
void UpdateSubtree(qarNode* n) { UpdateSubtreeWith(n, UpdateSubtree, UpdatePair); }

}  // namespace

// Starts from the parent's world as it stands, so ancestors must be up to date first.
int qarNode::UpdateWorld()
{
#if QAR_X86_PATHS
    if (gAvx)
        qarUpdateSubtreeAvx(this);
    else
#endif
        UpdateSubtree(this);
    return static_cast<int>(children.size());
}

qarVector qarNode::GetCenter() { return worldPosition; }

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

void qarNode::Save(qarSceneWriter& w) { SaveNodeRecord(w, restRotation); }

int qarNode::RenderItemCount() { return 1; }

int qarNode::CollectRenderItems(qarRenderItem*& cursor)
{
    *cursor++ = {GetDepth(), this, nullptr};
    return 1;
}

// Negated because points ahead have negative view z: -5 gives depth 5. The value dates from the
// last Render.
float qarNode::GetDepth() { return -viewCenter.z; }
