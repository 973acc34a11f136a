#include "scenes/Figures.h"

#include "pictures/PictureFont.h"

#include "core/qarMath.h"

#include <algorithm>
#include <cmath>

using namespace pictures;
using namespace figurepaint;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTau = 6.2831853f;

// --- Faces ---

// Where the head's texture puts a point of the face: the cell is 128 x 128, u around from the
// back (the face's middle at 64), v from the crown (0) to the cut under the jaw (127). up is
// the height on the face in head radii (0 the head's centre, + up), across the sideways offset
// (in radii along the surface, + to the figure's left).
struct FacePoint {
    float x, y;
};
FacePoint OnFace(float up, float across)
{
    // the sweep's latitudes run from the crown to 1.25 below the equator; v follows the arc
    // length, close to linear in latitude for the head's proportions
    const float lat = qarAsin(std::clamp(up / 1.2f, -1.f, 1.f));
    const float v = (kPi / 2 - lat) / (kPi / 2 + 1.25f);
    return {64.f + across / kTau * 127.f * 1.05f, v * 127.f};
}

struct FaceStyle {
    Rgb skin, lips{170, 70, 70}, brows{60, 40, 30}, iris{60, 90, 140};
    bool eyesOpen = true;
    float eyeSize = 1.f;  // babies' eyes are larger
    float eyeUp = 0.05f;  // the eyes' height on the face
    float mouthUp = -0.5f;
    float mouthWidth = 0.22f;
    bool smile = true;
    bool brow = true;
};

// Eyes, brows, nose shadow, mouth, ears and cheeks on a head cell already filled with skin and
// hair.
void PaintFace(PictureCanvas& c, const FaceStyle& s)
{
    PictureMask white(128, 128), dark(128, 128), iris(128, 128), lips(128, 128), brows(128, 128), cheek(128, 128),
        lash(128, 128);
    for (float side : {-1.f, 1.f}) {
        const FacePoint e = OnFace(s.eyeUp, side * 0.36f);
        const float rx = 4.2f * s.eyeSize, ry = 2.8f * s.eyeSize;
        if (s.eyesOpen) {
            white.Ellipse(e.x, e.y, rx, ry);
            iris.Circle(e.x, e.y + 0.2f, ry * 0.95f);
            dark.Circle(e.x, e.y + 0.2f, ry * 0.45f);
        } else {
            lash.Line(e.x - rx, e.y, e.x + rx, e.y + 0.8f, 0.8f);
        }
        if (s.brow) {
            const FacePoint b = OnFace(s.eyeUp + 0.24f, side * 0.37f);
            brows.Line(b.x - 5.f, b.y + 0.8f, b.x + 5.f, b.y - 0.6f * side * 0 - 0.5f, 1.3f);
        }
        const FacePoint k = OnFace(s.mouthUp + 0.2f, side * 0.45f);
        cheek.Circle(k.x, k.y, 6.f);
    }
    const FacePoint m = OnFace(s.mouthUp, 0);
    const float mw = s.mouthWidth / kTau * 127.f;
    if (s.smile) {
        lips.Line(m.x - mw, m.y - 1.f, m.x, m.y + 0.8f, 1.1f);
        lips.Line(m.x, m.y + 0.8f, m.x + mw, m.y - 1.f, 1.1f);
    } else {
        lips.Ellipse(m.x, m.y, mw, 1.6f);
    }
    c.Paint(cheek.Blurred(3), 0, 0, Rgb{240, 120, 110}, 0.35f);
    c.Paint(white, 0, 0, Rgb{245, 245, 240});
    c.Paint(iris, 0, 0, s.iris);
    c.Paint(dark, 0, 0, Rgb{20, 15, 15});
    c.Paint(lash, 0, 0, Rgb{60, 30, 30});
    c.Paint(brows, 0, 0, s.brows);
    c.Paint(lips, 0, 0, s.lips);
}

// Hair from the crown down to `line` (0-1 of the cell) at the front and `back` at the back.
void PaintHair(PictureCanvas& c, Rgb hair, float front, float back, uint32_t seed)
{
    c.Shade([&](int x, int y) {
        const float u = float(x) / 127.f, v = float(y) / 127.f;
        const float toFront = std::cos((u - 0.5f) * kTau) * 0.5f + 0.5f;  // 1 at the face, 0 at the back
        const float edge = back + (front - back) * toFront + 0.02f * std::sin(u * 40.f);
        const Rgb under = c.At(x, y);
        if (v > edge)
            return under;
        const float strand = Fbm(float(x) * 0.6f, float(y) * 0.08f, 3, seed);
        return hair * (0.75f + 0.5f * strand);
    });
}

// --- The sky-surfer ---

const Rgb kSuit{215, 50, 28}, kSuitStripe{255, 196, 40}, kSuitDark{40, 40, 50}, kSurferSkin{228, 168, 128};

FigureLook SurferLook()
{
    FigureLook look;
    look.skin = kSurferSkin;
    const int head = int(FigurePart::Head);
    look.paint[head] = [](PictureCanvas& c) {
        c.Fill(kSurferSkin);
        FaceStyle f{kSurferSkin};
        PaintFace(c, f);
        // the helmet: white shell with a red stripe from brow to nape, ear flaps
        c.Shade([&](int x, int y) {
            const float u = float(x) / 127.f, v = float(y) / 127.f;
            const float toFront = std::cos((u - 0.5f) * kTau) * 0.5f + 0.5f;
            const float edge = 0.66f - 0.26f * toFront;
            if (v > edge)
                return c.At(x, y);
            const bool stripe = std::fabs(u - 0.5f) < 0.035f || u < 0.035f || u > 0.965f;
            return stripe ? kSuit : Rgb{238, 240, 246} * (0.9f + 0.1f * Fbm(float(x) * 0.2f, float(y) * 0.2f, 2, 3));
        });
        // goggles: a strap around, a dark lens with a yellow frame over the eyes
        PictureMask strap(128, 128), frame(128, 128), lens(128, 128), shine(128, 128);
        const FacePoint e = OnFace(0.06f, 0);
        strap.Rect(0, e.y - 3.f, 128, e.y + 3.f);
        frame.RoundRect(e.x - 21.f, e.y - 6.5f, e.x + 21.f, e.y + 6.5f, 5.f);
        lens.RoundRect(e.x - 19.f, e.y - 5.f, e.x + 19.f, e.y + 5.f, 4.f);
        shine.Line(e.x - 14.f, e.y - 2.f, e.x - 6.f, e.y - 3.5f, 1.f);
        c.Paint(strap, 0, 0, Rgb{30, 30, 36});
        c.Paint(frame, 0, 0, kSuitStripe);
        c.Paint(lens, 0, 0, [&](int, int y) {
            return Mix(Rgb{30, 70, 140}, Rgb{120, 40, 120}, float(y - e.y + 5.f) / 10.f);
        });
        c.Paint(shine, 0, 0, Rgb{230, 240, 255});
    };
    look.gloss[head] = 0.35f;
    look.paint[int(FigurePart::Torso)] = [](PictureCanvas& c) {
        Cloth(c, kSuit, 0.1f, 7);
        // yellow panels down the sides, a white chevron on the chest, a black harness
        Stripe(c, 0.2f, 0.3f, kSuitStripe);
        Stripe(c, 0.7f, 0.8f, kSuitStripe);
        PictureMask chevron(128, 128), harness(128, 128);
        chevron.Line(46, 30, 64, 46, 4.f);
        chevron.Line(64, 46, 82, 30, 4.f);
        harness.Line(50, 8, 56, 86, 3.f);
        harness.Line(78, 8, 72, 86, 3.f);
        harness.Rect(0, 84, 128, 90);
        c.Paint(chevron, 0, 0, Rgb{245, 245, 245});
        c.Paint(harness, 0, 0, kSuitDark);
        Band(c, 0.f, 0.05f, kSuitDark);  // the collar
    };
    look.gloss[int(FigurePart::Torso)] = 0.25f;
    for (int s = 0; s < 2; ++s) {
        const int upper = int(FigurePart::UpperArmLeft) + s, fore = int(FigurePart::ForearmLeft) + s;
        const int thigh = int(FigurePart::ThighLeft) + s, shin = int(FigurePart::ShinLeft) + s;
        // a yellow stripe down the outside of every limb (u 0.25 is the limb's side)
        const float out = s == 0 ? 0.25f : 0.75f;
        auto limb = [out](PictureCanvas& c) {
            Cloth(c, kSuit, 0.1f, 11);
            Stripe(c, out - 0.07f, out + 0.07f, kSuitStripe);
        };
        look.paint[upper] = limb;
        look.paint[fore] = [limb](PictureCanvas& c) {
            limb(c);
            Band(c, 0.82f, 1.f, kSuitDark);  // the gloves' cuffs
        };
        look.paint[thigh] = limb;
        look.paint[shin] = [limb](PictureCanvas& c) {
            limb(c);
            Band(c, 0.72f, 1.f, kSuitDark);  // the boots' tops
        };
        look.paint[int(FigurePart::HandLeft) + s] = [](PictureCanvas& c) { Cloth(c, kSuitDark, 0.15f, 13); };
        look.paint[int(FigurePart::FootLeft) + s] = [](PictureCanvas& c) {
            Cloth(c, Rgb{50, 50, 58}, 0.1f, 17);
            Band(c, 0.f, 1.f, Rgb{50, 50, 58});
            Stripe(c, 0.f, 0.12f, Rgb{20, 20, 20});  // the sole, under the boot (its back)
            Stripe(c, 0.88f, 1.f, Rgb{20, 20, 20});
        };
        for (int p : {upper, fore, thigh, shin})
            look.gloss[p] = 0.25f;
        look.gloss[int(FigurePart::FootLeft) + s] = 0.4f;
        look.gloss[int(FigurePart::HandLeft) + s] = 0.2f;
    }
    look.paint[int(FigurePart::Neck)] = [](PictureCanvas& c) { Cloth(c, kSuitDark, 0.05f, 19); };
    return look;
}

FigureBody SurferBody()
{
    FigureBody b;
    b.spine = 46, b.neck = 12, b.headRadius = 9.5f;
    b.shoulderHalf = 16, b.shoulderDrop = 3.5f, b.hipHalf = 8;
    b.upperArm = 25, b.forearm = 23, b.hand = 14;
    b.thigh = 36, b.shin = 35, b.foot = 22, b.ankleHeight = 5;
    b.upperArmRadius = 4.6f, b.forearmRadius = 3.8f, b.wristRadius = 2.8f, b.handWidth = 3.6f;
    b.thighRadius = 7, b.kneeRadius = 5, b.ankleRadius = 4, b.neckRadius = 4.2f, b.footWidth = 4.4f;
    b.torso = {14.5f, 12.5f, 15.5f, 16.5f, 8.5f, 0};
    b.headSegments = 12, b.headRings = 8, b.torsoSegments = 10, b.limbSegments = 6, b.limbRings = 1;
    return b;
}

FigureAngles SurferPose(float phase)
{
    const float w = std::sin(phase * kTau), w2 = std::sin(phase * kTau * 2 + 1.f);
    FigureAngles a;
    a.bend = 0.25f + 0.04f * w2;
    a.twist = -0.25f;
    a.lean = 0.06f * w;
    a.turn = -0.75f;  // looking along the board, to the nose at +x
    a.nod = 0.1f;
    for (int s = 0; s < 2; ++s) {
        const float sw = s == 0 ? w : -w;
        a.armOut[s] = 1.15f + 0.18f * sw;
        a.armForward[s] = 0.35f + 0.1f * w2;
        a.elbow[s] = 0.45f + 0.1f * sw;
        a.wrist[s] = -0.2f;
        a.grip[s] = 0.2f;
        a.legOut[s] = 0.42f;
        a.legForward[s] = 0.55f + 0.06f * w2;
        a.knee[s] = 0.85f + 0.1f * w2;
        a.ankle[s] = 0.3f;
    }
    return a;
}

}  // namespace

FigurePerson SurferFigure(float phase)
{
    FigurePerson p = BuildPerson(SurferBody(), PoseFigure(SurferBody(), SurferPose(phase)), SurferLook());
    return p;
}

PictureCanvas SurferTexture()
{
    FigureLight light;
    return SurferFigure(0).atlas.Bake(light);
}

// --- The bungee jumper ---

namespace {

const Rgb kShirt{255, 190, 30}, kJeans{50, 80, 150}, kJumperSkin{235, 175, 135}, kHair{90, 55, 30},
    kSneaker{245, 245, 240};

FigureBody Scaled(FigureBody b, float s)
{
    for (float* v :
         {&b.spine,       &b.neck,           &b.headRadius,    &b.shoulderHalf, &b.shoulderDrop, &b.hipHalf,
          &b.upperArm,    &b.forearm,        &b.hand,          &b.thigh,        &b.shin,         &b.foot,
          &b.ankleHeight, &b.upperArmRadius, &b.forearmRadius, &b.wristRadius,  &b.handWidth,    &b.thighRadius,
          &b.kneeRadius,  &b.ankleRadius,    &b.neckRadius,    &b.footWidth,    &b.torso.hip,    &b.torso.waist,
          &b.torso.chest, &b.torso.shoulder, &b.torso.depth})
        *v *= s;
    return b;
}

FigureBody JumperBody()
{
    FigureBody b = Scaled(FigureBody{}, 0.62f);
    b.headRadius = 7.6f;
    b.thighRadius = 4.4f;
    b.upperArmRadius = 3.2f;
    b.headSegments = 12, b.headRings = 8, b.torsoSegments = 10, b.limbSegments = 6, b.limbRings = 1;
    return b;
}

FigureLook JumperLook()
{
    FigureLook look;
    look.skin = kJumperSkin;
    look.paint[int(FigurePart::Head)] = [](PictureCanvas& c) {
        c.Fill(kJumperSkin);
        FaceStyle f{kJumperSkin};
        PaintFace(c, f);
        PaintHair(c, kHair, 0.36f, 0.7f, 21);
    };
    look.gloss[int(FigurePart::Head)] = 0.12f;
    look.paint[int(FigurePart::Torso)] = [](PictureCanvas& c) {
        Cloth(c, kShirt, 0.12f, 23);
        // a round neck, a black bolt on the front, a big number on the back (seen from above
        // while he falls head first)
        PictureMask print(128, 128), neck(128, 128);
        print.Polygon({68, 22, 54, 50, 64, 50, 58, 74, 76, 42, 66, 42, 72, 22});
        neck.Ellipse(64, 0, 16, 6);
        c.Paint(print, 0, 0, Rgb{30, 30, 40});
        c.Paint(neck, 0, 0, kJumperSkin);
        PictureMask ring(128, 128);
        ring.Ring(0, 44, 20, 3.5f);
        ring.Ring(128, 44, 20, 3.5f);
        c.Paint(ring, 0, 0, Rgb{220, 40, 30});
        Band(c, 0.92f, 1.f, kShirt * 0.8f);  // the hem
    };
    for (int s = 0; s < 2; ++s) {
        look.paint[int(FigurePart::UpperArmLeft) + s] = [](PictureCanvas& c) {
            c.Fill(kJumperSkin);
            Cloth(c, kShirt, 0.12f, 25);
            Band(c, 0.5f, 1.f, kJumperSkin);  // short sleeves
            Band(c, 0.44f, 0.5f, kShirt * 0.8f);
        };
        look.paint[int(FigurePart::ThighLeft) + s] = [](PictureCanvas& c) { Cloth(c, kJeans, 0.15f, 27); };
        look.paint[int(FigurePart::ShinLeft) + s] = [](PictureCanvas& c) {
            Cloth(c, kJeans, 0.15f, 29);
            Band(c, 0.8f, 0.95f, Rgb{30, 30, 30});    // the cord's ankle strap
            Band(c, 0.95f, 1.f, Rgb{240, 240, 240});  // socks
        };
        look.paint[int(FigurePart::FootLeft) + s] = [](PictureCanvas& c) {
            Cloth(c, kSneaker, 0.05f, 31);
            Stripe(c, 0.f, 0.15f, Rgb{200, 60, 40});  // red soles
            Stripe(c, 0.85f, 1.f, Rgb{200, 60, 40});
            Stripe(c, 0.42f, 0.58f, Rgb{40, 90, 200}, 0.2f, 0.8f);  // laces' tongue
        };
        look.gloss[int(FigurePart::FootLeft) + s] = 0.3f;
    }
    look.paint[int(FigurePart::Neck)] = nullptr;
    return look;
}

}  // namespace

FigurePerson JumperFigure(float dive)
{
    FigureAngles a;
    for (int s = 0; s < 2; ++s) {
        a.armOut[s] = 0.12f + 1.45f * dive;
        a.armForward[s] = 0.1f * dive;
        a.elbow[s] = 0.25f - 0.15f * dive;
        a.wrist[s] = -0.2f * dive;
        a.grip[s] = 0.4f - 0.3f * dive;
        a.legOut[s] = 0.02f;
        a.ankle[s] = -0.35f * dive;  // toes pointed
    }
    a.nod = -0.25f * dive;  // looking ahead
    const FigureBody body = JumperBody();
    FigurePerson p = BuildPerson(body, PoseFigure(body, a), JumperLook());
    // the ankles at the origin
    const qarVector ankles =
        (PoseFigure(body, FigureAngles{}).ankle[0] + PoseFigure(body, FigureAngles{}).ankle[1]) * 0.5f;
    for (ModelMesh& m : p.part)
        Translate(m, -ankles);
    return p;
}

PictureCanvas JumperTexture()
{
    FigureLight light;
    return JumperFigure(1).atlas.Bake(light);
}

// --- The baby ---

namespace {

const Rgb kBabySkin{250, 200, 175}, kOnesie{255, 226, 120}, kBabyHair{200, 150, 90};

FigureBody BabyBody(float breath)
{
    FigureBody b;
    b.spine = 44, b.neck = 10, b.headRadius = 21;
    b.shoulderHalf = 15, b.shoulderDrop = 4, b.hipHalf = 8;
    b.upperArm = 16, b.forearm = 15, b.hand = 10;
    b.thigh = 20, b.shin = 18, b.foot = 13, b.ankleHeight = 4;
    b.upperArmRadius = 6, b.forearmRadius = 5.4f, b.wristRadius = 4, b.handWidth = 4.5f;
    b.thighRadius = 8.5f, b.kneeRadius = 6.8f, b.ankleRadius = 5, b.neckRadius = 7, b.footWidth = 5.5f;
    b.torso = {16, 17.5f, 18, 16, 12.5f, 0.15f + 0.15f * breath};
    b.torso.depth *= 1 + 0.05f * breath;
    b.head = {1.f, 1.05f, 1.05f, 0.9f, 0.05f, 0.08f, 0.02f};
    b.torsoSegments = 10, b.limbSegments = 7, b.limbRings = 1;
    return b;
}

FigureAngles BabyPose(float wave)
{
    const float w = std::sin(wave * kTau), w2 = std::sin(wave * kTau + 2.f);
    FigureAngles a;
    a.nod = 0.15f;
    a.turn = -0.55f;  // towards +z once it lies down, where it is watched from
    // the left arm up by the head, the right (towards the watcher) down by its side
    a.armOut[0] = 1.25f + 0.12f * w, a.armOut[1] = 0.55f - 0.1f * w2;
    a.armForward[0] = 0.5f, a.armForward[1] = 0.45f;
    a.elbow[0] = 1.6f + 0.15f * w2, a.elbow[1] = 0.9f + 0.15f * w;
    a.grip[0] = a.grip[1] = 0.7f;
    for (int s = 0; s < 2; ++s) {
        a.legOut[s] = 0.55f;
        a.legForward[s] = 0.8f + 0.12f * (s ? w : w2);
        a.knee[s] = 1.3f + 0.15f * (s ? w2 : w);
        a.ankle[s] = 0.2f;
    }
    return a;
}

FigureLook BabyLook()
{
    FigureLook look;
    look.skin = kBabySkin;
    look.paint[int(FigurePart::Head)] = [](PictureCanvas& c) {
        c.Fill(kBabySkin);
        FaceStyle f{kBabySkin};
        f.eyesOpen = false;
        f.eyeSize = 1.2f;
        f.eyeUp = 0.02f;
        f.mouthUp = -0.42f;
        f.mouthWidth = 0.14f;
        f.lips = {220, 110, 110};
        f.brow = false;
        PaintFace(c, f);
        PaintHair(c, kBabyHair, 0.2f, 0.5f, 41);
    };
    look.paint[int(FigurePart::Torso)] = [](PictureCanvas& c) {
        Cloth(c, kOnesie, 0.08f, 43);
        PictureMask dots(128, 128), heart(128, 128);
        PictureRandom rnd(5);
        for (int i = 0; i < 40; ++i) {
            const float y = rnd.Range(0, 128), x = rnd.Range(0, 128);  // one draw a declarator
            dots.Circle(x, y, 2.2f);
        }
        heart.Circle(58, 46, 7);
        heart.Circle(70, 46, 7);
        heart.Polygon({51.5f, 49, 76.5f, 49, 64, 64});
        c.Paint(dots, 0, 0, Rgb{255, 255, 255});
        c.Paint(heart, 0, 0, Rgb{230, 70, 90});
        Band(c, 0.f, 0.05f, Rgb{255, 255, 255});  // the collar's trim
    };
    for (int s = 0; s < 2; ++s) {
        auto sleeve = [](PictureCanvas& c) {
            Cloth(c, kOnesie, 0.08f, 45);
            PictureMask dots(c.Width(), c.Height());
            PictureRandom rnd(9);
            for (int i = 0; i < 8; ++i) {
                const float y = rnd.Range(0, float(c.Height())), x = rnd.Range(0, float(c.Width()));
                dots.Circle(x, y, 2.f);
            }
            c.Paint(dots, 0, 0, Rgb{255, 255, 255});
        };
        look.paint[int(FigurePart::UpperArmLeft) + s] = sleeve;
        look.paint[int(FigurePart::ForearmLeft) + s] = [sleeve](PictureCanvas& c) {
            sleeve(c);
            Band(c, 0.75f, 0.85f, Rgb{255, 255, 255});  // the cuff
            Band(c, 0.85f, 1.f, kBabySkin);
        };
        look.paint[int(FigurePart::ThighLeft) + s] = sleeve;
        look.paint[int(FigurePart::ShinLeft) + s] = sleeve;
        look.paint[int(FigurePart::FootLeft) + s] = [](PictureCanvas& c) {
            Cloth(c, kOnesie, 0.05f, 47);
            Stripe(c, 0.f, 0.2f, Rgb{255, 255, 255});  // the footed suit's soft soles
            Stripe(c, 0.8f, 1.f, Rgb{255, 255, 255});
        };
    }
    look.paint[int(FigurePart::Neck)] = nullptr;
    return look;
}

// An eye's disc on the head's surface at centre, facing out along normal: a low dome swept
// from its middle (v 0) to its rim (v 1).
ModelMesh EyeDisc(const qarVector& at, const qarVector& normal, const qarVector& up, float r, float raise)
{
    const std::vector<FigureSection> s = {{0, 0, 0}, {raise * 0.3f, r * 0.55f, r * 0.44f}, {raise, r, r * 0.8f}};
    // swept against the normal: the dome's top first, then the rim on the surface
    return Sweep(at + normal * raise, at, up, s, 8);
}

// The lit, unposed parts of the baby on the atlas: the head with the eyes, and the parts.
struct BabyBuild {
    FigurePerson person;
    ModelMesh head;
    std::vector<int> open, lids;
    qarVector headCentre;
};

// The figure turned to lie on its back, head towards -x, face up.
qarVector Lie(const qarVector& p) { return {-p.y, -p.z, p.x}; }

BabyBuild BuildBaby(float breath, float wave)
{
    BabyBuild out;
    const FigureBody body = BabyBody(breath);
    const FigureSkeleton k = PoseFigure(body, BabyPose(wave));
    out.person = BuildPerson(body, k, BabyLook());
    FigureAtlas& atlas = out.person.atlas;
    // the eyes: open discs with iris and a catch light, and lids just over them
    ModelMesh& head = out.head;
    head = out.person.part[int(FigurePart::Head)];
    const qarVector right = k.headUp.Cross(k.headFront);
    for (float side : {-1.f, 1.f}) {
        qarVector dir = RotateAbout(k.headFront, k.headUp, side * 0.36f);
        dir = Unit(RotateAbout(dir, right, -0.02f));
        // the sculpted surface there: the nearest vertex of the head's mesh along dir
        float reach = 0;
        for (const qarVector& v : head.vertices) {
            const qarVector d = v - k.head;
            if (Unit(d).Dot(dir) > 0.985f)
                reach = std::max(reach, d.Dot(dir));
        }
        const qarVector at = k.head + dir * (reach > 0 ? reach : body.headRadius);
        for (int lid = 0; lid < 2; ++lid) {
            ModelMesh e = EyeDisc(at, dir, k.headUp, body.headRadius * (lid ? 0.2f : 0.18f),
                                  body.headRadius * (lid ? 0.07f : 0.045f));
            if (lid)
                atlas.Add(e, 192, 192, 32, 32, [](PictureCanvas& c) {
                    Cloth(c, kBabySkin, 0.02f, 49);
                    Stripe(c, 0.f, 0.25f, Rgb{120, 60, 60}, 0.75f, 1.f);  // lashes along the lower rim
                    Stripe(c, 0.75f, 1.f, Rgb{120, 60, 60}, 0.75f, 1.f);
                });
            else
                atlas.Add(e, 160, 192, 32, 32, [](PictureCanvas& c) {
                    c.Shade([&](int x, int y) {
                        const float u = float(x) / float(c.Width() - 1), v = float(y) / float(c.Height() - 1);
                        if (v < 0.25f && std::fabs(u - 0.6f) < 0.12f)
                            return Rgb{255, 255, 255};  // the catch light
                        return v < 0.28f ? Rgb{25, 20, 30} : v < 0.62f ? Rgb{80, 120, 180} : Rgb{248, 248, 245};
                    });
                });
            const int first = int(head.faces.size());
            Merge(head, e);
            for (int f = first; f < int(head.faces.size()); ++f)
                (lid ? out.lids : out.open).push_back(f);
        }
    }
    out.headCentre = Lie(k.head);
    for (qarVector& v : head.vertices)
        v = Lie(v) - out.headCentre;
    return out;
}

}  // namespace

BabyFigureParts BabyFigure(float breath, float wave)
{
    auto build = [](float breath, float wave) {
        BabyBuild b = BuildBaby(breath, wave);
        BabyFigureParts p;
        p.head = std::move(b.head);
        p.openEyes = b.open;
        p.lids = b.lids;
        p.headCentre = b.headCentre;
        for (int i = 0; i < kFigurePartCount; ++i)
            if (i != int(FigurePart::Head))
                Merge(p.body, b.person.part[i]);
        for (qarVector& v : p.body.vertices)
            v = Lie(v);
        return p;
    };
    // every pose placed as the resting one is: its back on y 0, the middle of its length and
    // breadth over the origin
    static const qarVector shift = [&] {
        const BabyFigureParts rest = build(0, 0);
        qarVector lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
        auto grow = [&](const qarVector& v) {
            lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
            hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
        };
        for (const qarVector& v : rest.body.vertices)
            grow(v);
        for (const qarVector& v : rest.head.vertices)
            grow(v + rest.headCentre);
        return qarVector{-(lo.x + hi.x) / 2, -lo.y, -(lo.z + hi.z) / 2};
    }();
    BabyFigureParts p = build(breath, wave);
    Translate(p.body, shift);
    p.headCentre += shift;
    return p;
}

PictureCanvas BabyTexture()
{
    FigureLight light;  // lit as it stands, before it lies down: the key from above its face
    return BuildBaby(0, 0).person.atlas.Bake(light);
}

// --- The drummer ---

namespace {

const Rgb kTee{240, 240, 236}, kCap{210, 30, 30}, kDrummerSkin{205, 145, 105}, kDrumJeans{40, 60, 110},
    kDrumHair{50, 32, 20};

qarVector P(const DrummerPoint& p) { return {p.x, p.y, p.z}; }

FigureBody DrummerBody()
{
    FigureBody b;
    b.headRadius = 18.5f;
    b.upperArmRadius = 9, b.forearmRadius = 7.2f, b.wristRadius = 5, b.handWidth = 8.5f, b.hand = 24;
    b.thighRadius = 13, b.kneeRadius = 10, b.ankleRadius = 7, b.neckRadius = 10, b.footWidth = 10, b.foot = 40,
    b.ankleHeight = 9;
    b.torso = {30, 27, 33, 34, 17, 0.05f};
    b.head = {1.f, 1.1f, 1.18f, 0.82f, 0.12f, 0.17f, 0.07f};
    return b;
}

// The rest pose: the arm's joints from the pose table's rest entries, the rest of the body
// seated on the stool, its feet on the pedals.
FigureSkeleton DrummerSkeleton()
{
    FigureSkeleton k;
    k.pelvis = {-36.19f, 104, 64};
    k.neck = {-36.19f, 201, 57};
    k.up = Unit(k.neck - k.pelvis);
    k.front = {0, 0, -1};
    const qarVector head = P(kDrummerRestHead);
    k.head = head + qarVector{0, 17, -2};
    // looking down at the sticks
    const qarVector sticks = (P(kDrummerRestStickLeft) + P(kDrummerRestStickRight)) * 0.5f;
    qarVector look = sticks - k.head;
    look.y *= 0.35f;
    k.headFront = Unit(look);
    k.headUp = Unit(qarVector{0, 1, 0} - k.headFront * k.headFront.y);
    const DrummerPoint sh[2] = {kDrummerRestShoulderLeft, kDrummerRestShoulderRight},
                       el[2] = {kDrummerRestElbowLeft, kDrummerRestElbowRight};
    const DrummerPoint wr[2] = {kDrummerRestWristLeft, kDrummerRestWristRight},
                       st[2] = {kDrummerRestStickLeft, kDrummerRestStickRight};
    const qarVector knee[2] = {{-66, 108, 14}, {-18, 108, 12}}, ankle[2] = {{-74, 11, 0}, {-36, 11, 2}};
    for (int s = 0; s < 2; ++s) {
        k.shoulder[s] = P(sh[s]);
        k.elbow[s] = P(el[s]);
        k.wrist[s] = P(wr[s]);
        k.handDir[s] = Unit(P(st[s]) - P(wr[s]));
        k.palm[s] = Unit(qarVector{s == 0 ? 0.5f : -0.5f, -1, 0});
        k.grip[s] = 1;
        k.hip[s] = k.pelvis + qarVector{s == 0 ? -15.f : 15.f, 0, 0};
        k.knee[s] = knee[s];
        k.ankle[s] = ankle[s];
        k.toe[s] = ankle[s] + qarVector{0, -2, -30};
    }
    return k;
}

FigureLook DrummerLook()
{
    FigureLook look;
    look.skin = kDrummerSkin;
    look.paint[int(FigurePart::Head)] = [](PictureCanvas& c) {
        c.Fill(kDrummerSkin);
        FaceStyle f{kDrummerSkin};
        f.brows = {40, 25, 15};
        f.lips = {150, 70, 60};
        f.iris = {70, 50, 30};
        f.eyeSize = 0.95f;
        PaintFace(c, f);
        // a short goatee on the chin and the hair under the cap at the back
        PictureMask beard(128, 128);
        const FacePoint chin = OnFace(-0.86f, 0);
        beard.Ellipse(chin.x, chin.y, 5.f, 3.f);
        c.Paint(beard.Blurred(1), 0, 0, kDrumHair, 0.8f);
        PaintHair(c, kDrumHair, 0.3f, 0.62f, 51);
    };
    look.paint[int(FigurePart::Torso)] = [](PictureCanvas& c) {
        Cloth(c, kTee, 0.1f, 53);
        // a red star with a black ring on the front, a round neck, the band's name on the back
        PictureMask star(128, 128), ring(128, 128), neck(128, 128);
        std::vector<float> xy;
        for (int k = 0; k < 10; ++k) {
            const float a = kTau * float(k) / 10.f - kTau / 4, r = k % 2 ? 7.f : 17.f;
            xy.push_back(64 + r * std::cos(a));
            xy.push_back(44 + r * std::sin(a));
        }
        star.Polygon(xy);
        ring.Ring(64, 44, 21, 2.5f);
        neck.Ellipse(64, 0, 14, 7);
        c.Paint(ring, 0, 0, Rgb{30, 30, 30});
        c.Paint(star, 0, 0, kCap);
        c.Paint(neck, 0, 0, Rgb{30, 30, 30});
        Band(c, 0.95f, 1.f, kTee * 0.85f);
        // the band's name across the back, whose middle is the rectangle's left and right edge:
        // written in the middle and turned half round the rectangle
        TextStyle type;
        type.size = 12;
        type.stretch = 0.8f;
        type.face = FontFace::SansCondensed;
        PictureMask name(128, 128), back(128, 128);
        DrawTextCentred(name, "KORVANE", type, 64, 30);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                back.At(x, y) = name.At((x + 64) % 128, y);
        c.Paint(back, 0, 0, Rgb{30, 30, 30});
    };
    for (int s = 0; s < 2; ++s) {
        look.paint[int(FigurePart::UpperArmLeft) + s] = [](PictureCanvas& c) {
            Cloth(c, kTee, 0.1f, 55);
            Band(c, 0.42f, 0.48f, Rgb{30, 30, 30});  // the sleeve's hem
            Band(c, 0.48f, 1.f, kDrummerSkin);
        };
        look.paint[int(FigurePart::ForearmLeft) + s] = [](PictureCanvas& c) {
            Cloth(c, kDrummerSkin, 0.04f, 57);
            Band(c, 0.78f, 0.86f, Rgb{20, 20, 20});  // a wristband
        };
        look.paint[int(FigurePart::ThighLeft) + s] = [](PictureCanvas& c) { Cloth(c, kDrumJeans, 0.15f, 59); };
        look.paint[int(FigurePart::ShinLeft) + s] = [](PictureCanvas& c) {
            Cloth(c, kDrumJeans, 0.15f, 61);
            Band(c, 0.9f, 1.f, kDrumJeans * 0.7f);
        };
        look.paint[int(FigurePart::FootLeft) + s] = [](PictureCanvas& c) {
            Cloth(c, Rgb{30, 30, 34}, 0.05f, 63);
            Stripe(c, 0.f, 0.14f, Rgb{235, 235, 235});  // white soles
            Stripe(c, 0.86f, 1.f, Rgb{235, 235, 235});
            Stripe(c, 0.2f, 0.3f, Rgb{230, 40, 40}, 0.3f, 0.8f);
            Stripe(c, 0.7f, 0.8f, Rgb{230, 40, 40}, 0.3f, 0.8f);
        };
        look.gloss[int(FigurePart::FootLeft) + s] = 0.3f;
    }
    look.gloss[int(FigurePart::Head)] = 0.12f;
    return look;
}

struct DrummerBuild {
    FigurePerson person;
    ModelMesh cap, stick[2];
};

DrummerBuild BuildDrummer()
{
    DrummerBuild out;
    const FigureBody body = DrummerBody();
    const FigureSkeleton k = DrummerSkeleton();
    out.person = BuildPerson(body, k, DrummerLook());
    FigureAtlas& atlas = out.person.atlas;
    // the cap: a crown a little over the skull, its brim towards the face
    const float r = body.headRadius;
    const qarVector up = k.headUp, front = k.headFront;
    const qarVector crown = k.head + up * (0.1f * r);
    std::vector<FigureSection> dome;
    for (int i = 0; i <= 5; ++i) {
        const float a = 1.5707963f * float(i) / 5.f;
        dome.push_back({r * 1.25f * (1 - std::cos(a)), i == 0 ? 0.f : r * 1.08f * std::sin(a),
                        i == 0 ? 0.f : r * 1.18f * std::sin(a)});
    }
    ModelMesh cap = Sweep(crown + up * (r * 1.25f), crown, front, dome, 12);
    atlas.Add(
        cap, 160, 192, 64, 32,
        [](PictureCanvas& c) {
            Cloth(c, kCap, 0.06f, 65);
            // the front panel's white badge, the button on top
            PictureMask badge(c.Width(), c.Height());
            badge.Ellipse(32, 19, 7, 6);
            c.Paint(badge, 0, 0, Rgb{250, 250, 250});
            Band(c, 0.f, 0.1f, kCap * 0.7f);
        },
        0.2f);
    // the brim: a thin half disc reaching forward from the crown's rim, tipped down a little;
    // its top on the upper half of its rectangle, its underside on the lower
    const qarVector side = front.Cross(up), ahead = Unit(RotateAbout(front, side, 0.3f)), over = ahead.Cross(side);
    ModelMesh brim;
    const qarVector root = crown + front * (r * 0.75f);
    auto at = [&](float x, float y, float z) { return root + side * x + ahead * y + over * z; };
    std::vector<int> top, under;
    for (int i = 0; i <= 8; ++i) {
        const float a = kPi * float(i) / 8.f, x = r * 1.0f * std::cos(a), y = r * 0.85f * std::sin(a);
        top.push_back(brim.AddVertex(at(x, y, 0.8f)));
        under.push_back(brim.AddVertex(at(x, y, -0.8f)));
        brim.AddUv(0.5f + 0.5f * std::cos(a), 0.5f - 0.5f * std::sin(a));
        brim.AddUv(0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a));
    }
    for (int i = 0; i < 8; ++i) {
        if (i > 0) {
            brim.AddFace({top[0], top[size_t(i) + 1], top[size_t(i)]}, {0, 2 * i + 2, 2 * i});
            brim.AddFace({under[0], under[size_t(i)], under[size_t(i) + 1]}, {1, 2 * i + 1, 2 * i + 3});
        }
        brim.AddFace({top[size_t(i)], top[size_t(i) + 1], under[size_t(i) + 1], under[size_t(i)]},
                     {2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
    }
    atlas.Add(
        brim, 224, 192, 32, 32, [](PictureCanvas& c) { Cloth(c, kCap * 0.85f, 0.05f, 67); }, 0.1f);
    Merge(cap, brim);
    out.cap = cap;
    // the sticks, from a little behind the fist to the tip the pose table keys
    const qarVector tips[2] = {P(kDrummerRestStickLeft), P(kDrummerRestStickRight)};
    for (int s = 0; s < 2; ++s) {
        const qarVector wr = k.wrist[s], st = tips[s];
        out.stick[s] = FigureLimb(wr - (st - wr) * 0.12f, st, {0, 1, 0}, 1.7f, 1.1f, 6, 0, 0);
        atlas.Add(
            out.stick[s], 160 + 32 * s, 224, 32, 32,
            [](PictureCanvas& c) {
                Cloth(c, Rgb{225, 190, 130}, 0.06f, 69);
                Band(c, 0.9f, 1.f, Rgb{245, 235, 210});  // the tip
            },
            0.3f);
    }
    return out;
}

// m's vertices from scene space to a node's frame at `node`, turned back by yaw about y.
ModelMesh InNodeFrame(ModelMesh m, const qarVector& node, float yaw = 0)
{
    for (qarVector& v : m.vertices)
        v = RotateAbout(v - node, {0, 1, 0}, -yaw);
    return m;
}

}  // namespace

float DrummerRestHeadYaw()
{
    const qarVector m = (P(kDrummerRestStickLeft) + P(kDrummerRestStickRight)) * 0.5f;
    const qarVector d = m - P(kDrummerRestHead);
    const float flat = std::sqrt(d.x * d.x + d.z * d.z);
    const float u = flat > 0 ? std::clamp(d.x / flat, -1.0f, 1.0f) : 1.0f;
    // the part turns the head by -(acos u + 30 degrees) about the downward axis
    return qarAcos(u) + 0.5235988f;
}

DrummerFigureParts DrummerFigure()
{
    const DrummerBuild b = BuildDrummer();
    const FigurePerson& p = b.person;
    DrummerFigureParts out;
    ModelMesh torso = p.part[int(FigurePart::Torso)];
    Merge(torso, p.part[int(FigurePart::Neck)]);
    out.torso = InNodeFrame(torso, P(kDrummerRestTronc));
    ModelMesh head = p.part[int(FigurePart::Head)];
    Merge(head, b.cap);
    out.head = InNodeFrame(head, P(kDrummerRestHead), DrummerRestHeadYaw());
    const DrummerPoint sh[2] = {kDrummerRestShoulderLeft, kDrummerRestShoulderRight},
                       el[2] = {kDrummerRestElbowLeft, kDrummerRestElbowRight};
    const DrummerPoint wr[2] = {kDrummerRestWristLeft, kDrummerRestWristRight};
    for (int s = 0; s < 2; ++s) {
        out.upperArm[s] = InNodeFrame(p.part[int(FigurePart::UpperArmLeft) + s], P(sh[s]));
        out.forearm[s] = InNodeFrame(p.part[int(FigurePart::ForearmLeft) + s], P(el[s]));
        ModelMesh hand = p.part[int(FigurePart::HandLeft) + s];
        Merge(hand, b.stick[s]);
        out.hand[s] = InNodeFrame(hand, P(wr[s]));
        for (FigurePart part : {FigurePart::ThighLeft, FigurePart::ShinLeft, FigurePart::FootLeft})
            Merge(out.legs, p.part[int(part) + s]);
    }
    return out;
}

PictureCanvas DrummerTexture()
{
    FigureLight light;
    light.key = {-0.35f, 0.8f, -0.5f};
    return BuildDrummer().person.atlas.Bake(light);
}

// --- The nursery's toys ---

namespace {

const Rgb kFur{170, 110, 60}, kFurLight{225, 180, 120};

// A ball (an ellipsoid of half-sizes w, h, d about centre, its poles along up) swept with its
// front at u 0.5.
ModelMesh Ball(const qarVector& centre, float w, float h, float d, const qarVector& up, const qarVector& front,
               int segments = 10, int rings = 7)
{
    std::vector<FigureSection> s;
    for (int k = 0; k <= rings; ++k) {
        const float a = 3.1415927f * float(k) / float(rings);
        const bool end = k == 0 || k == rings;
        s.push_back({h * (1 - std::cos(a)), end ? 0.f : w * std::sin(a), end ? 0.f : d * std::sin(a)});
    }
    const qarVector u = Unit(up);
    return Sweep(centre + u * h, centre - u * h, front, s, segments);
}

// An extruded outline with its texture in three bands: the front cap on the left of the upper
// three quarters, the back cap on the right (mirrored, so that both read from outside), the
// side wall along the lower quarter.
ModelMesh Slab(const ModelOutline& outline, float depth)
{
    ModelMesh m = Extrude({outline}, depth);
    Translate(m, {0, 0, -depth / 2});
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const ModelPoint& p : outline)
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    float perimeter = 0;
    for (size_t i = 0; i < outline.size(); ++i)
        perimeter += std::hypot(outline[(i + 1) % outline.size()].x - outline[i].x,
                                outline[(i + 1) % outline.size()].y - outline[i].y);
    std::vector<ModelUv> uvs;
    for (size_t f = 0; f < m.faces.size(); ++f) {
        ModelFace& face = m.faces[f];
        const float nz = m.FaceNormal(int(f)).z;
        for (size_t i = 0; i < face.corners.size(); ++i) {
            const qarVector& p = m.vertices[size_t(face.corners[i])];
            const float fx = (p.x - x0) / (x1 - x0), fy = 1 - (p.y - y0) / (y1 - y0);
            ModelUv t;
            if (nz > 0.5f)
                t = {0.5f * fx, 0.75f * fy};
            else if (nz < -0.5f)
                t = {1 - 0.5f * fx, 0.75f * fy};
            else
                t = {std::clamp(m.uvs[size_t(face.uvs[i])].u * (x1 - x0) / perimeter, 0.f, 1.f),
                     0.75f + 0.25f * (p.z + depth / 2) / depth};
            face.uvs[i] = int(uvs.size());
            uvs.push_back(t);
        }
        face.material = 0;
    }
    m.uvs = uvs;
    return m;
}

// Texture coordinates of m scaled into the part (u0, v0)-(u1, v1) of its rectangle.
ModelMesh& Within(ModelMesh& m, float u0, float v0, float u1, float v1)
{
    for (ModelUv& t : m.uvs)
        t = {u0 + t.u * (u1 - u0), v0 + t.v * (v1 - v0)};
    return m;
}

struct TeddyBuild {
    ModelMesh mesh;
    FigureAtlas atlas;
};

TeddyBuild BuildTeddy()
{
    TeddyBuild t;
    const qarVector up{0, 1, 0}, front{0, 0, -1};
    auto fur = [](uint32_t seed, Rgb colour) {
        return [seed, colour](PictureCanvas& c) {
            c.Shade(
                [&](int x, int y) { return colour * (0.8f + 0.35f * Fbm(float(x) * 0.5f, float(y) * 0.5f, 3, seed)); });
        };
    };
    auto add = [&](ModelMesh m, int x, int y, int w, int h, FigureAtlas::Painter p) {
        t.atlas.Add(m, x, y, w, h, std::move(p), 0.05f);
        Merge(t.mesh, m);
    };
    // body with a lighter tummy, head with its face, muzzle, ears, arms and legs with pads
    add(Ball({0, 20, 0}, 15, 19, 13, up, front, 10, 6), 128, 0, 128, 128, [fur](PictureCanvas& c) {
        fur(301, kFur)(c);
        PictureMask tummy(128, 128);
        tummy.Ellipse(64, 72, 22, 30);
        c.Paint(tummy.Blurred(2), 0, 0, kFurLight);
    });
    FigureHeadShape shape;
    shape.width = 1.05f, shape.depth = 0.95f, shape.height = 0.95f, shape.jaw = 1.05f, shape.chin = 0, shape.nose = 0,
    shape.brow = 0;
    add(FigureHead({0, 50, -1}, 12, up, front, shape, 10, 7), 0, 0, 128, 128, [fur](PictureCanvas& c) {
        fur(303, kFur)(c);
        PictureMask eyes(128, 128), shine(128, 128);
        for (float side : {-1.f, 1.f}) {
            const FacePoint e = OnFace(0.2f, side * 0.42f);
            eyes.Circle(e.x, e.y, 3.2f);
            shine.Circle(e.x - 1.f, e.y - 1.f, 0.9f);
        }
        c.Paint(eyes, 0, 0, Rgb{20, 14, 10});
        c.Paint(shine, 0, 0, Rgb{250, 250, 250});
    });
    add(Ball({0, 45, -12}, 5.5f, 4.5f, 4.5f, up, front, 6, 4), 0, 128, 64, 64, [](PictureCanvas& c) {
        c.Fill(kFurLight);
        PictureMask nose(64, 64), mouth(64, 64);
        nose.Ellipse(32, 20, 7, 5);
        mouth.Line(32, 24, 32, 34, 1.f);
        mouth.Line(24, 38, 32, 34, 1.f);
        mouth.Line(40, 38, 32, 34, 1.f);
        c.Paint(nose, 0, 0, Rgb{40, 24, 20});
        c.Paint(mouth, 0, 0, Rgb{60, 36, 30});
    });
    for (int s = 0; s < 2; ++s) {
        const float side = s ? 1.f : -1.f;
        add(Ball({side * 9.5f, 60, 0}, 4.5f, 4.5f, 2.2f, up, front, 6, 4), 64 + 32 * s, 128, 32, 32,
            [fur](PictureCanvas& c) {
                fur(305, kFur)(c);
                PictureMask inner(c.Width(), c.Height());
                inner.Ellipse(16, 16, 8, 9);
                c.Paint(inner, 0, 0, kFurLight);
            });
        add(FigureLimb({side * 13.f, 30, -2}, {side * 18.f, 14, -12}, front, 5, 4.2f, 6, 0.1f, 1), 128 + 32 * s, 128,
            32, 64, fur(307, kFur));
        ModelMesh leg = FigureLimb({side * 8.f, 6, -4}, {side * 11.f, 5, -24}, up, 6.5f, 6, 6, 0.1f, 1);
        add(leg, 192 + 32 * s, 128, 32, 64, [fur](PictureCanvas& c) {
            fur(309, kFur)(c);
            Band(c, 0.9f, 1.f, kFurLight);  // the foot's pad
        });
    }
    // a red bow at the neck
    ModelMesh bow = Torus(9, 2, 8, 4);
    Translate(bow, {0, 37, 0});
    add(bow, 0, 192, 64, 32, [](PictureCanvas& c) { Cloth(c, Rgb{220, 40, 50}, 0.05f, 311); });
    return t;
}

// The toys, each on its own quarter or strip of the texture.
struct ToyBuild {
    ModelMesh toy[kMobileToyCount];
    FigureAtlas atlas;
};

ToyBuild BuildToys()
{
    ToyBuild b;
    const qarVector up{0, 1, 0}, front{0, 0, -1};
    auto plain = [](Rgb colour, uint32_t seed) {
        return [colour, seed](PictureCanvas& c) { Cloth(c, colour, 0.06f, seed); };
    };
    // 0: a puffy yellow star with stitches round its edge
    ModelOutline star;
    for (int k = 0; k < 10; ++k) {
        const float a = kTau * float(k) / 10.f + kTau / 4, r = k % 2 ? 10.f : 22.f;
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    b.toy[0] = Slab(star, 7);
    b.atlas.Add(
        b.toy[0], 0, 0, 128, 64,
        [](PictureCanvas& c) {
            Cloth(c, Rgb{255, 210, 60}, 0.05f, 321);
            Band(c, 0.75f, 1.f, Rgb{235, 170, 40});
        },
        0.2f);
    // 1: a sleeping crescent moon
    ModelOutline moon;
    for (int k = 0; k <= 12; ++k) {
        const float a = -2.2f + 4.4f * float(k) / 12.f;
        moon.push_back({22 * std::cos(a), 22 * std::sin(a)});
    }
    for (int k = 12; k >= 0; --k) {
        const float a = -1.7f + 3.4f * float(k) / 12.f;
        moon.push_back({22 * 0.35f + 22 * 0.75f * std::cos(a), 22 * 0.8f * std::sin(a)});
    }
    b.toy[1] = Slab(moon, 6);
    b.atlas.Add(
        b.toy[1], 128, 0, 128, 64,
        [](PictureCanvas& c) {
            Cloth(c, Rgb{255, 244, 190}, 0.05f, 323);
            PictureMask face(128, 64);
            face.Line(8, 24, 16, 26, 1.f);  // closed eyes and a smile near the inner edge on each cap
            face.Line(120, 24, 112, 26, 1.f);
            face.Line(12, 34, 18, 36, 0.9f);
            face.Line(116, 34, 110, 36, 0.9f);
            c.Paint(face, 0, 0, Rgb{150, 110, 60});
            Band(c, 0.75f, 1.f, Rgb{240, 220, 150});
        },
        0.15f);
    // 2: a cloud of three puffs
    for (int i = 0; i < 3; ++i) {
        ModelMesh puff = Ball({-13.f + 13.f * float(i), i == 1 ? 4.f : 0.f, 0}, i == 1 ? 12.f : 9.f,
                              i == 1 ? 11.f : 8.5f, 8, up, front, 8, 5);
        Within(puff, float(i) / 3.f, 0, float(i + 1) / 3.f, 1);
        Merge(b.toy[2], puff);
    }
    b.atlas.Add(b.toy[2], 0, 64, 128, 64, plain(Rgb{250, 252, 255}, 325), 0.1f);
    // 3: a blue bird: body, head, beak, wings out
    {
        ModelMesh body = Ball({0, 0, 0}, 7, 7, 12, {0, 0, 1}, up, 8, 5);
        Within(body, 0, 0, 0.5f, 0.5f);
        ModelMesh head = Ball({0, 5, -12}, 5.5f, 5.5f, 5.5f, up, front, 6, 4);
        Within(head, 0.5f, 0, 1, 0.5f);
        ModelMesh beak = FigureLimb({0, 4.5f, -16}, {0, 3.5f, -22}, up, 1.8f, 0.2f, 4, 0, 0);
        Within(beak, 0.5f, 0.5f, 0.75f, 1);
        Merge(body, head);
        Merge(body, beak);
        for (int s = 0; s < 2; ++s) {
            ModelOutline wing;
            for (int k = 0; k < 10; ++k) {
                const float a = kTau * float(k) / 10.f;
                wing.push_back({13 * std::cos(a), 5 * std::sin(a)});
            }
            ModelMesh w = Slab(wing, 1.6f);
            RotateX(w, 1.5707963f);
            RotateZ(w, s ? -0.35f : 0.35f);
            Translate(w, {s ? 15.f : -15.f, 3, 0});
            Within(w, s ? 0.875f : 0.75f, 0.5f, s ? 1.f : 0.875f, 1);
            Merge(body, w);
        }
        b.toy[3] = body;
        b.atlas.Add(
            b.toy[3], 128, 64, 128, 64,
            [](PictureCanvas& c) {
                Cloth(c, Rgb{70, 140, 230}, 0.06f, 327);
                Stripe(c, 0.5f, 1.f, Rgb{80, 160, 240}, 0, 0.5f);  // the head
                PictureMask eyes(128, 64);
                eyes.Circle(74, 14, 2.f);
                eyes.Circle(118, 14, 2.f);
                c.Paint(eyes, 0, 0, Rgb{10, 10, 20});
                Stripe(c, 0.5f, 0.75f, Rgb{255, 170, 40}, 0.5f, 1);  // the beak
                Stripe(c, 0.75f, 1.f, Rgb{120, 190, 250}, 0.5f, 1);  // the wings
            },
            0.15f);
    }
    // 4: an orange planet with a violet ring
    {
        ModelMesh planet = Ball({0, 0, 0}, 12, 12, 12, up, front, 10, 6);
        Within(planet, 0, 0, 1, 0.75f);
        ModelMesh ring = Torus(19, 1.6f, 14, 3);
        Scale(ring, {1, 0.6f, 1});
        RotateZ(ring, 0.35f);
        Within(ring, 0, 0.75f, 1, 1);
        Merge(planet, ring);
        b.toy[4] = planet;
        b.atlas.Add(
            b.toy[4], 0, 128, 256, 64,
            [](PictureCanvas& c) {
                c.Shade([](int x, int y) {
                    const float band = 0.5f + 0.5f * std::sin(float(y) * 0.35f + 0.4f * std::sin(float(x) * 0.05f));
                    return y < 48 ? Mix(Rgb{240, 130, 50}, Rgb{255, 190, 110}, band) : Rgb{170, 110, 220};
                });
            },
            0.3f);
    }
    return b;
}

}  // namespace

ModelMesh TeddyFigure() { return BuildTeddy().mesh; }

PictureCanvas TeddyTexture()
{
    FigureLight light;
    return BuildTeddy().atlas.Bake(light);
}

ModelMesh MobileToy(int index) { return BuildToys().toy[std::clamp(index, 0, kMobileToyCount - 1)]; }

PictureCanvas MobileToysTexture()
{
    FigureLight light;
    light.key = {-0.3f, -0.6f, -0.6f};  // the toys are seen from below: the lamp's light comes up
    light.fill = {0.5f, 0.6f, 0.3f};
    return BuildToys().atlas.Bake(light);
}
