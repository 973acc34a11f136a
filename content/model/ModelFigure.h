#pragma once
// Figures: people modelled from swept parts (head, neck, torso, upper and lower arms, hands,
// thighs, shins, feet), posed by a small skeleton, each part mapped onto a rectangle of its own
// in the figure's texture. The texture carries the clothes with the light baked in: a figure's
// look paints the colours of each rectangle, and the bake lights every texel with the surface
// normal of the point of the part it lands on.
//
// Figure space: y up, the figure faces -z, its left side is -x. Side index 0 is the left, 1 the
// right.

#include "model/ModelMesh.h"
#include "pictures/PictureCanvas.h"

#include <functional>
#include <string>
#include <vector>

// v turned about the unit axis by angle (right-handed).
qarVector RotateAbout(const qarVector& v, const qarVector& axis, float angle);
// The unit vector of v.
qarVector Unit(qarVector v);

// --- Swept parts ---

// One cross-section of a swept part: at distance s along the axis from its start, the half-width
// w across the side and the half-depth d towards the front. w = d = 0 closes the part there.
struct FigureSection {
    float s, w, d;
};

// A part swept along the axis from `from` to `to` through the sections (ellipses), with `front`
// (made square to the axis) the direction u 0.5 faces. u runs around from the back (0), v along
// the sections from the first (0) to the last (1). Faces point out.
ModelMesh Sweep(const qarVector& from, const qarVector& to, const qarVector& front,
                const std::vector<FigureSection>& sections, int segments);
// A tapered limb from a to b with round ends of radius ra and rb reaching past its joints, and
// `rings` sections between them swelling by bulge times ra (0 rings: a rod).
ModelMesh FigureLimb(const qarVector& a, const qarVector& b, const qarVector& front, float ra, float rb, int segments,
                     float bulge = 0.1f, int rings = 2);

// Shape of a head: proportions of the jaw and the features the mesh is sculpted with.
struct FigureHeadShape {
    float width = 1.f, depth = 1.1f, height = 1.2f;  // times the radius
    float jaw = 0.8f;                                // jaw width against the skull
    float chin = 0.15f;                              // chin forward, times the radius
    float nose = 0.18f;                              // nose out of the face
    float brow = 0.06f;                              // brow ridge
};
// A head around centre, the crown towards up, the face towards front; the face's middle is at
// u 0.5, the crown at v 0, the neck's cut at v 1.
ModelMesh FigureHead(const qarVector& centre, float radius, const qarVector& up, const qarVector& front,
                     const FigureHeadShape& shape, int segments = 14, int rings = 10);
// A torso from the pelvis to the base of the neck: widths (half, across) at the hips, the waist,
// the chest and the shoulders, and half its depth. The front of the chest is at u 0.5, the neck
// at v 0 and the figure's right at u 0.25: the rectangle shows the torso as seen from the front.
struct FigureTorsoShape {
    float hip = 17, waist = 15, chest = 19, shoulder = 20, depth = 10;
    float belly = 0;  // the waist's front pushed out, times depth
};
ModelMesh FigureTorso(const qarVector& pelvis, const qarVector& neck, const qarVector& front,
                      const FigureTorsoShape& shape, int segments = 12);
// A hand from the wrist along dir, its palm facing palm: a mitten of the given length and
// width with a thumb; grip curls the fingers (0 open, 1 a fist around a stick).
ModelMesh FigureHand(const qarVector& wrist, const qarVector& dir, const qarVector& palm, float length, float width,
                     float grip = 0, int segments = 8);
// A shoe or foot from the heel under the ankle to the toe along forward.
ModelMesh FigureFoot(const qarVector& ankle, const qarVector& forward, float length, float width, float height,
                     int segments = 8);

// --- Skeleton ---

// Sizes of a figure, in scene units.
struct FigureBody {
    float pelvisHeight = 90;  // the hip joints over the soles, standing
    float spine = 55;         // pelvis to the base of the neck
    float neck = 14;          // base of the neck to the head's centre
    float headRadius = 11;
    float shoulderHalf = 19, shoulderDrop = 4, hipHalf = 9;
    float upperArm = 29, forearm = 26, hand = 17;
    float thigh = 43, shin = 42, foot = 25, ankleHeight = 6;
    float upperArmRadius = 5, forearmRadius = 4, wristRadius = 2.8f, handWidth = 4.5f;
    float thighRadius = 7.5f, kneeRadius = 5, ankleRadius = 3.5f, neckRadius = 4.5f, footWidth = 5;
    FigureTorsoShape torso;
    FigureHeadShape head;
    // How finely the parts are cut: faces cost time, so small figures get fewer.
    int headSegments = 14, headRings = 10, torsoSegments = 12, limbSegments = 8, limbRings = 2;
};

// A pose as turns of the joints, radians.
struct FigureAngles {
    float bend = 0, twist = 0, lean = 0;  // the spine forward, about itself, to the figure's left
    float nod = 0, turn = 0, tilt = 0;    // the head forward, to the left, sideways
    float armOut[2] = {0.15f, 0.15f};     // arms away from the body, sideways
    float armForward[2] = {0, 0};         // arms forward (up in front)
    float elbow[2] = {0.2f, 0.2f};        // forearms bent forward
    float wrist[2] = {0, 0};              // hands bent towards the palm
    float grip[2] = {0.3f, 0.3f};         // fingers curled
    float legForward[2] = {0, 0};         // thighs forward
    float legOut[2] = {0.04f, 0.04f};     // thighs sideways
    float knee[2] = {0, 0};               // shins bent back
    float ankle[2] = {0, 0};              // toes raised
};

// The joints of a pose in figure space.
struct FigureSkeleton {
    qarVector pelvis, neck, head;
    qarVector front{0, 0, -1}, up{0, 1, 0};          // the chest's frame
    qarVector headFront{0, 0, -1}, headUp{0, 1, 0};  // the head's frame
    qarVector shoulder[2], elbow[2], wrist[2], handDir[2], palm[2];
    qarVector hip[2], knee[2], ankle[2], toe[2];
    float grip[2] = {0.3f, 0.3f};
};

// The pose's joints: standing with the soles on y 0 and the pelvis over the origin, then each
// joint turned.
FigureSkeleton PoseFigure(const FigureBody& body, const FigureAngles& angles);

// --- Texture ---

// The light baked into figures' textures, in figure space (directions towards the light).
struct FigureLight {
    qarVector key{-0.45f, 0.75f, -0.5f};
    pictures::Rgb keyColour{1.05f, 1.f, 0.92f};
    qarVector fill{0.7f, -0.1f, -0.2f};
    pictures::Rgb fillColour{0.2f, 0.24f, 0.32f};
    pictures::Rgb ambient{0.3f, 0.3f, 0.34f};
    qarVector rim{0.3f, 0.4f, 0.9f};  // a light behind that outlines the shape
    float rimStrength = 0.25f;
    qarVector view{0, 0.2f, -1};  // where highlights are seen from
};

// One texture holding the figure's parts, each on a rectangle of its own.
class FigureAtlas {
public:
    // Paints the colours of one rectangle: the canvas is the rectangle (u across, v down).
    using Painter = std::function<void(pictures::PictureCanvas& cell)>;

    explicit FigureAtlas(int size = 256) : size_(size) {}
    int Size() const { return size_; }

    // Maps the part's texture coordinates (0-1 each way) onto the rectangle at (x, y) of w x h
    // texels, and keeps the part, its colours and its shininess (gloss 0-1) for the bake.
    void Add(ModelMesh& part, int x, int y, int w, int h, Painter paint, float gloss = 0.1f);

    // The texture: every rectangle painted, every texel a part covers lit by its normal there;
    // texels no part covers take their lit neighbours' colour, so smaller texture levels and
    // the edges of faces sample no stray colour.
    pictures::PictureCanvas Bake(const FigureLight& light) const;

private:
    struct Cell {
        ModelMesh part;
        int x, y, w, h;
        Painter paint;
        float gloss;
    };
    int size_;
    std::vector<Cell> cells_;
};

// --- People ---

// The parts a person is made of, in the order a person is built.
enum class FigurePart {
    Head,
    Neck,
    Torso,
    UpperArmLeft,
    UpperArmRight,
    ForearmLeft,
    ForearmRight,
    HandLeft,
    HandRight,
    ThighLeft,
    ThighRight,
    ShinLeft,
    ShinRight,
    FootLeft,
    FootRight,
};
constexpr int kFigurePartCount = 15;

// How a person looks: a painter per part (an empty one paints the skin colour), and how shiny each is.
struct FigureLook {
    FigureAtlas::Painter paint[kFigurePartCount];
    float gloss[kFigurePartCount] = {};
    pictures::Rgb skin{226, 170, 130};
};

// A person's parts in figure space, mapped into one atlas (256 x 256: the head and the torso
// 128 x 128 each, the limbs 32 x 64, hands, feet and neck 32 x 32; the bottom right 96 x 64
// stays free for a figure's own extras).
struct FigurePerson {
    ModelMesh part[kFigurePartCount];
    FigureAtlas atlas;
    // Every part in one mesh.
    ModelMesh All() const;
};
FigurePerson BuildPerson(const FigureBody& body, const FigureSkeleton& pose, const FigureLook& look);

// Painting helpers for looks.
namespace figurepaint {
// Fills the cell with colour, darkened a little towards the top and bottom rows (folds).
void Cloth(pictures::PictureCanvas& c, pictures::Rgb colour, float folds = 0.08f, uint32_t seed = 1);
// Rows from y0 to y1 (0-1 of the cell) filled with colour.
void Band(pictures::PictureCanvas& c, float y0, float y1, pictures::Rgb colour);
// Columns from x0 to x1 (0-1 of the cell) filled with colour.
void Stripe(pictures::PictureCanvas& c, float x0, float x1, pictures::Rgb colour, float y0 = 0, float y1 = 1);
}  // namespace figurepaint
