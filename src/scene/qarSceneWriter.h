#pragma once
// qarSceneWriter: writes a scene file (little-endian, no padding) through the nodes' Save
// operations. Holds the open output stream, its name for messages, and the reverse maps from
// bitmaps, materials and nodes to their indices in the file's tables. Every failed write throws
// a qarFileException "Write error on file " + name.

#include "core/qarQuaternion.h"
#include "core/qarString.h"
#include "core/qarVector.h"
#include "scene/qarTrack.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

class qarBitmap;
class qarMaterial;
class qarNode;
class qarScene;

class qarSceneWriter {
public:
    // Writes to stream (not owned, not closed); name is used in messages.
    qarSceneWriter(FILE* stream, const qarString& name);
    qarSceneWriter(const qarSceneWriter&) = delete;
    qarSceneWriter& operator=(const qarSceneWriter&) = delete;

    void WriteInt(int32_t v);
    void WriteFloat(float v);
    void WriteByte(uint8_t v);
    void WriteString(const char* text);  // the characters, then one 0 byte
    void WriteVector(const qarVector& v);
    void WriteQuaternion(const qarQuaternion& q);  // x, y, z, w
    void WriteBytes(const void* data, size_t size);

    // Key by key from the first: three parameters, the value, the time, then 1 when another
    // key follows and 0 after the last.
    template <class T>
    void WriteTrack(const qarTrack<T>& track)
    {
        for (const qarKey<T>* k = track.First(); k; k = k->next) {
            for (float p : k->params)
                WriteFloat(p);
            WriteValue(k->value);
            WriteInt(k->time);
            WriteByte(k->next ? 1 : 0);
        }
    }

    // Table indices; -1 for null or for an object not in the table.
    int BitmapIndex(const qarBitmap* b) const;
    int MaterialIndex(const qarMaterial* m) const;
    int NodeIndex(const qarNode* n) const;

    void ClearMaps();
    void MapBitmap(const qarBitmap* b, int index) { bitmaps_[b] = index; }
    void MapMaterial(const qarMaterial* m, int index) { materials_[m] = index; }
    void MapNode(const qarNode* n, int index) { nodes_[n] = index; }

    FILE* Stream() const { return stream_; }
    const qarString& Name() const { return name_; }
    // Throws the write error when the stream has failed.
    void Check();

private:
    void WriteValue(float v) { WriteFloat(v); }
    void WriteValue(const qarVector& v) { WriteVector(v); }
    void WriteValue(const qarQuaternion& q) { WriteQuaternion(q); }
    [[noreturn]] void Fail();

    FILE* stream_;
    qarString name_;
    std::map<const qarBitmap*, int> bitmaps_;
    std::map<const qarMaterial*, int> materials_;
    std::map<const qarNode*, int> nodes_;
};

// Writes the whole file to path: the version word 1, then the scene's Save. Throws
// "Write error on file " + path when the file cannot be created or written.
void qarSaveScene(qarScene& scene, const char* path);
// The same bytes in memory (name is used in messages only).
std::vector<unsigned char> qarSceneBytes(qarScene& scene, const char* name);
