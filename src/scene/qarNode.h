#pragma once
// qarNode: everything placed in a scene. Two relations hang nodes together and are independent:
// the transform hierarchy (parent / children, with constraint links on every attachment) and
// group membership (container / members; a container does not own its members).
// Subclasses are reached through GetKind and Cast, never through language type information.

#include "core/qarMatrix.h"
#include "core/qarQuaternion.h"
#include "core/qarString.h"
#include "core/qarVector.h"
#include "scene/qarTrack.h"

#include <cstdint>
#include <vector>

class qarContainer;
class qarNode;
class qarSceneWriter;
struct qarFace;

enum qarNodeKind : int {
    KindMesh = 1,
    KindCamera = 2,
    KindDummy = 3,
    KindGroup = 4,
    KindScene = 5,
    KindSprite = 6,
    KindProjectorCamera = 7,
    KindContainer = 8,  // the container interface: accepted by Cast, never reported by GetKind
};

enum qarNodeMode : int {
    ModeKeyframed = 1,
    ModeConstraint = 2,
};

// The unit of depth-sorted drawing: a whole object (face null) or one polygon of a mesh.
struct qarRenderItem {
    float key;  // sort key, ascending = drawn first
    qarNode* object;
    qarFace* face;  // null: the object's own Render draws it
};

// One directed distance constraint between two nodes of a parent-and-children family.
struct qarConstraintLink {
    float restLength;      // distance of the two rest positions when the link was made
    float length;          // current distance, refreshed by every violation count
    qarNode* target;       // the node at the other end
    qarVector correction;  // this link's share of the last relaxation step
};

class qarNode {
public:
    // With a parent the node attaches itself as that parent's child. world = T(position) R(rotation).
    qarNode(const qarString& name, const qarVector& position, const qarQuaternion& rotation, qarNode* parent);
    qarNode(const qarNode&) = delete;
    qarNode& operator=(const qarNode&) = delete;

    // Virtual operations, in slot order.
    virtual ~qarNode();                                  // 0
    virtual void Render();                               // 1 modelView, screenMatrix, viewCenter
    virtual int IsVisible();                             // 2 point test of worldPosition
    virtual void SetLocalTransform(const qarMatrix& m);  // 3
    virtual void Animate(float time);                    // 4 tracks into local
    // Walks the whole subtree itself, so no subclass may replace it.
    virtual int UpdateWorld() final;                         // 5 returns the number of children
    virtual qarVector GetCenter();                           // 6
    virtual void Save(qarSceneWriter& writer);               // 7 the common node record
    virtual int RenderItemCount();                           // 8
    virtual int CollectRenderItems(qarRenderItem*& cursor);  // 9 writes items, advances cursor
    virtual float GetDepth();                                // 10 distance in front of the camera
    virtual int GetRecordId() = 0;                           // 11
    virtual int GetKind() = 0;                               // 12
    virtual qarNode* Cast(int kind) = 0;                     // 13

    // Moves child under this node (detaching it from a previous parent) and links it to this
    // node and to every child already here. A child that is this node or one of its ancestors
    // is refused with a qarLogic: the hierarchy stays a tree.
    void AttachChild(qarNode* child);
    // Removes every occurrence of child and the links that tie it to this family.
    void DetachChild(qarNode* child);
    void SetMode(int m) { mode = m; }
    // True when candidate is this node or one of its transform ancestors.
    bool HasAncestorOrSelf(const qarNode* candidate) const;
    // Constraint root: constraint-driven with no parent or a keyframed parent.
    bool IsConstraintRoot() const { return mode == ModeConstraint && (!parent || parent->mode == ModeKeyframed); }
    // Chained: the parent exists and is constraint-driven.
    bool IsChained() const { return parent && parent->mode == ModeConstraint; }

    // The fields every frame reads and writes come first and together: Animate and UpdateWorld
    // walk a thousand nodes per frame, and these fit a few cache lines of each.
    int visible = 1;  // 0: not visible, no world update of the node itself
    int mode = ModeKeyframed;
    qarNode* parent = nullptr;
    std::vector<qarNode*> children;  // attachment order
    qarVector worldPosition;
    void* frameWord[2] = {nullptr, nullptr};  // per-frame slots of the mesh renderer; UpdateWorld clears them
    qarMatrix world;                          // node to world
    qarMatrix local;                          // node to parent (to world without parent, or in mode 2)
    qarMatrix worldInverse;                   // inverse of world, refreshed by UpdateWorld
    qarVectorTrack positionTrack;             // first key: time 0, construction position
    qarQuaternionTrack rotationTrack;         // first key: time 0, construction rotation

    qarFloatTrack floatTrack;  // first key: time 0, 1.0; loaded and saved, not evaluated
    qarString name;
    qarVector restPosition;
    qarQuaternion restRotation;
    qarVector viewCenter;      // worldPosition in the current camera's space (Render)
    qarMatrix screenMatrix;    // projection * view * world (Render)
    qarMatrix modelView;       // view * world (Render)
    qarVector lightDirection;  // (-1, -1, -1) normalized
    uint32_t lightParameter = 0;
    qarContainer* container = nullptr;
    std::vector<qarConstraintLink> outLinks;  // one per transform child
    std::vector<qarConstraintLink> inLinks;   // toward the parent and each sibling
    int movable = 1;                          // 0 pins the node during relaxation
    qarVector displacement;                   // relaxation accumulator

protected:
    // Writes the tracks and fields of the common node record; rest rotation as given.
    void SaveNodeRecord(qarSceneWriter& writer, const qarQuaternion& rest);

private:
    // Animate in mode 2: the position alone, the children, then the solver from a root.
    void AnimateConstraintDriven(float time);
    static void RemoveLinksTo(std::vector<qarConstraintLink>& links, const qarNode* target);
};
