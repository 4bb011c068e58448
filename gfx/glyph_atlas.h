// Glyph atlas of the text layer: one single-channel texture of glyph
// coverage packed in shelves, with the CPU copy it is filled from. It grows
// by doubling its height up to a fixed limit; when that is full the caller
// empties it as a whole, so its memory stays bounded. Owned by one font
// wrapper; its texture lives until DestroyAtlas.
#pragma once

#include <cstdint>
#include <vector>

struct GlyphAtlas {
    int32_t width = 0;            // pixels; fixed by InitAtlas
    int32_t height = 0;           // rows of the CPU copy; doubles as glyphs need room
    int32_t maxHeight = 0;        // rows; the atlas never grows past this
    std::vector<uint8_t> pixels;  // coverage 0..255, width x height, top row first
    int32_t shelfX = 0;           // next free column of the open shelf
    int32_t shelfY = 0;           // top row of the open shelf
    int32_t shelfHeight = 0;      // rows of the tallest glyph in the open shelf
    int32_t dirtyTop = 0;         // rows [dirtyTop, dirtyBottom) changed since the last upload
    int32_t dirtyBottom = 0;
    uint32_t generation = 1;    // counts EmptyAtlas calls: a glyph placed in another one is gone
    uint32_t texture = 0;       // GL texture; 0 until the first upload
    int32_t textureHeight = 0;  // rows of the texture's storage
};

// An empty atlas of width x initialHeight that may grow to maxHeight rows.
void InitAtlas(GlyphAtlas& atlas, int32_t width, int32_t initialHeight, int32_t maxHeight);

// Room for a width x height bitmap at (x, y), growing the atlas when the
// shelves below run out. False when it cannot fit even at the largest size:
// the caller empties the atlas or gives up on the glyph. The rectangle is
// marked changed; the caller writes all of its pixels.
bool PlaceInAtlas(GlyphAtlas& atlas, int32_t width, int32_t height, int32_t& x, int32_t& y);

// Forgets every placed glyph (a new generation); the size is kept.
void EmptyAtlas(GlyphAtlas& atlas);

// Brings the texture up to date with the CPU copy: new storage when the
// atlas grew, else only the changed rows. Needs the GL context current.
void UploadAtlas(GlyphAtlas& atlas);

// Deletes the texture when live (the GL context that made it is current)
// and frees the CPU copy.
void DestroyAtlas(GlyphAtlas& atlas, bool live);
