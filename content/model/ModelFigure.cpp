/*
 * Builds a posed, textured human figure in three stages. PoseFigure turns body measures and joint
 * angles into joint positions and directions, and BuildPerson puts a closed mesh on every part of
 * that skeleton, each shape being a call to Sweep with its own list of cross-sections.
 * FigureAtlas::Add moves a part's texture coordinates into its cell of one shared picture, and
 * Bake later runs the painters and lights each cell from the mesh normals, so Bake has to come
 * after the parts are added. The light is fixed into the texture for the pose the parts had when
 * they were added.
 */
#include "model/ModelFigure.h"

#include <algorithm>
#include <cmath>

using namespace pictures;

namespace {

// Single precision: cos(kPi / 2) is not exactly 0, so code that needs a true zero radius has to
// write it.
constexpr float kPi = 3.14159265f;

// Appends a face, dropping corners that repeat their predecessor (poles): the engine takes the
// plane from the first three corners, which must be distinct.
void AddClean(ModelMesh& m, const std::vector<int>& c, const std::vector<int>& t, int material = 0)
{
    // Corners and texture indices are dropped in pairs, so that the two lists stay parallel. A
    // quad {5, 8, 9, 5} loses its first 5, whose predecessor across the wrap is the last 5, and
    // becomes the triangle 8, 9, 5 with the texture index of the last corner.
    std::vector<int> cc, tt;
    for (size_t i = 0; i < c.size(); ++i) {
        if (c[i] == c[(i + c.size() - 1) % c.size()])
            continue;
        cc.push_back(c[i]);
        tt.push_back(t[i]);
    }
    // Fewer than three corners are left when both rings of a quad are poles; such a face has no
    // area and is left out.
    if (cc.size() >= 3)
        m.AddFace(std::move(cc), std::move(tt), material);
}

// A unit vector square to axis, as close to want as it can be.
qarVector SquareTo(const qarVector& axis, const qarVector& want)
{
    // Taking away the share of want that lies along axis leaves the square part; this holds only
    // for a unit axis.
    qarVector f = want - axis * want.Dot(axis);
    if (f.Length() < 1e-4f) {  // want runs along the axis: any square direction
        f = std::fabs(axis.y) < 0.9f ? qarVector{0, 1, 0} : qarVector{0, 0, -1};
        f = f - axis * f.Dot(axis);
    }
    return Unit(f);
}

// Texture coordinates from the index `first` on scaled into the rectangle (u0, v0)-(u1, v1).
void RemapUv(ModelMesh& m, size_t first, float u0, float v0, float u1, float v1)
{
    for (size_t i = first; i < m.uvs.size(); ++i)
        m.uvs[i] = {u0 + m.uvs[i].u * (u1 - u0), v0 + m.uvs[i].v * (v1 - v0)};
}

// Smooth step from 0 at e0 to 1 at e1. The edges may be given in falling order, which the head
// uses: Smooth(0, -0.9, -0.45) has t = 0.5 and gives 0.5, and anything above 0 gives 0. The edges
// must differ, as their distance is the divisor.
float Smooth(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.f, 1.f);
    return t * t * (3 - 2 * t);
}

}  // namespace

// Turns v by a radians about k, anticlockwise when k points at the viewer. k must have unit
// length, otherwise the result is scaled as well as turned.
qarVector RotateAbout(const qarVector& v, const qarVector& k, float a)
{
    // Rodrigues: v cos a + (k x v) sin a + k (k . v)(1 - cos a)
    const float c = std::cos(a), s = std::sin(a);
    return v * c + k.Cross(v) * s + k * (k.Dot(v) * (1 - c));
}

qarVector Unit(qarVector v)
{
    v.Normalize();
    return v;
}

// Lays one ring of segments points at each section and joins neighbouring rings with quads. Only
// the direction from `from` to `to` counts: the places along the axis come from each section's s,
// which may be negative or run past `to`. w is the half width across front and d the half depth
// along it. Sections must be in rising order of s for the faces to look outwards.
ModelMesh Sweep(const qarVector& from, const qarVector& to, const qarVector& front,
                const std::vector<FigureSection>& sections, int segments)
{
    ModelMesh m;
    const qarVector axis = Unit(to - from);
    const qarVector f = SquareTo(axis, front), side = axis.Cross(f);
    // v by the length of the outline, so that texels keep their size along the part
    std::vector<float> along(sections.size(), 0.f);
    // The longer half axis stands for the outline here. A step of 3 along the axis with the radius
    // growing by 4 counts as 5, so a flat cap still gets its share of the texture.
    for (size_t j = 1; j < sections.size(); ++j)
        along[j] = along[j - 1] +
                   std::hypot(sections[j].s - sections[j - 1].s,
                              std::max(sections[j].w, sections[j].d) - std::max(sections[j - 1].w, sections[j - 1].d));
    // No sections, or sections without extent, would divide by zero below.
    const float total = along.empty() || along.back() <= 0 ? 1.f : along.back();
    // One column more than there are segments: the last shares the vertices of the first but has
    // texture coordinates of its own. With 8 segments the last quad runs from u 0.875 to 1;
    // without the extra column it would run back to 0 and squeeze the whole picture into one
    // strip.
    const int cols = segments + 1;
    std::vector<int> vertex(sections.size() * size_t(cols)), uv(vertex.size());
    for (size_t j = 0; j < sections.size(); ++j) {
        const FigureSection& s = sections[j];
        const qarVector c = from + axis * s.s;
        // An exact comparison, so callers close an end with literal zeros. A nearly zero radius
        // would make a full ring of tiny faces instead of one shared point.
        const bool pole = s.w == 0 && s.d == 0;
        for (int i = 0; i < cols; ++i) {
            const float a = 2 * kPi * float(i) / float(segments);
            // u 0 at the back, 0.25 towards side, 0.5 at the front; the seam column reuses the first
            const size_t k = j * size_t(cols) + size_t(i);
            if (pole && i > 0)
                vertex[k] = vertex[j * size_t(cols)];
            else if (i == segments)
                vertex[k] = vertex[j * size_t(cols)];
            else
                vertex[k] = m.AddVertex(c - f * (std::cos(a) * s.d) + side * (std::sin(a) * s.w));
            // Even a pole gets a texture coordinate for each column, so that every triangle of the
            // cap keeps its own u at the tip.
            uv[k] = m.AddUv(float(i) / float(segments), along[j] / total);
        }
    }
    for (size_t j = 0; j + 1 < sections.size(); ++j)
        for (int i = 0; i < segments; ++i) {
            const size_t a = j * size_t(cols) + size_t(i), b = a + 1, c = b + size_t(cols), d = a + size_t(cols);
            // anticlockwise seen from outside: ring j to ring j + 1 runs along the axis, the
            // columns run from the back towards side
            AddClean(m, {vertex[a], vertex[d], vertex[c], vertex[b]}, {uv[a], uv[d], uv[c], uv[b]});
        }
    return m;
}

// A tapering tube from a to b whose caps reach 0.9 of the end radius beyond both joints, so that
// two limbs meeting at a joint overlap and a bend opens no gap. With rings 0 it consists of the
// caps and the straight run between them.
ModelMesh FigureLimb(const qarVector& a, const qarVector& b, const qarVector& front, float ra, float rb, int segments,
                     float bulge, int rings)
{
    const float len = (b - a).Length();
    // Straight taper plus a swelling that is greatest half way. With ra 0.1, rb 0.08 and bulge 0.1
    // the radius at t = 0.4 is 0.092 + 0.0095, about 0.1015.
    auto r = [&](float t) { return ra + (rb - ra) * t + bulge * ra * std::sin(kPi * t); };
    std::vector<FigureSection> s = {{-0.9f * ra, 0, 0}, {-0.5f * ra, 0.85f * ra, 0.85f * ra}};
    for (int i = 0; i < rings; ++i) {
        // The rings sit between 0.2 and 0.6 of the length, nearer to the thick end: three rings
        // give 0.2, 0.4 and 0.6. A single ring is a case of its own because rings - 1 would be the
        // divisor.
        const float t = rings == 1 ? 0.4f : 0.2f + 0.4f * float(i) / float(rings - 1);
        s.push_back({t * len, r(t), r(t)});
    }
    s.insert(s.end(), {{len + 0.5f * rb, 0.85f * rb, 0.85f * rb}, {len + 0.9f * rb, 0, 0}});
    return Sweep(a, b, front, s, segments);
}

// Sweeps a plain ellipsoid from the crown down, then moves its vertices to model the face. The
// faces and texture coordinates stay those of the sweep, so the face painting lies at u 0.5 with
// the crown at v 0 whatever the shape settings are.
ModelMesh FigureHead(const qarVector& centre, float r, const qarVector& up, const qarVector& front,
                     const FigureHeadShape& h, int segments, int rings)
{
    // latitudes from the crown down to the cut under the jaw, closer together about the face
    std::vector<float> lat;
    for (int k = 0; k <= rings; ++k) {
        const float t = float(k) / float(rings);
        // The sine term is zero at both ends and only shifts the latitudes between them. They run
        // from pi / 2 at the crown to -1.25 at the cut; half way the latitude is about 0.34
        // instead of 0.16.
        lat.push_back(kPi / 2 - t * (kPi / 2 + 1.25f) + 0.18f * std::sin(t * kPi));
    }
    std::vector<FigureSection> s;
    for (size_t k = 0; k < lat.size(); ++k) {
        const float c = std::cos(lat[k]);
        // Both ends are forced to be poles. The cosine at the crown is only nearly zero, and at
        // the cut it is about 0.32, which would leave the head open at the bottom.
        const bool end = k == 0 || k + 1 == lat.size();
        s.push_back({r * h.height * (1 - std::sin(lat[k])), end ? 0.f : r * h.width * c, end ? 0.f : r * h.depth * c});
    }
    const qarVector top = centre + up * (r * h.height);
    ModelMesh m = Sweep(top, centre, front, s, segments);
    // Sculpt in the head's frame: x across, y up, z forward (all in radii).
    const qarVector f = SquareTo(Unit(up), front), u = Unit(up), x = u.Cross(f);
    // The steps below build on each other: the jaw changes px before brow, sockets and nose use
    // it, while fr keeps the depth from before the sculpting. Everything is measured in radii, so
    // the same settings fit a head of any size.
    for (qarVector& v : m.vertices) {
        const qarVector d = (v - centre) / r;
        float px = d.Dot(x), py = d.Dot(u), pz = d.Dot(f);
        // Fades the facial features in from the side of the head to the front, so that nothing
        // steps at the ears and the back stays untouched.
        const float fr = Smooth(0.2f, 0.8f, pz);  // the face side
        // the jaw narrows downwards and the chin comes forward
        const float low = Smooth(0.f, -0.9f, py);
        px *= 1 + (h.jaw - 1) * low;
        pz += h.chin * low * fr;
        // the skull swells behind
        pz -= 0.08f * Smooth(0.f, -0.7f, pz) * Smooth(-0.6f, 0.3f, py);
        // brow, eye sockets, nose
        const float mid = std::exp(-px * px * 40.f);
        pz += h.brow * fr * std::exp(-(py - 0.22f) * (py - 0.22f) * 60.f) * (1 - mid * 0.3f);
        pz -= 0.05f * fr * std::exp(-(py - 0.05f) * (py - 0.05f) * 80.f) *
              std::exp(-(std::fabs(px) - 0.4f) * (std::fabs(px) - 0.4f) * 40.f);
        // The product of the two ramps is full between py -0.15 and 0 and fades out at 0.2 above
        // and -0.45 below.
        pz += h.nose * fr * mid * Smooth(0.2f, 0.f, py) * Smooth(-0.45f, -0.15f, py);
        v = centre + (x * px + u * py + f * pz) * r;
    }
    return m;
}

// Places along the spine are fractions of its length, but widths and depths are taken as given, so
// a longer spine does not make a broader figure. The closed ends reach past pelvis and neck into
// the neighbouring parts. The belly thickens the waist section to the front and the back alike:
// 0.2 makes its half depth 1.15 of t.depth.
ModelMesh FigureTorso(const qarVector& pelvis, const qarVector& neck, const qarVector& front, const FigureTorsoShape& t,
                      int segments)
{
    const float len = (neck - pelvis).Length();
    const float dep = t.depth;
    const std::vector<FigureSection> s = {
        {-0.16f * len, 0, 0},
        {-0.1f * len, t.hip * 0.75f, dep * 0.8f},
        {0.05f * len, t.hip, dep},
        {0.35f * len, t.waist, dep * (0.95f + t.belly)},
        {0.65f * len, t.chest, dep * 1.08f},
        {0.88f * len, t.shoulder, dep * 0.9f},
        {0.98f * len, t.shoulder * 0.45f, dep * 0.55f},
        {1.02f * len, 0, 0},
    };
    // turned half round in its rectangle, so that the neck is at the top and the figure's right
    // on the left, as the torso is seen from the front
    ModelMesh m = Sweep(pelvis, neck, front, s, segments);
    for (ModelUv& t : m.uvs)
        t = {1 - t.u, 1 - t.v};
    return m;
}

// grip runs from 0, an open flat hand, to 1, a fist: the hand shortens to 0.7 of its length while
// its half thickness grows from 0.42 to 0.77 of the width.
ModelMesh FigureHand(const qarVector& wrist, const qarVector& dir, const qarVector& palm, float length, float width,
                     float grip, int segments)
{
    const qarVector d = Unit(dir), p = SquareTo(d, palm), side = d.Cross(p);
    const float len = length * (1 - 0.3f * grip), thick = width * (0.42f + 0.35f * grip);
    const std::vector<FigureSection> s = {
        {-0.05f * len, 0, 0},
        {0.05f * len, width * 0.6f, thick * 0.8f},
        {0.4f * len, width, thick},
        {0.75f * len, width * 0.95f, thick * (1 + 0.2f * grip)},
        {0.95f * len, width * 0.7f, thick * 0.8f},
        {1.02f * len, 0, 0},
    };
    // the palm side at u 0.5; the hand takes the top three quarters of its rectangle, the thumb
    // the rest
    ModelMesh m = Sweep(wrist, wrist + d * len, p, s, segments);
    // Has to happen before the thumb is merged in: at this point the mesh holds the hand's
    // coordinates alone, and `first` then marks where the thumb's begin, so that each set is
    // scaled once.
    RemapUv(m, 0, 0, 0, 1, 0.75f);
    const size_t first = m.uvs.size();
    const qarVector base = wrist + d * (0.2f * len) + side * (0.6f * width) + p * (0.3f * thick);
    const qarVector tip =
        base + d * (0.5f * length * (1 - 0.4f * grip)) + p * (0.6f * width * (0.4f + grip)) - side * (0.2f * width);
    ModelMesh thumb = FigureLimb(base, tip, p, width * 0.32f, width * 0.26f, 5, 0, 0);
    Merge(m, thumb);
    RemapUv(m, first, 0, 0.75f, 1, 1);
    return m;
}

// The shoe starts a quarter of its length behind the ankle and so ends three quarters in front of
// it, which is where PoseFigure puts the toe.
ModelMesh FigureFoot(const qarVector& ankle, const qarVector& forward, float length, float width, float height,
                     int segments)
{
    const qarVector d = Unit(forward);
    // A foot pointing straight up or down has no upward side; SquareTo then falls back to -Z.
    const qarVector upish = SquareTo(d, {0, 1, 0});
    // the sole a little below the ankle's height over it; the heel a quarter behind the ankle
    const qarVector heel = ankle - d * (0.25f * length) - upish * (0.45f * height);
    const std::vector<FigureSection> s = {
        {-0.02f * length, 0, 0},
        {0.06f * length, width * 0.75f, height * 0.95f},
        {0.35f * length, width * 0.85f, height * 1.05f},
        {0.7f * length, width, height * 0.75f},
        {0.93f * length, width * 0.8f, height * 0.55f},
        {1.02f * length, 0, 0},
    };
    // the top of the shoe faces u 0.5
    return Sweep(heel, heel + d * length, upish, s, segments);
}

// Works out the joints from the pelvis outwards, with x to the figure's right, y up and -z to the
// front; index 0 is the left side. Angles are in radians, and with all of them zero the figure
// stands upright with hanging arms. Each joint is its parent plus a turned bone direction, so the
// order down the limbs matters.
FigureSkeleton PoseFigure(const FigureBody& b, const FigureAngles& a)
{
    FigureSkeleton k;
    const qarVector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
    // the chest's turns: about itself, to the left, forward
    auto body = [&](qarVector v) {
        v = RotateAbout(v, Y, a.twist);
        v = RotateAbout(v, Z, a.lean);
        return RotateAbout(v, X, -a.bend);
    };
    // Stands on straight legs for now; the step at the end corrects the height once the bent legs
    // are known.
    k.pelvis = {0, b.thigh + b.shin + b.ankleHeight, 0};
    k.up = body(Y);
    k.front = body(-Z);
    k.neck = k.pelvis + k.up * b.spine;
    // The head's own turns come first and the chest's last, so the head follows the trunk and its
    // angles are relative to the chest.
    auto head = [&](qarVector v) {
        v = RotateAbout(v, Z, a.tilt);
        v = RotateAbout(v, X, -a.nod);
        return body(RotateAbout(v, Y, a.turn));
    };
    k.headUp = head(Y);
    k.headFront = head(-Z);
    k.head = k.neck + k.headUp * b.neck;
    for (int s = 0; s < 2; ++s) {
        const float side = s == 0 ? -1.f : 1.f;
        // arms hang down; out turns them away from the body, forward up in front
        auto arm = [&](qarVector v) {
            return body(RotateAbout(RotateAbout(v, X, a.armForward[s]), Z, side * a.armOut[s]));
        };
        k.shoulder[s] = k.neck + body({side * b.shoulderHalf, -b.shoulderDrop, 0});
        // The hinge is the X axis carried along with the upper arm, so elbow and wrist bend in the
        // arm's own plane however it is raised. With the arm hanging, an elbow angle of pi / 2
        // points the forearm straight ahead.
        const qarVector upper = arm(-Y), hinge = arm(X);
        k.elbow[s] = k.shoulder[s] + upper * b.upperArm;
        const qarVector fore = RotateAbout(upper, hinge, a.elbow[s]);
        k.wrist[s] = k.elbow[s] + fore * b.forearm;
        k.handDir[s] = RotateAbout(fore, hinge, a.wrist[s]);
        k.palm[s] = hinge * -side;  // palms towards the body
        k.grip[s] = a.grip[s];
        // Unlike the arms, the legs do not pass through body(): hips and legs stay where they are
        // when the chest twists, leans or bends.
        auto leg = [&](qarVector v) { return RotateAbout(RotateAbout(v, X, a.legForward[s]), Z, side * a.legOut[s]); };
        k.hip[s] = k.pelvis + qarVector{side * b.hipHalf, 0, 0};
        const qarVector thigh = leg(-Y), legHinge = leg(X);
        k.knee[s] = k.hip[s] + thigh * b.thigh;
        // The minus sign makes a positive knee angle swing the shin backwards, opposite to the
        // elbow.
        const qarVector shin = RotateAbout(thigh, legHinge, -a.knee[s]);
        k.ankle[s] = k.knee[s] + shin * b.shin;
        // Starts from the forward direction and takes the same turns as thigh and shin, so at
        // ankle 0 the foot stays square to the shin; a positive ankle angle lifts the toes.
        const qarVector foot = RotateAbout(RotateAbout(leg(-Z), legHinge, -a.knee[s]), legHinge, a.ankle[s]);
        k.toe[s] = k.ankle[s] + foot * (0.75f * b.foot);
    }
    // standing: the lower ankle at its height over the ground
    const float drop = std::min(k.ankle[0].y, k.ankle[1].y) - b.ankleHeight;
    // Every joint position must be in this list, or it stays behind when the figure is lowered.
    // The up, front, hand and palm vectors are directions and must not be moved.
    for (qarVector* p :
         {&k.pelvis, &k.neck, &k.head, &k.shoulder[0], &k.shoulder[1], &k.elbow[0], &k.elbow[1], &k.wrist[0],
          &k.wrist[1], &k.hip[0], &k.hip[1], &k.knee[0], &k.knee[1], &k.ankle[0], &k.ankle[1], &k.toe[0], &k.toe[1]})
        p->y -= drop;
    return k;
}

// Rewrites the part's coordinates from 0..1 in its own rectangle to the whole atlas, in the
// caller's mesh, so a mesh may be added only once. They run between the centres of the outermost
// texels: a cell at x 128 of width 32 covers 128.5 to 159.5, which keeps filtering from reaching
// into the neighbouring cell.
void FigureAtlas::Add(ModelMesh& part, int x, int y, int w, int h, Painter paint, float gloss)
{
    const float s = float(size_);
    for (ModelUv& t : part.uvs)
        t = {(float(x) + 0.5f + t.u * float(w - 1)) / s, (float(y) + 0.5f + t.v * float(h - 1)) / s};
    cells_.push_back({part, x, y, w, h, std::move(paint), gloss});
}

// Draws every cell in three steps: the painter's flat colours, the lighting of each texel a face
// covers, and the filling of the rest. Lights are directions without a position, so one half
// vector H does for all highlights.
PictureCanvas FigureAtlas::Bake(const FigureLight& light) const
{
    PictureCanvas out(size_, size_);
    const qarVector L = Unit(light.key), F = Unit(light.fill), R = Unit(light.rim), V = Unit(light.view),
                    H = Unit(L + V);
    for (const Cell& cell : cells_) {
        // This colour stays only where there is no painter or the painter leaves texels alone.
        PictureCanvas albedo(cell.w, cell.h, Hex(0xc08060));
        if (cell.paint)
            cell.paint(albedo);
        const ModelMesh& m = cell.part;
        // Corner normals: the faces meeting at a vertex that bend less than about 60 degrees
        // from the corner's own face, so that creases stay sharp.
        std::vector<qarVector> faceNormal(m.faces.size());
        std::vector<std::vector<int>> facesAt(m.vertices.size());
        for (size_t f = 0; f < m.faces.size(); ++f) {
            faceNormal[f] = m.FaceNormal(int(f));
            for (int c : m.faces[f].corners)
                facesAt[size_t(c)].push_back(int(f));
        }
        std::vector<uint8_t> lit(size_t(cell.w) * cell.h, 0);
        for (size_t f = 0; f < m.faces.size(); ++f) {
            const ModelFace& face = m.faces[f];
            // Without one texture coordinate per corner the face has no place in the cell.
            if (face.uvs.size() != face.corners.size())
                continue;
            std::vector<qarVector> n(face.corners.size());
            for (size_t i = 0; i < face.corners.size(); ++i) {
                for (int g : facesAt[size_t(face.corners[i])])
                    if (faceNormal[size_t(g)].Dot(faceNormal[f]) > 0.5f)
                        n[i] += faceNormal[size_t(g)];
                n[i] = Unit(n[i]);
            }
            // fan triangles in the cell's texel space
            for (size_t i = 1; i + 1 < face.corners.size(); ++i) {
                const size_t c[3] = {0, i, i + 1};
                float tx[3], ty[3];
                for (int k = 0; k < 3; ++k) {
                    const ModelUv& t = m.uvs[size_t(face.uvs[c[k]])];
                    // Undoes the mapping of Add, down to texels counted from the cell's corner.
                    tx[k] = t.u * float(size_) - float(cell.x);
                    ty[k] = t.v * float(size_) - float(cell.y);
                }
                // Twice the signed area. Dividing by it makes the weights positive inside a
                // triangle of either winding; triangles with no area in the texture are skipped,
                // as they would divide by zero.
                const float area = (tx[1] - tx[0]) * (ty[2] - ty[0]) - (tx[2] - tx[0]) * (ty[1] - ty[0]);
                if (std::fabs(area) < 1e-6f)
                    continue;
                // Clipped to the cell, so that no triangle can paint over a neighbour.
                const int x0 = std::max(0, int(std::floor(std::min({tx[0], tx[1], tx[2]})))),
                          x1 = std::min(cell.w - 1, int(std::ceil(std::max({tx[0], tx[1], tx[2]}))));
                const int y0 = std::max(0, int(std::floor(std::min({ty[0], ty[1], ty[2]})))),
                          y1 = std::min(cell.h - 1, int(std::ceil(std::max({ty[0], ty[1], ty[2]}))));
                for (int py = y0; py <= y1; ++py)
                    for (int px = x0; px <= x1; ++px) {
                        // barycentric weights of the texel's centre
                        const float cx = float(px) + 0.5f, cy = float(py) + 0.5f;
                        const float w1 = ((cx - tx[0]) * (ty[2] - ty[0]) - (tx[2] - tx[0]) * (cy - ty[0])) / area;
                        const float w2 = ((tx[1] - tx[0]) * (cy - ty[0]) - (cx - tx[0]) * (ty[1] - ty[0])) / area;
                        const float w0 = 1 - w1 - w2;
                        // The small tolerance keeps texels on a shared edge from being missed by
                        // both triangles through rounding. Where both take one, the later triangle
                        // wins.
                        if (w0 < -1e-3f || w1 < -1e-3f || w2 < -1e-3f)
                            continue;
                        const qarVector nn = Unit(n[c[0]] * w0 + n[c[1]] * w1 + n[c[2]] * w2);
                        // wrapped diffuse key, fill, a rim from behind and a highlight
                        const float key = std::pow(std::max(0.f, (nn.Dot(L) + 0.3f) / 1.3f), 1.2f);
                        const float fill = std::max(0.f, nn.Dot(F)), rim = std::max(0.f, nn.Dot(R)) * light.rimStrength;
                        // Gloss sets both strength and sharpness: 0 gives no highlight, 0.5 an
                        // exponent of 26.
                        const float spec = cell.gloss * std::pow(std::max(0.f, nn.Dot(H)), 6.f + 40.f * cell.gloss);
                        const Rgb a = albedo.At(px, py);
                        Rgb o{a.r * (light.ambient.r + light.keyColour.r * key + light.fillColour.r * fill + rim),
                              a.g * (light.ambient.g + light.keyColour.g * key + light.fillColour.g * fill + rim),
                              a.b * (light.ambient.b + light.keyColour.b * key + light.fillColour.b * fill + rim)};
                        // The highlight is added on top and not multiplied by the painted colour,
                        // so dark surfaces shine too. Sums may pass 255; nothing here limits them.
                        o = o + Rgb{255, 250, 240} * (spec * 0.9f);
                        out.At(cell.x + px, cell.y + py) = o;
                        lit[size_t(py) * cell.w + px] = 1;
                    }
            }
        }
        // Texels no face covers take the mean of their lit neighbours, ring by ring.
        for (int pass = 0; pass < 24; ++pass) {
            // New texels are marked in a copy, so one pass grows the lit area by a single ring.
            // Marking them in lit would let a colour smear along the scan direction within a pass.
            std::vector<uint8_t> next = lit;
            bool grew = false;
            for (int py = 0; py < cell.h; ++py)
                for (int px = 0; px < cell.w; ++px) {
                    if (lit[size_t(py) * cell.w + px])
                        continue;
                    Rgb sum;
                    int count = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int qx = px + dx, qy = py + dy;
                            if (qx < 0 || qy < 0 || qx >= cell.w || qy >= cell.h || !lit[size_t(qy) * cell.w + qx])
                                continue;
                            sum = sum + out.At(cell.x + qx, cell.y + qy);
                            ++count;
                        }
                    if (count) {
                        out.At(cell.x + px, cell.y + py) = sum * (1.f / float(count));
                        next[size_t(py) * cell.w + px] = 1;
                        grew = true;
                    }
                }
            lit.swap(next);
            if (!grew)
                break;
        }
        // What lies more than 24 rings from a lit texel, or a cell in which nothing was lit, gets
        // the painted colour darkened.
        for (int py = 0; py < cell.h; ++py)
            for (int px = 0; px < cell.w; ++px)
                if (!lit[size_t(py) * cell.w + px])
                    out.At(cell.x + px, cell.y + py) = albedo.At(px, py) * 0.6f;
    }
    return out;
}

// The parts share one atlas and already carry its coordinates, so the joined mesh needs a single
// texture.
ModelMesh FigurePerson::All() const
{
    ModelMesh m;
    for (const ModelMesh& p : part)
        Merge(m, p);
    return m;
}

// Gives each part its mesh and a fixed cell. The cells do not overlap and together reach to 256
// across and 224 down, so the atlas must be at least that large and painters can rely on their
// cell's size.
FigurePerson BuildPerson(const FigureBody& b, const FigureSkeleton& k, const FigureLook& look)
{
    const int seg = b.limbSegments, rings = b.limbRings;
    FigurePerson p;
    auto add = [&](FigurePart which, ModelMesh mesh, int x, int y, int w, int h) {
        const int i = int(which);
        FigureAtlas::Painter paint = look.paint[i];
        // A part without a painter is plain skin. The colour is captured by value because the
        // painter runs only in Bake, when look may be gone.
        if (!paint)
            paint = [skin = look.skin](PictureCanvas& c) { c.Fill(skin); };
        // Add comes before the move, so that the stored part carries the atlas coordinates.
        p.atlas.Add(mesh, x, y, w, h, paint, look.gloss[i]);
        p.part[i] = std::move(mesh);
    };
    const float r = b.headRadius;
    add(FigurePart::Head, FigureHead(k.head, r, k.headUp, k.headFront, b.head, b.headSegments, b.headRings), 0, 0, 128,
        128);
    // Starts below the neck joint and ends inside the head, so that both ends stay hidden when the
    // head nods or turns.
    add(FigurePart::Neck,
        FigureLimb(k.neck - k.up * b.neckRadius, k.head - k.headUp * (0.45f * r), k.front, b.neckRadius,
                   b.neckRadius * 0.92f, seg, 0, 0),
        128, 192, 32, 32);
    add(FigurePart::Torso, FigureTorso(k.pelvis, k.neck, k.front, b.torso, b.torsoSegments), 128, 0, 128, 128);
    for (int s = 0; s < 2; ++s) {
        const int o = s * 32;
        // Adding s to the left part relies on each right part directly following its left one in
        // FigurePart.
        add(FigurePart(int(FigurePart::UpperArmLeft) + s),
            FigureLimb(k.shoulder[s], k.elbow[s], k.front, b.upperArmRadius, b.forearmRadius * 1.05f, seg, 0.1f, rings),
            o, 128, 32, 64);
        add(FigurePart(int(FigurePart::ForearmLeft) + s),
            FigureLimb(k.elbow[s], k.wrist[s], k.front, b.forearmRadius, b.wristRadius, seg, 0.1f, rings), 64 + o, 128,
            32, 64);
        add(FigurePart(int(FigurePart::HandLeft) + s),
            FigureHand(k.wrist[s], k.handDir[s], k.palm[s], b.hand, b.handWidth, k.grip[s], std::min(seg, 7)), o, 192,
            32, 32);
        add(FigurePart(int(FigurePart::ThighLeft) + s),
            FigureLimb(k.hip[s], k.knee[s], k.front, b.thighRadius, b.kneeRadius, seg, 0.1f, rings), 128 + o, 128, 32,
            64);
        add(FigurePart(int(FigurePart::ShinLeft) + s),
            FigureLimb(k.knee[s], k.ankle[s], k.front, b.kneeRadius, b.ankleRadius, seg, 0.1f, rings), 192 + o, 128, 32,
            64);
        add(FigurePart(int(FigurePart::FootLeft) + s),
            FigureFoot(k.ankle[s], k.toe[s] - k.ankle[s], b.foot, b.footWidth, b.ankleHeight, std::min(seg, 7)), 64 + o,
            192, 32, 32);
    }
    return p;
}

namespace figurepaint {

// The noise changes faster across than down, so the folds run lengthwise. A value of 0.5 leaves
// the colour as it is; with folds 0.2, a value of 0.75 brightens it to 1.1 times.
void Cloth(PictureCanvas& c, Rgb colour, float folds, uint32_t seed)
{
    const int w = c.Width(), h = c.Height();
    c.Shade([&](int x, int y) {
        const float n = Fbm(float(x) * 0.3f, float(y) * 0.12f, 3, seed);
        return colour * (1.f - folds + 2.f * folds * n);
    });
    (void)w;
    (void)h;
}

// y0 and y1 are fractions of the height, with 0 at the top. The start rounds down and the end up,
// so a thin band inside the canvas still fills a row: 0.5 to 0.51 of 64 rows paints row 32. Bands
// that meet within a row both paint it, and the later call wins.
void Band(PictureCanvas& c, float y0, float y1, Rgb colour)
{
    for (int y = std::max(0, int(y0 * float(c.Height())));
         y < std::min(c.Height(), int(std::ceil(y1 * float(c.Height())))); ++y)
        for (int x = 0; x < c.Width(); ++x)
            c.At(x, y) = colour;
}

// The same rounding and clipping as Band, in both directions; the fractions are of this cell and
// not of the atlas.
void Stripe(PictureCanvas& c, float x0, float x1, Rgb colour, float y0, float y1)
{
    for (int y = std::max(0, int(y0 * float(c.Height())));
         y < std::min(c.Height(), int(std::ceil(y1 * float(c.Height())))); ++y)
        for (int x = std::max(0, int(x0 * float(c.Width())));
             x < std::min(c.Width(), int(std::ceil(x1 * float(c.Width())))); ++x)
            c.At(x, y) = colour;
}

}  // namespace figurepaint
