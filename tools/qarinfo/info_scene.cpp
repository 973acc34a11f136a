// qarinfo scene NAME --pack PACK: what a scene file holds (range and rate, nodes with their
// kinds, hierarchy and key counts, materials, bitmaps, camera table).
#include "InfoCommand.h"

#include "assets/qarFileBitmap.h"
#include "assets/qarPack.h"
#include "core/qarException.h"
#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarProjectorCamera.h"
#include "scene/qarScene.h"
#include "scene/qarSprite.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Loads a scene from a pack and prints its contents as text. The subcommand's callback names the
// pack, loads the scene and passes it to PrintScene, which writes the bitmaps, materials, nodes
// and camera table in that order. The small name helpers tie the sections together: bitmaps are
// referred to by their index in the first list and nodes by their quoted name. A qarException ends
// the command with its message and status 1.
const char* KindName(int kind)
{
    switch (kind) {
    case KindMesh: return "mesh";
    case KindCamera: return "camera";
    case KindDummy: return "dummy";
    case KindGroup: return "group";
    case KindScene: return "scene";
    case KindSprite: return "sprite";
    case KindProjectorCamera: return "projector camera";
    default: return "unknown";
    }
}

// Gives the bitmap's index in the scene's list, the number PrintScene puts before it, so materials
// and sprites can be matched to the bitmap lines. "-" means none, "?" one outside the list.
std::string BitmapName(const qarScene& s, const qarBitmap* b)
{
    if (!b)
        return "-";
    for (size_t i = 0; i < s.bitmaps.size(); ++i)
        if (s.bitmaps[i] == b)
            return std::to_string(i);
    return "?";
}

// The quotes keep a node whose name is a dash apart from no node at all.
std::string NodeName(const qarNode* n) { return n ? std::string("\"") + n->name.GetText() + "\"" : std::string("-"); }

// The scene prints as the bare word, which keeps it apart from a node of that name, since NodeName
// adds quotes.
std::string ContainerName(const qarScene& s, const qarNode* n)
{
    if (!n->container)
        return "-";
    if (n->container == &s)
        return "scene";
    return NodeName(n->container);
}

void PrintScene(const qarScene& s, const char* file)
{
    std::printf("scene %s \"%s\": frames %d to %d at %d frames per second\n", file, s.name.GetText(), s.startFrame,
                s.endFrame, s.frameRate);

    std::printf("bitmaps: %zu\n", s.bitmaps.size());
    for (size_t i = 0; i < s.bitmaps.size(); ++i) {
        const qarBitmap* b = s.bitmaps[i];
        const char* name = "?";
        // The cache is keyed by name, so a bitmap's name is found by searching the values. Binding
        // by reference matters: name points at text in the cache's own key and is used after the
        // loop. A bitmap not in the cache keeps "?".
        for (const auto& [key, cached] : qarImageCache)
            if (cached == b)
                name = key.GetText();
        std::printf("  %zu %s %ux%u mip mask 0x%x\n", i, name, b->width, b->height, unsigned(b->mipMask));
    }

    std::printf("materials: %zu\n", s.materials.size());
    for (size_t i = 0; i < s.materials.size(); ++i) {
        const qarMaterial* m = s.materials[i];
        // The strings behind these c_str() calls are temporaries that last until printf returns.
        std::printf("  %zu type 0x%03x maps %s %s %s parameter %d levels %u %u colour %u %u %u%s\n", i,
                    unsigned(m->type), BitmapName(s, m->map1).c_str(), BitmapName(s, m->map2).c_str(),
                    BitmapName(s, m->map3).c_str(), m->parameter, m->levelA, m->levelB, m->red, m->green, m->blue,
                    m->IsMirror() ? (" mirror of " + NodeName(m->owner)).c_str() : "");
    }

    std::printf("nodes: %d\n", s.GetNodeCount());
    for (int i = 0; i < s.GetNodeCount(); ++i) {
        qarNode* n = s.GetNode(i);
        // Starts the node's line; the casts below add to it and the newline comes last. The key
        // counts are those of the position, rotation and float tracks.
        std::printf("  %d %s %s parent %s container %s keys %d/%d/%d", i, KindName(n->GetKind()), NodeName(n).c_str(),
                    n->parent == &s ? "scene" : NodeName(n->parent).c_str(), ContainerName(s, n).c_str(),
                    n->positionTrack.KeyCount(), n->rotationTrack.KeyCount(), n->floatTrack.KeyCount());
        // A null from Cast skips the block. The projector fields sit inside the camera branch, so
        // they print for nodes that pass both casts.
        if (auto* c = static_cast<qarCamera*>(n->Cast(KindCamera))) {
            std::printf(" target %s lens %g roll %g lens/roll keys %d/%d", NodeName(c->target).c_str(), c->lens,
                        c->roll, c->lensTrack.KeyCount(), c->rollTrack.KeyCount());
            if (auto* p = static_cast<qarProjectorCamera*>(n->Cast(KindProjectorCamera)))
                std::printf(" buffer %d field of view %g", p->bufferSize, p->fieldOfView);
        }
        if (auto* m = static_cast<qarMesh*>(n->Cast(KindMesh)))
            std::printf(" vertices %d mapping %d faces %d morph frames %zu (mode %u, %u to %u) face events %zu%s",
                        m->vertexCount, m->texCoordCount, m->faceCount, m->morphFrames.size(), unsigned(m->morphFlags),
                        unsigned(m->morphStart), unsigned(m->morphEnd), m->faceEvents.size(),
                        m->optionWord ? "" : " (off)");
        if (auto* sp = static_cast<qarSprite*>(n->Cast(KindSprite)))
            std::printf(" size %g bitmap %s%s", sp->size, BitmapName(s, sp->bitmap).c_str(),
                        sp->spin ? " spinning" : "");
        std::printf("\n");
    }

    std::printf("camera table: %zu\n", s.cameraTable.size());
    // An entry whose camera is null prints "-".
    for (const auto& [frame, camera] : s.cameraTable)
        std::printf("  from frame %d %s\n", frame, NodeName(camera).c_str());
}

const InfoCommandRegistrar registrar([](CLI::App& app, int& status) {
    auto* cmd = app.add_subcommand("scene", "Describe a scene file inside a pack");
    auto name = std::make_shared<std::string>();
    auto pack = std::make_shared<std::string>("pack.dat");
    cmd->add_option("name", *name, "Scene file name inside the pack")->required();
    cmd->add_option("--pack", *pack, "Pack archive")->capture_default_str();
    cmd->callback([name, pack, &status]() {
        qarPackName = pack->c_str();
        try {
            // Declared inside the try so the scene is destroyed, after success or an exception,
            // before qarEmptyImageCache runs below.
            qarScene s;
            s.Load(name->c_str(), 0);
            PrintScene(s, name->c_str());
            status = 0;
        } catch (const qarException& e) {
            std::fprintf(stderr, "%s\n", e.message.GetText());
            status = 1;
        }
        // No engine system here to empty the image cache on the way out.
        qarEmptyImageCache();
    });
});

}  // namespace
