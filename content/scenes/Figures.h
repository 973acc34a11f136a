#pragma once
// The people of the scenes: the sky-surfer, the bungee jumper, the baby and the drummer, each a
// figure of the kit's modelling library with a texture of its own (clothes, face and light
// baked in). A scene builds a figure's meshes in one or more poses (morph frames share the
// topology); the texture of the same figure is drawn by the pictures of the scenes.

#include "model/ModelFigure.h"
#include "parts/DrummerPoses.h"

#include <string>

// The sky-surfer on his board, in figure space with the soles on y 0 (the board's top at the
// scene's y 5): feet apart along x, knees bent, arms out. phase 0-1 sways him through one
// balance cycle (the same mesh at 0 and 1).
FigurePerson SurferFigure(float phase);
pictures::PictureCanvas SurferTexture();  // t_surfer.jpg

// The bungee jumper, the ankles (where the cord is tied) at the origin, standing on them; dive
// 0 stands with the arms down, 1 spreads them for the dive.
FigurePerson JumperFigure(float dive);
pictures::PictureCanvas JumperTexture();  // t_jumper.jpg

// The baby lying on its back, the head towards -x and the face up (+y), the middle of its back
// at the origin; breath 0-1 (out to in) and wave 0-1 (a slow kick of the arms and legs).
struct BabyFigureParts {
    ModelMesh head;                   // the head (its centre at headCentre), with the eyes and lids of the face events
    ModelMesh body;                   // everything else
    std::vector<int> openEyes, lids;  // faces of head
    qarVector headCentre;
};
BabyFigureParts BabyFigure(float breath, float wave);
pictures::PictureCanvas BabyTexture();  // t_baby.jpg

// The drummer in the rest pose of the drummer's pose table, one mesh per node the drummer part
// drives, each in its node's frame (relative to the node's rest position, unrotated):
// "tronc" the torso and neck, "casquette01" the head with its cap, "epaule" the upper arm,
// "avbras" the forearm, "main" the hand with its stick, and the legs (not driven).
struct DrummerFigureParts {
    ModelMesh torso, head, upperArm[2], forearm[2], hand[2], legs;
};
DrummerFigureParts DrummerFigure();
pictures::PictureCanvas DrummerTexture();  // t_drummer.jpg
// The turn about +y the drummer part gives the head in the rest pose: the head's mesh is
// modelled turned back by it, so that at rest it looks at the sticks.
float DrummerRestHeadYaw();

// The nursery's teddy bear, sitting, its seat at the origin facing -z.
ModelMesh TeddyFigure();
pictures::PictureCanvas TeddyTexture();  // t_teddy.jpg
// The mobile's toys, each centred on its origin where its string holds it: a star, a moon, a
// cloud, a bird and a ringed planet.
constexpr int kMobileToyCount = 5;
ModelMesh MobileToy(int index);
pictures::PictureCanvas MobileToysTexture();  // t_toys.jpg
