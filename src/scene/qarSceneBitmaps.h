#pragma once
// The scene file's side of bitmaps: loading a bitmap record's image, writing a record, and the
// preload that makes the textures' RGB565 pixels resident at load time.

class qarBitmap;
class qarMaterial;
class qarSceneWriter;

// The image of a bitmap record, shared through the image cache.
qarBitmap* qarSceneLoadBitmap(const char* name, int mipMask);
// Locks the RGB565 pixels of map 1's power-of-two version and of its seven mip levels, and of
// the 256 x 256 versions of maps 2 and 3 when they exist. The locks are kept for good.
void qarScenePreloadMaterial(qarMaterial* material);
// Locks a sprite bitmap's own RGB565 pixels for good.
void qarScenePreloadSprite(qarBitmap* bitmap);
// The bitmap record: tag 0x4010, file name, mip mask.
void qarSceneWriteBitmap(qarSceneWriter& writer, qarBitmap* bitmap);
