#pragma once
// Containers: nodes that have members. Membership is separate from the transform hierarchy:
// a node has at most one container, and a container does not own its members.

#include "scene/qarNode.h"

#include <vector>

// A node that has members. Membership is separate from the transform hierarchy.
class qarContainer : public qarNode {
public:
    using qarNode::qarNode;
    ~qarContainer() override;

    qarVector GetCenter() override;  // mean of the members' centres, zero when empty
    float GetDepth() override;       // mean of the members' depths, 0 when empty

    // Takes node out of its previous container and appends it here.
    void AddMember(qarNode* node);
    // Removes every entry that refers to node.
    void RemoveMember(qarNode* node);
    int GetMemberCount() const { return static_cast<int>(members.size()); }

    std::vector<qarNode*> members;  // insertion order; not owned
};

// A container that draws its members in one depth order.
class qarGroup : public qarContainer {
public:
    qarGroup(const qarString& name, const qarVector& position, const qarQuaternion& rotation, qarNode* parent);

    void Render() override;  // collects, sorts and dispatches the members' render items
    int GetRecordId() override { return 0x1500; }
    int GetKind() override { return KindGroup; }
    qarNode* Cast(int kind) override { return (kind == KindGroup || kind == KindContainer) ? this : nullptr; }

    // The render-item buffer: 100 items at first; a frame whose members announce more
    // (RenderItemCount: a mesh its face count, other nodes 1) replaces it by one of exactly that
    // many, so it holds the largest frame's need and never shrinks. Invariant: items.size() ==
    // itemCapacity >= the sum of the announcements of the last frame drawn, and no member writes
    // more items than it announced, so collection never runs past the buffer.
    int itemCapacity = 100;
    std::vector<qarRenderItem> items;
};

// Sorts items by ascending key: quicksort partitions (pivot the first item) while longer than
// 10 items, then one straight insertion pass over the whole array.
void qarSortRenderItems(qarRenderItem* items, int count);
