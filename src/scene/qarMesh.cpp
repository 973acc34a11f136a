/*
 * Builds a polygon mesh from index tables, tests its bounding sphere against the camera, changes
 * its geometry and face visibility over time, and writes it out. Construction turns checked
 * indices into pointers between the mesh's own arrays; later steps work through those pointers and
 * change positions and flags in place. Animate applies face events before morphing, which
 * refreshes the planes that the back-face test reads. IsVisible leaves needsClip and the
 * object-space frustum planes behind for the drawing code, so it has to run before a view's faces
 * are collected.
 */
#include "scene/qarMesh.h"

#include "core/qarException.h"
#include "render/qarMaterial.h"
#include "scene/qarCamera.h"
#include "scene/qarSceneWriter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

qarMesh::qarMesh(const qarString& name, const qarVector& position, const qarQuaternion& rotation, qarNode* parent,
                 qarMeshData data, int optionWord)
    : qarNode(name, position, rotation, parent), optionWord(optionWord)
{
    const int nv = static_cast<int>(data.positions.size());
    const int nt = static_cast<int>(data.texCoords.size());
    const int ncorners = static_cast<int>(data.corners.size());
    if (data.texCorners.size() != data.corners.size())
        throw qarLogic("Mesh corner tables differ in size.");
    for (const qarMeshData::Face& f : data.faces) {
        // Comparing with ncorners - cornerCount avoids the sum firstCorner + cornerCount, which
        // could overflow. With 10 corners, a four-corner face can start at 6 at the latest.
        if (f.cornerCount < 3 || f.cornerCount > QAR_FACE_MAX_CORNERS || f.firstCorner < 0 ||
            f.firstCorner > ncorners - f.cornerCount)
            throw qarLogic("Mesh face out of range.");
        for (int i = 0; i < f.cornerCount; ++i) {
            const int32_t vi = data.corners[f.firstCorner + i];
            const int32_t ti = data.texCorners[f.firstCorner + i];
            if (vi < 0 || vi >= nv || (f.mapped && (ti < 0 || ti >= nt)))
                throw qarLogic("Mesh index out of range.");
        }
    }

    // Sized before any address is taken: cornerStore_ points into this array, so a later resize
    // would leave the faces' corners dangling.
    vertices.resize(nv);
    for (int i = 0; i < nv; ++i)
        vertices[i].position = data.positions[i];
    vertexCount = nv;
    texCoords = std::move(data.texCoords);
    texCoordCount = nt;

    faceCount = static_cast<int>(data.faces.size());
    faceStore_.resize(faceCount);
    faces.resize(faceCount);
    cornerStore_.resize(ncorners);
    texCornerStore_.resize(ncorners);
    for (int i = 0; i < ncorners; ++i) {
        cornerStore_[i] = &vertices[data.corners[i]];
        const int32_t ti = data.texCorners[i];
        // Texture indices were checked for mapped faces only, so an unmapped face may carry -1 or
        // another bad index here; it becomes a null pointer.
        texCornerStore_[i] = (ti >= 0 && ti < nt) ? &texCoords[ti] : nullptr;
    }
    qarMaterial* fallback = &qarDefaultMaterial();
    for (int i = 0; i < faceCount; ++i) {
        const qarMeshData::Face& f = data.faces[i];
        qarFace& face = faceStore_[i];
        face.vertexCount = f.cornerCount;
        face.vertices = &cornerStore_[f.firstCorner];
        face.texCoords = f.mapped ? &texCornerStore_[f.firstCorner] : nullptr;
        face.material = f.material ? f.material : fallback;
        face.ComputePlane();
        faces[i] = &face;
    }

    qarVector sum;
    for (const qarVertex& v : vertices)
        sum += v.position;
    center = nv ? sum / static_cast<float>(nv) : qarVector();
    float largest = 0;
    for (const qarVertex& v : vertices)
        largest = std::max(largest, (v.position - center).Length());
    radius = 1.1f * largest;
    ComputeVertexNormals();
}

qarMesh::~qarMesh() = default;

void qarMesh::ComputeVertexNormals()
{
    for (qarVertex& v : vertices)
        v.normal = {};
    // Every face adds its normal to each of its corners, so shared vertices get a blended
    // direction. The face planes must be current: the constructor and StepMorph run ComputePlane
    // first.
    for (const qarFace* f : faces)
        for (int i = 0; i < f->vertexCount; ++i)
            f->vertices[i]->normal += f->normal;
    for (qarVertex& v : vertices)
        v.normal.Normalize();
}

int qarMesh::FaceIndex(const qarFace* face) const
{
    if (faceStore_.empty() || face < faceStore_.data() || face >= faceStore_.data() + faceStore_.size())
        return -1;
    return static_cast<int>(face - faceStore_.data());
}

void qarMesh::AddMorphFrame(int time, std::vector<qarVector> positions)
{
    if (static_cast<int>(positions.size()) != vertexCount)
        throw qarLogic("Morph frame size differs from the vertex count.");
    // Takes the 10% margin off before comparing, or it would compound with each added frame. A
    // radius of 11 stands for a reach of 10: a frame reaching 20 gives 22, one reaching 8 leaves
    // 11.
    float largest = radius / 1.1f;
    for (const qarVector& p : positions)
        largest = std::max(largest, (p - center).Length());
    radius = 1.1f * largest;
    morphFrames[time] = std::move(positions);
}

// Needs a current camera, which CollectRenderItems checks before calling. Distances are positive
// outside a plane: above radius the sphere is wholly out, between -radius and radius it may cross
// the plane.
int qarMesh::IsVisible()
{
    if (!visible)
        return 0;
    needsClip = 0;
    qarCamera* c = qarCurrentCamera;
    if (c->flags & QAR_CAMERA_CLIP_PLANE) {
        qarVector wc;
        world.TransformPoint(center, wc);
        const float s = c->clipPlane.Distance(wc);
        if (s > radius)
            return 0;
        if (s > -radius)
            needsClip = 1;
    }
    if (world.flags & MatrixGeneral) {
        // A scaled or sheared transform: rebuild the planes from the eye and the frustum corners
        // taken to object space.
        qarVector eye, corner[4];
        worldInverse.TransformPoint(c->worldPosition, eye);
        for (int i = 0; i < 4; ++i)
            worldInverse.TransformPoint(c->frustumCorners[i], corner[i]);
        // The mask wraps 3 + 1 to 0, so the fourth plane closes the pyramid with corners 3 and 0.
        for (int i = 0; i < 4; ++i)
            frustumPlanes[i].SetFromPoints(eye, corner[i], corner[(i + 1) & 3]);
    } else {
        // Orthonormal: n' = M^T n, d' = n . t + d.
        const qarVector t = world.Translation();
        // Putting Mx + t into n . p + d gives the plane for object-space x, so center and radius
        // can be tested untransformed. A world shift of 5 along x turns the plane x - 8 = 0 into x
        // - 3 = 0.
        for (int i = 0; i < 4; ++i) {
            const qarPlane& p = c->sidePlanes[i];
            qarPlane& o = frustumPlanes[i];
            o.nx = world.At(0, 0) * p.nx + world.At(1, 0) * p.ny + world.At(2, 0) * p.nz;
            o.ny = world.At(0, 1) * p.nx + world.At(1, 1) * p.ny + world.At(2, 1) * p.nz;
            o.nz = world.At(0, 2) * p.nx + world.At(1, 2) * p.ny + world.At(2, 2) * p.nz;
            o.d = p.Normal().Dot(t) + p.d;
        }
    }
    for (const qarPlane& p : frustumPlanes) {
        const float s = p.Distance(center);
        if (s > radius)
            return 0;
        if (s > -radius)
            needsClip = 1;
    }
    return 1;
}

void qarMesh::ShowFaces(const std::vector<int32_t>& list, bool show)
{
    for (int32_t i : list) {
        // The constructor does not check event indices, so bad ones are skipped here.
        if (i < 0 || i >= faceCount)
            continue;
        if (show)
            faces[i]->flags &= ~uint32_t(FaceHidden);
        else
            faces[i]->flags |= FaceHidden;
    }
}

void qarMesh::StepFaceEvents(float t)
{
    int last = lastEventTime;
    // The upper limit is the largest float below 2^31; a larger one would not fit the int.
    const int n = static_cast<int>(std::clamp(t, -2147483648.0f, 2147483520.0f));
    // Time ran backwards: all faces are shown again and the events replayed from the start.
    if (static_cast<float>(last) > t) {
        for (qarFace* f : faces)
            f->flags &= ~uint32_t(FaceHidden);
        last = -1;
    }
    // With events at 10 and 20 and last = -1, t = 15 hides the list of 10 and shows that of 20. An
    // event exactly at n is not crossed yet; the inclusive lower bound picks it up in a later
    // step.
    auto a = faceEvents.lower_bound(last);
    const auto b = faceEvents.lower_bound(n);
    // Times before the start (-1) cross no event: the walk from a must reach b.
    if (a == b || n < last)
        return;
    // Crossing an event's time hides its second list; the next event's first list shows as soon
    // as the previous one is passed.
    ShowFaces(a->second.hide, false);
    for (++a; a != b; ++a) {
        ShowFaces(a->second.show, true);
        ShowFaces(a->second.hide, false);
    }
    if (b != faceEvents.end())
        ShowFaces(b->second.show, true);
    lastEventTime = n;
}

void qarMesh::StepMorph(float t)
{
    // Saved before the first morph step overwrites the positions, because Save writes these
    // instead.
    if (restPositions_.empty() && vertexCount > 0) {
        restPositions_.resize(vertexCount);
        for (int i = 0; i < vertexCount; ++i)
            restPositions_[i] = vertices[i].position;
    }
    float key = t;
    // Widened to 64 bits so that a reversed range gives a negative span instead of wrapping round
    // as unsigned.
    const float span = static_cast<float>(static_cast<int64_t>(morphEnd) - static_cast<int64_t>(morphStart));
    if (morphFlags & (MorphLoop | MorphPingPong)) {
        // An empty or reversed range has no period: the range's start frame holds.
        float e = 0;
        if (span > 0) {
            if (morphFlags & MorphLoop) {
                // The phase counts from time 0, not from morphStart: for the range 20 to 70, t =
                // 60 gives e = 10 and key 30.
                e = std::fmod(t, span);
            } else {
                // The second half of the double period runs back: with span 50, t = 60 gives e =
                // 40.
                e = std::fmod(t, 2 * span);
                if (e > span)
                    e = 2 * span - e;
            }
        }
        key = static_cast<float>(morphStart) + e;
    }
    key = std::trunc(key);
    const auto k1 = morphFrames.lower_bound(static_cast<int>(std::clamp(key, -2147483648.0f, 2147483520.0f)));
    const std::vector<qarVector>* from = nullptr;
    // Beyond the last frame, or at or before the first, that frame holds unblended. std::prev
    // needs a non-empty map, which Animate ensures.
    if (k1 == morphFrames.end()) {
        from = &std::prev(k1)->second;
    } else if (k1 == morphFrames.begin()) {
        from = &k1->second;
    }
    if (from) {
        for (int i = 0; i < vertexCount; ++i)
            vertices[i].position = (*from)[i];
    } else {
        // Here k0 < key <= k1, so the divisor is positive and f lies above 0 and up to 1. Frames
        // at 0 and 10 with key 4 give f = 0.4.
        const auto k0 = std::prev(k1);
        // Frame times come from the file: their distance can exceed an int.
        const float f = (key - static_cast<float>(k0->first)) /
                        static_cast<float>(static_cast<int64_t>(k1->first) - static_cast<int64_t>(k0->first));
        const std::vector<qarVector>& p0 = k0->second;
        const std::vector<qarVector>& p1 = k1->second;
        // position = K0 (1 - f) + K1 f
        for (int i = 0; i < vertexCount; ++i)
            vertices[i].position = p0[i] * (1 - f) + p1[i] * f;
    }
    // Planes come before vertex normals, which are summed from the face normals.
    for (qarFace* face : faces)
        face->ComputePlane();
    if (morphFlags & MorphNormals)
        ComputeVertexNormals();
}

void qarMesh::Animate(float time)
{
    qarNode::Animate(time);
    if (optionWord != 0)
        StepFaceEvents(time);
    if (!morphFrames.empty())
        StepMorph(time);
}

// The fields carry no tags, so a reader has to take them in exactly this order.
void qarMesh::Save(qarSceneWriter& w)
{
    // Positions as built, not as the last morph step left them.
    w.WriteInt(vertexCount);
    for (int i = 0; i < vertexCount; ++i)
        w.WriteVector(restPositions_.empty() ? vertices[i].position : restPositions_[i]);
    w.WriteInt(texCoordCount);
    for (const qarTexCoord& t : texCoords) {
        w.WriteInt(t.u);
        w.WriteInt(t.v);
        w.WriteInt(t.w);
    }
    w.WriteInt(faceCount);
    for (const qarFace* f : faces) {
        w.WriteInt(f->vertexCount);
        // Pointers go out as offsets into the mesh's arrays, the same indices the constructor
        // takes.
        for (int i = 0; i < f->vertexCount; ++i)
            w.WriteInt(static_cast<int32_t>(f->vertices[i] - vertices.data()));
        w.WriteByte(f->texCoords ? 1 : 0);
        if (f->texCoords)
            for (int i = 0; i < f->vertexCount; ++i)
                w.WriteInt(static_cast<int32_t>(f->texCoords[i] - texCoords.data()));
        w.WriteInt(w.MaterialIndex(f->material));
    }
    w.WriteInt(static_cast<int32_t>(morphFlags));
    w.WriteInt(static_cast<int32_t>(morphStart));
    w.WriteInt(static_cast<int32_t>(morphEnd));
    w.WriteInt(static_cast<int32_t>(morphFrames.size()));
    for (const auto& [time, positions] : morphFrames) {
        w.WriteInt(time);
        // No count precedes the positions: AddMorphFrame guarantees vertexCount of them per frame.
        for (const qarVector& p : positions)
            w.WriteVector(p);
    }
    w.WriteInt(optionWord);
    // The base node's data sits between the option word and the face events; moving this call
    // changes the layout.
    qarNode::Save(w);
    w.WriteInt(static_cast<int32_t>(faceEvents.size()));
    for (const auto& [time, e] : faceEvents) {
        w.WriteInt(time);
        w.WriteInt(static_cast<int32_t>(e.show.size()));
        for (int32_t i : e.show)
            w.WriteInt(i);
        w.WriteInt(static_cast<int32_t>(e.hide.size()));
        for (int32_t i : e.hide)
            w.WriteInt(i);
    }
}
