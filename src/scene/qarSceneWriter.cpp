/*
 * Turns a scene into its file bytes, on disk or in a memory buffer; both ways write the version
 * word, run qarScene::Save and finish with Check. Pointers are stored as table indices, so a table
 * has to be mapped before anything that refers to it is written, and the sections must keep the
 * order in which the reader takes them. A failed write leaves as an exception, and the function
 * that opened the stream closes it.
 */
#include "scene/qarSceneWriter.h"

#include "core/qarException.h"
#include "render/qarMaterial.h"
#include "scene/qarCamera.h"
#include "scene/qarScene.h"
#include "scene/qarSceneBitmaps.h"

#include <cstdlib>
#include <cstring>

qarSceneWriter::qarSceneWriter(FILE* stream, const qarString& name) : stream_(stream), name_(name) {}

void qarSceneWriter::Fail() { throw qarFileException("Write error on file " + name_); }

void qarSceneWriter::Check()
{
    // The stream's error flag stays set after a failed write, so one call at the end also covers
    // writes made directly on Stream().
    if (!stream_ || std::ferror(stream_))
        Fail();
}

void qarSceneWriter::WriteBytes(const void* data, size_t size)
{
    // With an item size of 1 the result is a byte count, so a partial write fails too.
    if (!stream_ || std::fwrite(data, 1, size, stream_) != size)
        Fail();
}

void qarSceneWriter::WriteInt(int32_t v)
{
    // Shifting the unsigned value fixes the byte order on any host: 0x1600 goes out as 00 16 00
    // 00, and -1 as four FF bytes.
    const uint32_t u = static_cast<uint32_t>(v);
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    WriteBytes(b, 4);
}

void qarSceneWriter::WriteFloat(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    WriteInt(static_cast<int32_t>(bits));
}

void qarSceneWriter::WriteByte(uint8_t v) { WriteBytes(&v, 1); }

void qarSceneWriter::WriteString(const char* text) { WriteBytes(text, std::strlen(text) + 1); }

void qarSceneWriter::WriteVector(const qarVector& v)
{
    WriteFloat(v.x);
    WriteFloat(v.y);
    WriteFloat(v.z);
}

void qarSceneWriter::WriteQuaternion(const qarQuaternion& q)
{
    WriteFloat(q.x);
    WriteFloat(q.y);
    WriteFloat(q.z);
    WriteFloat(q.w);
}

namespace {

template <class M, class K>
int Find(const M& map, K key)
{
    if (!key)
        return -1;
    auto it = map.find(key);
    return it == map.end() ? -1 : it->second;
}

}  // namespace

int qarSceneWriter::BitmapIndex(const qarBitmap* b) const { return Find(bitmaps_, b); }
int qarSceneWriter::MaterialIndex(const qarMaterial* m) const { return Find(materials_, m); }
int qarSceneWriter::NodeIndex(const qarNode* n) const { return Find(nodes_, n); }

void qarSceneWriter::ClearMaps()
{
    bitmaps_.clear();
    materials_.clear();
    nodes_.clear();
}

void qarScene::Save(qarSceneWriter& w)
{
    // Indices left from an earlier Save on this writer could point into the wrong tables.
    w.ClearMaps();
    w.WriteInt(static_cast<int32_t>(bitmaps.size()));
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        qarSceneWriteBitmap(w, bitmaps[i]);
        w.MapBitmap(bitmaps[i], static_cast<int>(i));
    }
    w.WriteInt(static_cast<int32_t>(materials.size()));
    for (size_t i = 0; i < materials.size(); ++i) {
        const qarMaterial* m = materials[i];
        w.WriteInt(static_cast<int32_t>(m->type));
        w.WriteInt(w.BitmapIndex(m->map1));
        w.WriteInt(w.BitmapIndex(m->map2));
        w.WriteInt(w.BitmapIndex(m->map3));
        w.WriteInt(m->parameter);
        w.WriteByte(m->levelA);
        w.WriteByte(m->levelB);
        w.WriteByte(m->red);
        w.WriteByte(m->green);
        w.WriteByte(m->blue);
        w.MapMaterial(m, static_cast<int>(i));
    }
    // Every node is mapped before any body is written: a camera may look at a later node.
    for (size_t i = 0; i < nodes.size(); ++i)
        w.MapNode(nodes[i], static_cast<int>(i));
    w.WriteInt(static_cast<int32_t>(nodes.size()));
    for (qarNode* n : nodes) {
        // The record id precedes the body: a sprite gives 0x1600, then its size, bitmap index,
        // spin and the qarNode part.
        w.WriteInt(n->GetRecordId());
        n->Save(w);
    }
    w.WriteInt(startFrame);
    w.WriteInt(endFrame);
    w.WriteInt(frameRate);
    // Qualified, because a plain Save(w) would call this function again without end.
    qarNode::Save(w);
    w.WriteInt(static_cast<int32_t>(cameraTable.size()));
    for (const auto& [frame, camera] : cameraTable) {
        w.WriteInt(frame);
        w.WriteString(camera->name.GetText());
    }
    for (qarNode* n : nodes) {
        // A node held directly by the scene gets -1; so does one whose container is null or
        // unmapped.
        w.WriteInt(n->container == this ? -1 : w.NodeIndex(n->container));
        w.WriteInt(static_cast<int32_t>(n->children.size()));
        for (qarNode* c : n->children)
            w.WriteInt(w.NodeIndex(c));
    }
    w.WriteInt(static_cast<int32_t>(children.size()));
    for (qarNode* c : children)
        w.WriteInt(w.NodeIndex(c));
}

void qarSaveScene(qarScene& scene, const char* path)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        throw qarFileException(qarString("Write error on file ") + path);
    try {
        qarSceneWriter w(f, path);
        w.WriteInt(1);
        scene.Save(w);
        w.Check();
    } catch (...) {
        std::fclose(f);
        throw;
    }
    // Buffered bytes may be written out only at the close, so a full disk can first show here,
    // after Check has passed.
    if (std::fclose(f) != 0)
        throw qarFileException(qarString("Write error on file ") + path);
}

std::vector<unsigned char> qarSceneBytes(qarScene& scene, const char* name)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    if (!f)
        throw qarFileException(qarString("Write error on file ") + name);
    try {
        qarSceneWriter w(f, name);
        w.WriteInt(1);
        scene.Save(w);
        w.Check();
    } catch (...) {
        std::fclose(f);
        std::free(buffer);
        throw;
    }
    // open_memstream guarantees buffer and size only after a flush or close, so the close has to
    // come before the copy.
    std::fclose(f);
    std::vector<unsigned char> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}
