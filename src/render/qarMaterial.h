#pragma once
// qarMaterial: how the faces that use it are filled. The material is also the block the span
// fillers read: the renderer stores the face being drawn and its owner in it before each draw,
// and the scene stores a mirror's reflection image in it once per frame.

#include "core/qarVector.h"
#include "raster/qarRasterizer.h"

#include <cstdint>
#include <vector>

class qarBitmap;
class qarMaterial;
class qarMesh;
class qarDrawOwner;
struct qarFace;

// A span filler: writes the pixels of the spans the rasterizer has just produced for one
// polygon, reading its material's members directly.
using qarFiller = void (*)(qarMaterial* material);

// Mode bits of qarMaterial::type.
enum qarMaterialMode : uint32_t {
    MaterialTextured = 0x001,
    MaterialPerspective = 0x008,
    MaterialHalf = 0x010,
    MaterialEnvironment = 0x020,
    MaterialAdditive = 0x100,
    MaterialKeyed = 0x200,
    MaterialScreenEnvironment = 0x400,
    MaterialMirror = 0x800,
    // The see-through modes: their faces are sorted after every opaque one and left out of the
    // projector cameras' ID buffers.
    MaterialSeeThrough = MaterialHalf | MaterialAdditive | MaterialKeyed,
};

class qarMaterial {
public:
    // Stores the fields, clears the mirror members and the face list, computes colour, then
    // selects the fillers and attributes for the type.
    qarMaterial(uint32_t type, qarBitmap* map1, qarBitmap* map2, qarBitmap* map3, int32_t parameter, uint8_t levelA,
                uint8_t levelB, uint8_t red, uint8_t green, uint8_t blue);
    qarMaterial(const qarMaterial&) = delete;
    qarMaterial& operator=(const qarMaterial&) = delete;

    // Appends a face to the mirror's face list.
    void AddFace(qarFace* face);
    // Binds a mirror to its one mesh: another mesh throws qarAbort
    // "Mirror material must belong to only one object!".
    void SetOwner(qarMesh* mesh);
    bool IsMirror() const { return (type & MaterialMirror) != 0; }

    uint32_t type;
    uint32_t attributes = AttributeDepth;
    qarBitmap* map1;  // texture
    qarBitmap* map2;  // environment map
    qarBitmap* map3;  // stored and saved only
    int32_t parameter;
    uint8_t levelA, levelB;
    uint8_t red, green, blue;
    qarFiller mainFiller = nullptr;    // every visible span of every face
    qarFiller secondFiller = nullptr;  // second pass, or null

    // Filler parameters.
    uint16_t colour;                       // RGB565 of red, green, blue
    qarBitmap* textureLevel = nullptr;     // level the fillers sample
    qarBitmap* secondTexture = nullptr;    // environment map of the two-stage modes
    qarFace* currentFace = nullptr;        // face being drawn
    qarDrawOwner* currentOwner = nullptr;  // the mesh whose face it is, or null
    void* mirrorImage = nullptr;           // this frame's reflection, or null
    uint8_t* mirrorOrigin = nullptr;       // draw-buffer address of the mirror rectangle's top-left
    int32_t mirrorImagePitch = 0;          // bytes per image row (2 x its width)
    int32_t mirrorScreenPitch = 0;         // bytes per draw-buffer row
    int32_t mirrorImageRows = 0;           // rows of the image (the mirror copy reads no further)
    void* mirrorPassImage = nullptr;       // image of the pass in progress

    // map1's level shifts as polygon setup takes them, read under map1->levelSerial
    // textureShiftsSerial (0: not read yet); see qarRasterizeFace.
    qarTextureShifts textureShifts{};
    uint64_t textureShiftsSerial = 0;

    std::vector<qarFace*> faces;  // mirrors: every face that uses the material
    qarMesh* owner = nullptr;     // mirrors: the one mesh those faces belong to

private:
    // Filler and attribute choice by type; part of the span-filler work.
    void SelectFillers();
};

// RGB565 of an 8-bit colour: (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3).
constexpr uint16_t qarRgb565(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Flat white, type 0: faces without a material and the ID-buffer target draw with it.
qarMaterial& qarDefaultMaterial();
