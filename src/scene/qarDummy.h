#pragma once
// qarDummy: an auxiliary object with a transform and nothing to draw; serves as a target,
// a parent and a lookup handle for demo code.

#include "scene/qarNode.h"

class qarDummy : public qarNode {
public:
    using qarNode::qarNode;
    int GetRecordId() override { return 0x1400; }
    int GetKind() override { return KindDummy; }
    qarNode* Cast(int kind) override { return kind == KindDummy ? this : nullptr; }
};
