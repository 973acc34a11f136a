/*
 * Builds a material, choosing its fillers from its type, and keeps for a mirror its faces and the
 * one mesh that owns them.
 */
#include "render/qarMaterial.h"

#include "core/qarException.h"

#include <new>

qarMaterial::qarMaterial(uint32_t type, qarBitmap* map1, qarBitmap* map2, qarBitmap* map3, int32_t parameter,
                         uint8_t levelA, uint8_t levelB, uint8_t red, uint8_t green, uint8_t blue)
    : type(type), map1(map1), map2(map2), map3(map3), parameter(parameter), levelA(levelA), levelB(levelB), red(red),
      green(green), blue(blue), colour(qarRgb565(red, green, blue))
{
    // A later change to type does not select the fillers again.
    SelectFillers();
}

void qarMaterial::AddFace(qarFace* face)
{
    try {
        faces.push_back(face);
    } catch (const std::bad_alloc&) {
        throw qarAbort(qarOutOfMemory);
    }
}

void qarMaterial::SetOwner(qarMesh* mesh)
{
    // Setting the same mesh again is accepted, but once bound even null throws.
    if (owner && owner != mesh)
        throw qarAbort("Mirror material must belong to only one object!");
    owner = mesh;
}

qarMaterial& qarDefaultMaterial()
{
    // Built on the first call and shared by every caller; white packs to 0xFFFF.
    static qarMaterial material(0, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    return material;
}
