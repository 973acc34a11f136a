#pragma once
// DrummerRig: the drummer's body in its scene. Building it looks up the body nodes (all required),
// adds the two stick dummies and the point above the head, ties them into one constraint-driven
// hierarchy hanging from the torso, with the torso and the sticks pinned, so that the solver
// places the shoulders, forearms and hands between them every frame. Per frame it swings the
// cymbals, kicks the bass-drum beater and turns and nods the head from the hit lists.

#include "core/qarVector.h"

class qarNode;
class qarScene;
class DrummerHits;
struct DrummerScore;

class DrummerRig {
public:
    // Looks the nodes up in `scene` (a loaded scene) and builds the hierarchy. A missing body
    // node is a qarAbort "Can't found NAME" (tested in the order hands, forearms, shoulders, cap,
    // torso). The three dummies become the scene's nodes.
    void Build(qarScene& scene);
    // Points each pose table at its node's position track.
    void ConnectTracks(DrummerHits& hits) const;
    // The body work after the scene's member animation at `time` (frames): the hit lists step
    // on, the cymbals swing, the beater kicks and the head follows the sticks.
    void AnimateBody(float time, float frameRate, DrummerScore& score) const;

    // Left (0) and right (1).
    qarNode* hand[2] = {};
    qarNode* forearm[2] = {};
    qarNode* shoulder[2] = {};
    qarNode* stick[2] = {};
    qarNode* head = nullptr;
    qarNode* torso = nullptr;
    qarNode* aboveHead = nullptr;
    // Optional: a missing one is not moved.
    qarNode* beater = nullptr;
    qarNode* cone[4] = {};  // "Cone01" .. "Cone04"
    // Swing axes of "Cone04", "Cone03", "Cone02" and "Cone01", and the head's nod axis.
    qarVector axis[4];
};
