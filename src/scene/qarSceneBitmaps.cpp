/*
 * Ties the scene file to the image code: loads a record's image through the cache, asks for RGB565
 * pixels ahead of first use, and writes bitmap records.
 */
#include "scene/qarSceneBitmaps.h"

#include "assets/qarFileBitmap.h"
#include "core/qarException.h"
#include "render/qarMaterial.h"
#include "scene/qarSceneWriter.h"

#include <cstdio>

qarBitmap* qarSceneLoadBitmap(const char* name, int mipMask) { return qarLoadImage(name, mipMask); }

void qarScenePreloadMaterial(qarMaterial* m)
{
    if (m->map1) {
        m->map1->pow2Version->GetPixels(QAR_PIXEL_RGB565);
        // A level may be absent, so null entries are skipped.
        for (qarBitmap* level : m->map1->mipLevels)
            if (level)
                level->GetPixels(QAR_PIXEL_RGB565);
    }
    for (qarBitmap* map : {m->map2, m->map3})
        if (map && map->version256)
            map->version256->GetPixels(QAR_PIXEL_RGB565);
}

void qarScenePreloadSprite(qarBitmap* bitmap)
{
    if (bitmap)
        bitmap->GetPixels(QAR_PIXEL_RGB565);
}

void qarSceneWriteBitmap(qarSceneWriter& w, qarBitmap* bitmap)
{
    // Only images from files have a record; anything else would leave the table a record short.
    const long before = std::ftell(w.Stream());
    bitmap->Save(w.Stream(), w.Name().GetText());
    // An unmoved stream position means Save wrote nothing; when ftell failed with -1 beforehand,
    // the test is skipped.
    if (before >= 0 && std::ftell(w.Stream()) == before)
        throw qarLogic("Only images loaded from files can be saved in a scene file.");
}
