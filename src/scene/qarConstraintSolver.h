#pragma once
// The constraint solver: places the constraint-driven nodes of a chain so that the distances
// between each node, its parent and its siblings return to their rest lengths (within the
// tolerance), moving every unpinned node, then orients each node from where its first two
// children ended up. A constraint root runs it at the end of its Animate.

class qarNode;

// |length - restLength| above this counts as a violation.
extern float ConstraintTolerance;  // default 1.0
// Relaxation rounds stop after this many plus one.
extern int ConstraintMaxIterations;  // default 500

// Number of violated links seen from root (refreshes every link's current length).
int qarCountViolations(qarNode* root);
// Relaxes from root until no link is violated or the rounds run out, then orients the chain.
// Returns the number of relaxation rounds run.
int qarSolveConstraints(qarNode* root);
