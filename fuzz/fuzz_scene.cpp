// Any bytes as a scene file in the pack, loaded into a scene with texture preloading. Every
// image the bitmap table names is served by the same small GIF, so that loading goes on past
// the bitmap table into materials, objects and the hierarchy; names that a pack cannot hold
// stay missing and give the loader's message. A scene that loads is written back; that file must
// load again and write back the same bytes. The loaded scene is then animated.

#include "FuzzSupport.h"

#include "assets/qarFileBitmap.h"
#include "core/qarException.h"
#include "scene/qarScene.h"
#include "scene/qarSceneWriter.h"

#include <cstring>
#include <set>
#include <string>

namespace {

using fuzzsupport::Bytes;

// The file names of the bitmap table, read the way the scene reader reads them.
std::vector<std::string> BitmapNames(const uint8_t* data, size_t size)
{
    std::vector<std::string> names;
    size_t at = 0;
    auto readInt = [&](int32_t& v) {
        if (size - at < 4)
            return false;
        v = int32_t(uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                    uint32_t(data[at + 3]) << 24);
        at += 4;
        return true;
    };
    int32_t version = 0, count = 0, tag = 0, mask = 0;
    if (!readInt(version) || !readInt(count))
        return names;
    for (int32_t i = 0; i < count && i < 64; ++i) {
        if (!readInt(tag) || tag != 0x4010)
            break;
        const void* end = std::memchr(data + at, 0, size - at);
        if (!end)
            break;
        const size_t length = static_cast<const uint8_t*>(end) - (data + at);
        std::string name(reinterpret_cast<const char*>(data + at), length);
        at += length + 1;
        names.push_back(name);
        if (!readInt(mask))
            break;
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzzsupport;
    std::vector<std::pair<std::string, Bytes>> entries{{"scene.qar", Bytes(data, data + size)}};
    std::set<std::string> names{"scene.qar"};
    for (const std::string& name : BitmapNames(data, size)) {
        // The pack is searched by base name, as the loader asks for it.
        const size_t slash = name.rfind('\\');
        const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        bool packable = !base.empty() && base.size() <= size_t(QAR_PACK_NAME_MAX);
        for (unsigned char c : base)
            packable = packable && c > 20;
        if (packable && names.insert(base).second)
            entries.push_back({base, SmallGif()});
    }
    UsePack(entries);
    try {
        qarScene scene;
        scene.Load("scene.qar", 1);
        // Writing what was read is stable: the second file is the first, byte for byte. It is
        // packed under a name that no picture of the scene has taken.
        std::string againName = "again.qar";
        for (int i = 0; names.count(againName); ++i)
            againName = "again" + std::to_string(i) + ".qar";
        const Bytes written = qarSceneBytes(scene, againName.c_str());
        entries.push_back({againName, written});
        UsePack(entries);
        try {
            qarScene again;
            again.Load(againName.c_str(), 0);
            if (qarSceneBytes(again, againName.c_str()) != written)
                std::abort();
        } catch (const qarException&) {
            std::abort();  // the writer made a file the reader refuses
        }
        // What a part does first with a loaded scene: look its nodes and cameras up and animate
        // it, so that the tracks, morph frames and hierarchy it was given are used.
        for (int i = 0; i < scene.GetNodeCount(); ++i)
            scene.FindNode(scene.GetNode(i)->name.GetText());
        for (float t : {float(scene.startFrame), 0.5f * float(scene.endFrame) + 0.25f}) {
            scene.CameraAt(t);
            scene.AnimateAll(t);
        }
    } catch (const qarException&) {
        // a clear message: what bad input must give
    }
    qarEmptyImageCache();
    return 0;
}
