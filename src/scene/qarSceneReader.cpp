/*
 * Parses a scene file front to back into a qarScene: the constructor opens the file and checks the
 * version word, then Load runs one method per section. Reads draw on remaining_, the count of
 * unread packed bytes, and ReadCount tests each count against it before the caller allocates.
 * Later sections name earlier items by index into bitmaps_, materials_ and objects_, so the
 * sections can't be reordered. Bad input ends in a qarFileException; nodes and materials added by
 * then belong to the scene.
 */
#include "scene/qarSceneReader.h"

#include "assets/qarPack.h"
#include "core/qarException.h"
#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarProjectorCamera.h"
#include "scene/qarScene.h"
#include "scene/qarSceneBitmaps.h"
#include "scene/qarSprite.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Smallest encodings, used to check counts against the bytes left.
constexpr uint64_t kIntBytes = 4;
constexpr uint64_t kVectorBytes = 12;
// Tag, the closing zero of an empty name, and mip mask.
constexpr uint64_t kBitmapRecordBytes = 4 + 1 + 4;
// Five ints (type, three map indices, parameter), then two level bytes and three colour bytes: 25
// in all.
constexpr uint64_t kMaterialRecordBytes = 4 * 5 + 5;
// Record id, then a common node record with an empty name and one key per track.
constexpr uint64_t kObjectBytes = 4 + 1 + 4 + 12 + 16 + (12 + 12 + 4 + 1) + (12 + 16 + 4 + 1) + (12 + 4 + 4 + 1);
// Corner count, the three corners of a triangle, the mapped byte and the material index; an
// unmapped face has no texture indices.
constexpr uint64_t kPolygonBytes = 4 + 3 * 4 + 1 + 4;

// Bytes of the packed file from here: the pack's stream ends where the file ends.
uint64_t PackedSize(FILE* f)
{
    const long here = std::ftell(f);
    // A stream that can't tell its position or seek counts as empty, so the version read that
    // follows ends as a short read.
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return end > here ? static_cast<uint64_t>(end - here) : 0;
}

}  // namespace

// The fields shared by the object records and the scene's own record, filled by ReadCommon.
struct qarSceneReader::CommonRecord {
    qarString name;
    qarVector restPosition;
    qarQuaternion restRotation;
};

qarSceneReader::qarSceneReader(const char* fileName) : fileName_(fileName)
{
    file_ = qarPackOpen(fileName, "rb");
    if (!file_)
        throw qarFileException("Can't open file " + fileName_);
    // The destructor doesn't run for an object whose constructor throws, so the file has to be
    // closed here.
    try {
        // Must be set before the first read, since Take refuses anything beyond remaining_.
        remaining_ = PackedSize(file_);
        if (ReadInt() != 1)
            throw qarFileException("Obsolete qar file");
    } catch (...) {
        std::fclose(file_);
        file_ = nullptr;
        throw;
    }
}

qarSceneReader::~qarSceneReader()
{
    if (file_)
        std::fclose(file_);
}

// Always throws, as Invalid does; callers rely on it not returning and go on as if their condition
// held.
void qarSceneReader::ShortRead() const { throw qarFileException("Load error on file " + fileName_); }

void qarSceneReader::Invalid() const { throw qarFileException("Invalide qar file."); }

// Reads exactly size bytes or throws. The budget is tested before the stream is touched and
// lowered only after a full read.
void qarSceneReader::Take(void* data, size_t size)
{
    // The stream belongs to this reader alone: no locking per read.
    if (size > remaining_ || fread_unlocked(data, 1, size, file_) != size)
        ShortRead();
    remaining_ -= size;
}

int32_t qarSceneReader::ReadInt()
{
    unsigned char b[4];
    Take(b, 4);
    // Little-endian whatever the host's byte order: bytes 10 40 00 00 (hex) give 0x4010. The
    // unsigned casts keep the top byte's shift out of the sign bit.
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void qarSceneReader::ReadInts(int32_t* out, size_t n)
{
    unsigned char block[1024];
    while (n > 0) {
        // The block holds 256 ints, so 600 are read as 256, 256 and 88.
        const size_t k = std::min(n, sizeof block / 4);
        Take(block, 4 * k);
        for (size_t i = 0; i < k; ++i) {
            const unsigned char* b = block + 4 * i;
            out[i] = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                          uint32_t(b[3]) << 24);
        }
        out += k;
        n -= k;
    }
}

void qarSceneReader::ReadVectors(qarVector* out, size_t n)
{
    // 64 vectors are 768 bytes, which ReadInts fetches in a single block; 100 vectors go as 64 and
    // 36.
    int32_t words[3 * 64];
    while (n > 0) {
        const size_t k = std::min<size_t>(n, 64);
        ReadInts(words, 3 * k);
        for (size_t i = 0; i < k; ++i) {
            float xyz[3];
            std::memcpy(xyz, &words[3 * i], 12);  // x, y, z floats as stored
            out[i] = {xyz[0], xyz[1], xyz[2]};
        }
        out += k;
        n -= k;
    }
}

float qarSceneReader::ReadFloat()
{
    const uint32_t bits = static_cast<uint32_t>(ReadInt());
    float f;
    // Copies the bit pattern, where a cast would convert the number: 0x3F800000 becomes 1.0.
    std::memcpy(&f, &bits, 4);
    return f;
}

uint8_t qarSceneReader::ReadByte()
{
    if (remaining_ == 0)
        ShortRead();
    // Kept as an int until EOF is ruled out; narrowed first, it could no longer be told from a
    // data byte 0xFF.
    const int c = getc_unlocked(file_);
    if (c == EOF)
        ShortRead();
    --remaining_;
    return static_cast<uint8_t>(c);
}

// Reads up to and including a zero byte, so an empty string takes one byte. Without a terminator
// the loop ends in ReadByte's short read.
qarString qarSceneReader::ReadString()
{
    std::string s;
    for (;;) {
        const uint8_t c = ReadByte();
        if (c == 0)
            break;
        s.push_back(static_cast<char>(c));
    }
    return qarString(s.c_str());
}

qarVector qarSceneReader::ReadVector()
{
    const float x = ReadFloat();
    const float y = ReadFloat();
    const float z = ReadFloat();
    return {x, y, z};
}

qarQuaternion qarSceneReader::ReadQuaternion()
{
    const float x = ReadFloat();
    const float y = ReadFloat();
    const float z = ReadFloat();
    const float w = ReadFloat();
    // The file stores w last, while the quaternion takes it first.
    return {w, x, y, z};
}

// itemBytes is the smallest encoding of one item, so a count that passes can't make the caller
// allocate out of proportion to the file. With 100 bytes left, 8 vectors (96 bytes) pass and 9
// (108) are refused. The product is formed in 64 bits so that it can't wrap at 32.
int32_t qarSceneReader::ReadCount(uint64_t itemBytes)
{
    const int32_t n = ReadInt();
    if (n < 0 || static_cast<uint64_t>(n) * itemBytes > remaining_)
        ShortRead();
    return n;
}

// Returns an index in 0..count-1, or -1 where allowNone permits it; anything else is refused. With
// count 0 and no allowNone, every value fails.
int32_t qarSceneReader::ReadIndex(int32_t count, bool allowNone)
{
    const int32_t i = ReadInt();
    if ((i == -1 && allowNone) || (i >= 0 && i < count))
        return i;
    Invalid();
}

// Consumes the fields in file order. The unused visible word has to be read too, or the position
// would start four bytes early.
void qarSceneReader::ReadCommon(CommonRecord& r)
{
    r.name = ReadString();
    ReadInt();  // the visible flag as written; every loaded node starts visible
    r.restPosition = ReadVector();
    r.restRotation = ReadQuaternion();
}

namespace {

// The three tracks follow the common record in this order; the scene's own record uses the same
// layout.
template <class R>
void ReadNodeTracks(R& reader, qarNode* n)
{
    reader.ReadTrack(n->positionTrack);
    reader.ReadTrack(n->rotationTrack);
    reader.ReadTrack(n->floatTrack);
}

}  // namespace

qarNode* qarSceneReader::ReadCamera(int32_t objectCount, bool projector)
{
    int32_t size = 0, projectorStored = 0;
    float fieldOfView = 0;
    if (projector) {
        size = ReadInt();
        projectorStored = ReadInt();
        fieldOfView = ReadFloat();
    }
    // A projector's record carries these camera fields as well. They must be consumed, but lens,
    // far, stored, roll and flags are then dropped, because its constructor derives the lens from
    // the field of view.
    const float lens = ReadFloat();
    const float far = ReadFloat();
    const uint32_t stored = static_cast<uint32_t>(ReadInt());
    const float roll = ReadFloat();
    const int32_t flags = ReadInt();
    // The target may be an object not read yet, so only its range is tested here; ReadHierarchy
    // turns it into a pointer.
    const int32_t target = ReadIndex(objectCount, false);
    CommonRecord r;
    ReadCommon(r);  // cameras keep the identity rotation: the rest rotation is dropped
    std::unique_ptr<qarCamera> c;
    if (projector) {
        // Tested before construction so that a bad size is reported as a file error and not as the
        // constructor's qarLogic.
        if (size < 1 || size > QAR_PROJECTOR_MAX_SIZE)
            Invalid();
        c.reset(new qarProjectorCamera(r.name, r.restPosition, nullptr, nullptr, fieldOfView, size, projectorStored));
    } else {
        c.reset(new qarCamera(r.name, r.restPosition, nullptr, nullptr, lens, roll, flags));
        c->SetFar(far);
        c->SetStored(stored);
    }
    // The unique_ptr holds the node until its tracks are read, so a short read here destroys it.
    ReadNodeTracks(*this, c.get());
    ReadTrack(c->lensTrack);
    ReadTrack(c->rollTrack);
    // Entries are appended in object order, which ReadHierarchy's single cursor depends on.
    cameraTargets_.push_back({c.get(), target});
    return c.release();
}

qarNode* qarSceneReader::ReadSprite()
{
    const float size = ReadFloat();
    // A sprite must have a bitmap: -1 is refused here, unlike for a material's maps.
    qarBitmap* bitmap = bitmaps_[ReadIndex(static_cast<int32_t>(bitmaps_.size()), false)];
    const int32_t spin = ReadInt();
    if (preload_)
        qarScenePreloadSprite(bitmap);
    CommonRecord r;
    ReadCommon(r);  // sprites keep the identity rotation
    std::unique_ptr<qarSprite> s(new qarSprite(r.name, r.restPosition, nullptr, size, bitmap, spin));
    ReadNodeTracks(*this, s.get());
    return s.release();
}

qarNode* qarSceneReader::ReadDummy()
{
    CommonRecord r;
    ReadCommon(r);
    std::unique_ptr<qarDummy> d(new qarDummy(r.name, r.restPosition, r.restRotation, nullptr));
    ReadNodeTracks(*this, d.get());
    return d.release();
}

// Gathers geometry, faces and morph frames first, because the mesh can only be built once the
// common record, which comes after them, has been read. Frames, tracks, face events and mirror
// links are then added to the finished mesh.
qarNode* qarSceneReader::ReadMesh()
{
    qarMeshData data;
    const int32_t nv = ReadCount(kVectorBytes);
    data.positions.resize(nv);
    ReadVectors(data.positions.data(), data.positions.size());
    const int32_t nt = ReadCount(3 * kIntBytes);
    data.texCoords.resize(nt);
    // 16.16 words u, v, w, kept bit for bit.
    static_assert(sizeof(qarTexCoord) == 12);
    // An empty vector has no element 0 to take the address of. Otherwise the array is filled as
    // one run of 32-bit words, which the size assertion above allows.
    if (nt > 0)
        ReadInts(&data.texCoords[0].u, 3 * data.texCoords.size());
    // Needs positions and texCoords in place, since face indices are tested against their sizes.
    ReadMeshFaces(data);
    const uint32_t morphFlags = static_cast<uint32_t>(ReadInt());
    const uint32_t morphStart = static_cast<uint32_t>(ReadInt());
    const uint32_t morphEnd = static_cast<uint32_t>(ReadInt());
    // A frame is a time word and one position per vertex: with 100 vertices, 1204 bytes.
    const int32_t nf = ReadCount(kIntBytes + kVectorBytes * static_cast<uint64_t>(nv));
    std::vector<std::pair<int32_t, std::vector<qarVector>>> frames(nf);
    for (auto& [time, positions] : frames) {
        time = ReadInt();
        positions.resize(nv);
        ReadVectors(positions.data(), positions.size());
    }
    const int32_t optionWord = ReadInt();
    CommonRecord r;
    ReadCommon(r);
    // Taken now because data is moved into the mesh below; ReadFaceEvents needs the file's face
    // count.
    const int32_t np = static_cast<int32_t>(data.faces.size());
    std::unique_ptr<qarMesh> mesh(
        new qarMesh(r.name, r.restPosition, r.restRotation, nullptr, std::move(data), optionWord));
    ReadNodeTracks(*this, mesh.get());
    for (auto& [time, positions] : frames)
        mesh->AddMorphFrame(time, std::move(positions));
    mesh->morphFlags = morphFlags;
    mesh->SetMorphRange(morphStart, morphEnd);
    ReadFaceEvents(*mesh, np);
    // Each face with a mirror material is registered with that material, together with the mesh it
    // belongs to.
    for (qarFace* f : mesh->faces)
        if (f->material->IsMirror()) {
            f->material->AddFace(f);
            f->material->SetOwner(mesh.get());
        }
    return mesh.release();
}

// Corners of all faces lie in one flat array, with texCorners running parallel to it; a face keeps
// its first corner and its count. A triangle, a quad and a further face start at 0, 3 and 7.
void qarSceneReader::ReadMeshFaces(qarMeshData& data)
{
    const int32_t nv = static_cast<int32_t>(data.positions.size());
    const int32_t nt = static_cast<int32_t>(data.texCoords.size());
    const int32_t nm = static_cast<int32_t>(materials_.size());
    const int32_t np = ReadCount(kPolygonBytes);
    data.faces.resize(np);
    for (qarMeshData::Face& f : data.faces) {
        const int32_t n = ReadInt();
        // This bound must hold before the indices are read into the fixed array below.
        if (n < 3 || n > QAR_FACE_MAX_CORNERS)
            Invalid();
        f.firstCorner = static_cast<int>(data.corners.size());
        f.cornerCount = n;
        int32_t index[QAR_FACE_MAX_CORNERS];
        ReadInts(index, n);
        for (int32_t i = 0; i < n; ++i) {
            if (index[i] < 0 || index[i] >= nv)
                Invalid();
            data.corners.push_back(index[i]);
        }
        f.mapped = ReadByte() != 0;
        if (f.mapped) {
            // The vertex indices are already copied out, so the array is reused for the texture
            // indices.
            ReadInts(index, n);
            for (int32_t i = 0; i < n; ++i)
                if (index[i] < 0 || index[i] >= nt)
                    Invalid();
        }
        // Unmapped faces add -1 for each corner, which keeps texCorners in step with corners.
        for (int32_t i = 0; i < n; ++i)
            data.texCorners.push_back(f.mapped ? index[i] : -1);
        const int32_t m = ReadIndex(nm, true);
        f.material = m < 0 ? nullptr : materials_[m];
    }
}

void qarSceneReader::ReadFaceEvents(qarMesh& mesh, int32_t faceCount)
{
    // The smallest event is a time and two zero list counts, three ints.
    const int32_t ne = ReadCount(3 * kIntBytes);
    for (int32_t e = 0; e < ne; ++e) {
        const int32_t time = ReadInt();
        qarFaceEvent event;
        // The show list precedes the hide list in the file.
        for (std::vector<int32_t>* list : {&event.show, &event.hide}) {
            const int32_t n = ReadCount(kIntBytes);
            list->resize(n);
            for (int32_t& i : *list)
                i = ReadIndex(faceCount, false);
        }
        // A second event at the same time replaces the first.
        mesh.faceEvents[time] = std::move(event);
    }
}

// The sections in file order: bitmaps, materials, objects, the scene's own record, the camera
// table, then the hierarchy (containers and transform children) and the scene's children.
void qarSceneReader::Load(qarScene* scene, int preload)
{
    preload_ = preload;
    // File indices count from the start of these lists, so each load begins with them empty. They
    // hold plain pointers and own nothing.
    bitmaps_.clear();
    materials_.clear();
    objects_.clear();
    cameraTargets_.clear();

    ReadBitmaps(*scene);
    ReadMaterials(*scene);
    ReadObjects(*scene);
    ReadSceneRecord(*scene);
    ReadCameraTable(*scene);
    ReadHierarchy(*scene);
}

void qarSceneReader::ReadBitmaps(qarScene& scene)
{
    // Bitmaps belong to the image cache; the scene lists them in file order.
    const int32_t nb = ReadCount(kBitmapRecordBytes);
    for (int32_t i = 0; i < nb; ++i) {
        if (ReadInt() != 0x4010)
            throw qarFileException("Invalid qar file.");
        const qarString name = ReadString();
        const int32_t mipMask = ReadInt();
        qarBitmap* b = qarSceneLoadBitmap(name.GetText(), mipMask);
        // Appended even when the cache returns an image already listed, because indices count
        // records and not distinct images.
        bitmaps_.push_back(b);
        scene.bitmaps.push_back(b);
    }
}

void qarSceneReader::ReadMaterials(qarScene& scene)
{
    // Materials go to the scene as they are made, so a failed load leaves nothing unowned.
    const int32_t nb = static_cast<int32_t>(bitmaps_.size());
    const int32_t nmat = ReadCount(kMaterialRecordBytes);
    for (int32_t i = 0; i < nmat; ++i) {
        const uint32_t type = static_cast<uint32_t>(ReadInt());
        qarBitmap* maps[3];
        for (qarBitmap*& m : maps) {
            const int32_t k = ReadIndex(nb, true);
            m = k < 0 ? nullptr : bitmaps_[k];
        }
        // Each field is read in its own statement: the evaluation order of constructor arguments
        // in parentheses is unspecified, and the bytes would land in the wrong fields.
        const int32_t parameter = ReadInt();
        const uint8_t levelA = ReadByte();
        const uint8_t levelB = ReadByte();
        const uint8_t red = ReadByte();
        const uint8_t green = ReadByte();
        const uint8_t blue = ReadByte();
        qarMaterial* m = new qarMaterial(type, maps[0], maps[1], maps[2], parameter, levelA, levelB, red, green, blue);
        scene.materials.push_back(m);
        materials_.push_back(m);
        if (m->IsMirror())
            scene.mirrors.push_back(m);
    }
}

void qarSceneReader::ReadObjects(qarScene& scene)
{
    // Objects join the scene in object order as they are made (the same membership and order
    // as adding them all afterwards).
    const int32_t no = ReadCount(kObjectBytes);
    // The switch value is the record id. An unknown id throws, so n is set when it reaches
    // AddNode, which puts it among the scene's members until ReadHierarchy assigns its container.
    for (int32_t i = 0; i < no; ++i) {
        qarNode* n = nullptr;
        switch (ReadInt()) {
        case 0x1100: n = ReadCamera(no, false); break;
        case 0x1310: n = ReadCamera(no, true); break;
        case 0x1400: n = ReadDummy(); break;
        case 0x1600: n = ReadSprite(); break;
        case 0x1120: n = ReadMesh(); break;
        default: Invalid();
        }
        scene.AddNode(n);
        objects_.push_back(n);
    }
}

void qarSceneReader::ReadSceneRecord(qarScene& scene)
{
    const int32_t start = ReadInt();
    const int32_t end = ReadInt();
    // Frames per second: at 30, Play moves its clock 30 frames for every 1000 ms elapsed.
    const int32_t rate = ReadInt();
    // The playback clock advances by the frame rate; without one Play would never end.
    if (rate < 1)
        Invalid();
    CommonRecord r;
    ReadCommon(r);
    // Of the common record only the name is used; the rest position and rotation are read and
    // dropped.
    scene.name = r.name;
    ReadNodeTracks(*this, &scene);

    if (preload_)
        for (qarMaterial* m : materials_)
            qarScenePreloadMaterial(m);

    scene.startFrame = start;
    scene.endFrame = end;
    scene.frameRate = rate;
}

void qarSceneReader::ReadCameraTable(qarScene& scene)
{
    // An entry is at least a frame number and the zero of an empty name.
    const int32_t nc = ReadCount(kIntBytes + 1);
    for (int32_t i = 0; i < nc; ++i) {
        const int32_t frame = ReadInt();
        const qarString name = ReadString();
        // Cameras are referred to by name here, not by index; among nodes of the same name the
        // first in the list is taken.
        qarNode* n = scene.FindNode(name.GetText());
        // Cast also accepts a projector camera as KindCamera; other objects give null and the file
        // is refused.
        qarNode* c = n ? n->Cast(KindCamera) : nullptr;
        if (!c)
            Invalid();
        scene.SetCameraAt(frame, static_cast<qarCamera*>(c));
    }
}

void qarSceneReader::ReadHierarchy(qarScene& scene)
{
    // Per object in object order: its camera target resolved, its container, its children.
    const int32_t no = static_cast<int32_t>(objects_.size());
    // Cursor into cameraTargets_, which lists the cameras in object order, so one pass over the
    // objects meets them all.
    size_t nextCamera = 0;
    for (int32_t i = 0; i < no; ++i) {
        qarNode* n = objects_[i];
        if (nextCamera < cameraTargets_.size() && cameraTargets_[nextCamera].first == n) {
            static_cast<qarCamera*>(n->Cast(KindCamera))->target = objects_[cameraTargets_[nextCamera].second];
            ++nextCamera;
        }
        const int32_t containerIndex = ReadIndex(no, true);
        const int32_t nchildren = ReadCount(kIntBytes);
        for (int32_t k = 0; k < nchildren; ++k) {
            qarNode* child = objects_[ReadIndex(no, false)];
            // If object 0 lists 1 as a child and object 1 then lists 0, the second link is refused
            // because 0 is already an ancestor of 1. An object listing itself is refused too.
            if (n->HasAncestorOrSelf(child))
                Invalid();  // the hierarchy must stay a tree
            n->AttachChild(child);
        }
        // -1 means the scene itself; any other index must name an object that can act as a
        // container.
        qarNode* c = containerIndex < 0 ? &scene : objects_[containerIndex]->Cast(KindContainer);
        if (!c)
            Invalid();
        static_cast<qarContainer*>(c)->AddMember(n);
    }

    // No ancestor test is needed here: the scene isn't in objects_, so it can't have been attached
    // below one of them.
    const int32_t ns = ReadCount(kIntBytes);
    for (int32_t k = 0; k < ns; ++k)
        scene.AttachChild(objects_[ReadIndex(no, false)]);
}
