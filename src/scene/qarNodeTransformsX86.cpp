// The node transforms' AVX path: the same per-node code with AVX, whose three-operand forms and
// broadcasts from memory take many instructions off the four-float arithmetic (AVX alone brings
// no fused multiply-add, so every result keeps its bits). This code leans on many header
// functions (tracks, matrices, containers) that an unoptimised build does not inline: so the
// file is built with no instruction-set flags, and only its own functions, below the target
// pragma, are built with AVX; what they call from headers, inlined or not, stays built for every
// x86-64 processor.
#include "scene/qarNodeTransforms.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif

namespace {

void UpdateSubtree(qarNode* n);

[[gnu::noinline]] void UpdatePair(qarNode* a, qarNode* b) { UpdatePairWith(a, b, UpdateSubtree); }

void UpdateSubtree(qarNode* n) { UpdateSubtreeWith(n, UpdateSubtree, UpdatePair); }

}  // namespace

void qarAnimateKeyframedAvx(qarNode* n, float time) { AnimateKeyframed(n, time); }

void qarUpdateSubtreeAvx(qarNode* n) { UpdateSubtree(n); }

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
