#pragma once
// The polygon rasterizer: turns one screen-space polygon into its visible spans in qarSpans,
// in four stages (one file each): setup (reference triangle, gradients, texture level),
// clipping (top, left and right viewport edges), scan conversion (16.16 edges stepped exactly)
// and span-buffer insertion (per-scan-line lists of drawn segments; nearer wins, ties go to
// the new polygon). It never touches a pixel: the span fillers do that afterwards.

#include "raster/qarSpan.h"

#include <cstdint>

struct qarVertex;
struct qarTexCoord;

// Where the rasterizer draws: the viewport of a raster target.
struct qarRasterSurface {
    uint8_t* origin;  // address of viewport pixel (0, 0)
    int32_t pitch;    // bytes from one scan line to the next
    int32_t bytesPerPixel;
    int32_t viewWidth;  // 1 .. any; viewHeight 1 .. QAR_DEVICE_SCAN_LINE_ARRAY_SIZE
    int32_t viewHeight;
    qarSpanNode** lines;  // span list of viewport line 0, then line 1, ... (viewHeight entries)
    double inverseFar;    // 1/z = depth * depthUnit + inverseFar
    double depthUnit;
};

// Shift constants of a texture's levels, for the level choice: level 0 is the full-size
// power-of-two version, levels 1..7 the mip levels.
struct qarTextureShifts {
    int32_t shiftA, shiftB;  // of the texture itself
    int32_t shiftC[8];       // per level: u shift right
    int32_t shiftD[8];       // per level: v shift left (right when negative)
};

// Texture level (0..7) from the gradients of u and v in their raw units (256.0 = full size):
// G = ((|du/dx| + |dv/dx|) << (shiftA - m)) + ((|du/dy| + |dv/dy|) << (shiftB - m)),
// m = min(shiftA, shiftB); q = 256 / ((G >> 18) + 1) - 1; level 7 - (highest bit of q), where
// q = 0 counts as bit 1; a quotient of 0 (minified past every level) gives level 7.
int qarChooseTextureLevel(const qarTextureShifts& texture, int64_t dudx, int64_t dvdx, int64_t dudy, int64_t dvdy);

// Attribute flags of a polygon: what its corners carry into the spans (qarRasterPolygon::attributes,
// and the attributes a material asks for).
enum qarMaterialAttribute : uint32_t {
    AttributeTexture = 0x01,      // u, v of a texture
    AttributeEnvironment = 0x02,  // u, v of an environment map (left out under AttributePerspective)
    AttributeDepth = 0x10,        // depth for the span buffer
    AttributePerspective = 0x20,  // u/z, v/z, 1/z for perspective-correct texturing
    AttributeProjector = 0x40,    // with AttributePerspective: the projector camera's view coordinates
    // Either of these leaves the affine path of triangles and quadrilaterals.
    AttributesNotAffine = AttributeEnvironment | AttributePerspective,
};

// One polygon to draw. Vertices in screen order, anticlockwise on screen (y down).
struct qarRasterPolygon {
    int count;  // 3 .. QAR_RASTER_MAX_INPUT
    qarVertex* const* vertices;
    qarTexCoord* const* texCoords;    // null: no texture coordinates (u, v read as 0)
    uint32_t flags;                   // face flags (FaceProjected: seen by a projector camera)
    uint32_t attributes;              // qarMaterialAttribute bits
    const qarTextureShifts* texture;  // for AttributeTexture: the texture's levels; null: level 0, no shifts
};

// Most corners of an input polygon (the mirror pass copies into arrays of this size).
constexpr int QAR_RASTER_MAX_INPUT = 32;

// Bottom limit beyond which a polygon is cut at the viewport's bottom edge before scanning
// (keeps the 16.16 arithmetic in range); nearer polygons are simply cut by the scan converter.
constexpr double QAR_RASTER_FAR_BOTTOM = 4194304.0;

// Pixels of the surface's viewport that no segment of its span lists covers: the count of what
// a frame's polygons left undrawn (the parts never clear, so those pixels keep older frames).
// One walk of the lists, for tools and tests; drawing never calls it.
uint64_t qarUncoveredPixels(const qarRasterSurface& surface);

// Draws a polygon into the span buffer. clip: clip against the viewport edges (a polygon with
// a vertex outside the viewport is clipped even when clip is false). mirror: reverse the
// vertex order first. Non-finite coordinates, zero area, or more than QAR_RASTER_MAX_INPUT
// corners draw nothing. Returns the number of spans left in qarSpans (0: nothing visible) and
// the chosen texture level in *level (0 when untextured).
int qarRasterize(const qarRasterSurface& surface, const qarRasterPolygon& polygon, bool clip, bool mirror, int* level);
