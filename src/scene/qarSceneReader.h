#pragma once
// qarSceneReader: reads a scene file strictly in order from the pack. A small checked reader:
// every read goes through Take, the one place that turns a short read into
// "Load error on file " + name, and counts are checked against the bytes the file can still
// hold before anything is allocated. Indices the file gets wrong (out of range, naming no node
// or the wrong kind of node) reject the file with "Invalide qar file.".

#include "core/qarQuaternion.h"
#include "core/qarString.h"
#include "core/qarVector.h"
#include "scene/qarTrack.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class qarBitmap;
class qarCamera;
class qarMaterial;
class qarMesh;
class qarNode;
struct qarMeshData;
class qarScene;

class qarSceneReader {
public:
    // Opens fileName through the pack ("Can't open file " + name), reads the version word
    // ("Load error on file " + name when short) and checks it ("Obsolete qar file" unless 1).
    explicit qarSceneReader(const char* fileName);
    ~qarSceneReader();
    qarSceneReader(const qarSceneReader&) = delete;
    qarSceneReader& operator=(const qarSceneReader&) = delete;

    // Fills an empty scene (see qarScene::Load).
    void Load(qarScene* scene, int preload);

    int32_t ReadInt();
    float ReadFloat();
    uint8_t ReadByte();
    qarString ReadString();
    qarVector ReadVector();
    qarQuaternion ReadQuaternion();  // stored x, y, z, w
    // n ints, and n vectors, read in blocks.
    void ReadInts(int32_t* out, size_t n);
    void ReadVectors(qarVector* out, size_t n);
    // A count of items of at least itemBytes each: negative counts and counts the rest of the
    // file cannot hold are a short file.
    int32_t ReadCount(uint64_t itemBytes);
    // An index into a table of size count; -1 is allowed when allowNone.
    int32_t ReadIndex(int32_t count, bool allowNone);

    template <class T>
    void ReadTrack(qarTrack<T>& track)
    {
        do {
            float p[3];
            for (float& v : p)
                v = ReadFloat();
            T value;
            ReadValue(value);
            const int32_t time = ReadInt();
            if (time < 0)
                Invalid();
            track.InsertKey(time, value, p[0], p[1], p[2]);
        } while (ReadByte() != 0);
    }

    [[noreturn]] void Invalid() const;  // "Invalide qar file."
    const qarString& FileName() const { return fileName_; }
    uint64_t Remaining() const { return remaining_; }

private:
    // The one checked read: exactly size bytes or the load error.
    void Take(void* data, size_t size);
    [[noreturn]] void ShortRead() const;
    void ReadValue(float& v) { v = ReadFloat(); }
    void ReadValue(qarVector& v) { v = ReadVector(); }
    void ReadValue(qarQuaternion& q) { q = ReadQuaternion(); }

    // Node bodies; each returns the constructed node (owned by the caller until added).
    struct CommonRecord;
    void ReadCommon(CommonRecord& r);
    qarNode* ReadCamera(int32_t objectCount, bool projector);
    qarNode* ReadSprite();
    qarNode* ReadMesh();
    qarNode* ReadDummy();
    // A mesh's faces: corner and texture-coordinate indices checked against data's tables.
    void ReadMeshFaces(qarMeshData& data);
    // A mesh's face events, whose face indices are checked against faceCount.
    void ReadFaceEvents(qarMesh& mesh, int32_t faceCount);

    // The file's sections after the version word, in file order (see Load).
    void ReadBitmaps(qarScene& scene);
    void ReadMaterials(qarScene& scene);
    void ReadObjects(qarScene& scene);
    void ReadSceneRecord(qarScene& scene);  // range, rate, name, tracks; preloads the materials
    void ReadCameraTable(qarScene& scene);
    void ReadHierarchy(qarScene& scene);  // containers, transform children, the scene's children

    FILE* file_ = nullptr;
    qarString fileName_;
    uint64_t remaining_ = 0;                                     // bytes of the packed file not yet read
    std::vector<qarBitmap*> bitmaps_;                            // bitmap index -> bitmap
    std::vector<qarMaterial*> materials_;                        // material index -> material
    std::vector<qarNode*> objects_;                              // object index -> node
    std::vector<std::pair<qarCamera*, int32_t>> cameraTargets_;  // unresolved target indices
    int preload_ = 0;
};
