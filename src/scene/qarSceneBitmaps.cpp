#include "scene/qarSceneBitmaps.h"

#include "assets/qarFileBitmap.h"
#include "render/qarMaterial.h"
#include "scene/qarSceneWriter.h"

qarBitmap* qarSceneLoadBitmap(const char* name, int mipMask)
{
    return qarLoadImage(name, mipMask);
}

void qarScenePreloadMaterial(qarMaterial* m)
{
    if (m->map1) {
        m->map1->pow2Version->GetPixels(QAR_PIXEL_RGB565);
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
    bitmap->Save(w.Stream(), w.Name().GetText());
}
