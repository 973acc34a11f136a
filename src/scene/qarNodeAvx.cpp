// The node transforms' AVX path: the same per-node code built with AVX, whose three-operand forms
// and broadcasts from memory take many instructions off the four-float arithmetic. AVX alone
// brings no fused multiply-add, so every result keeps its bits.
#include "scene/qarNodeTransforms.h"

namespace {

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

void qarAnimateKeyframedAvx(qarNode* n, float time)
{
    AnimateKeyframed(n, time);
}

void qarUpdateSubtreeAvx(qarNode* n)
{
    UpdateSubtree(n);
}
