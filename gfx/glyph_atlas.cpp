// Shelf packing of glyph bitmaps and the atlas texture's uploads.

#include "gfx/glyph_atlas.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cassert>

namespace {

void MarkChanged(GlyphAtlas& atlas, int32_t top, int32_t bottom)
{
    if (atlas.dirtyTop >= atlas.dirtyBottom) {
        atlas.dirtyTop = top;
        atlas.dirtyBottom = bottom;
    } else {
        atlas.dirtyTop = std::min(atlas.dirtyTop, top);
        atlas.dirtyBottom = std::max(atlas.dirtyBottom, bottom);
    }
}

// Doubles the height until rows fit; false when they cannot.
bool GrowTo(GlyphAtlas& atlas, int32_t rows)
{
    // Failing here, before the loop, is what lets the loop end: with rows at most maxHeight, the
    // clamp always reaches enough height. From 64 rows, asking for 150 with a limit of 256 goes
    // 128, then 256. The start height must be positive, which InitAtlas asserts.
    if (rows > atlas.maxHeight)
        return false;
    int32_t height = atlas.height;
    while (height < rows)
        height = std::min(height * 2, atlas.maxHeight);
    if (height != atlas.height) {
        // The width is fixed, so existing rows keep their offsets and their glyphs stay in place;
        // the added rows start at zero coverage.
        atlas.pixels.resize(static_cast<size_t>(atlas.width) * static_cast<size_t>(height), 0);
        atlas.height = height;
    }
    return true;
}

}  // namespace

void InitAtlas(GlyphAtlas& atlas, int32_t width, int32_t initialHeight, int32_t maxHeight)
{
    assert(width > 0 && initialHeight > 0 && initialHeight <= maxHeight && "an atlas needs a positive size");
    atlas = GlyphAtlas();
    atlas.width = width;
    atlas.height = initialHeight;
    atlas.maxHeight = maxHeight;
    atlas.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(initialHeight), 0);
}

bool PlaceInAtlas(GlyphAtlas& atlas, int32_t width, int32_t height, int32_t& x, int32_t& y)
{
    if (width <= 0 || height <= 0 || width > atlas.width || height > atlas.maxHeight)
        return false;
    if (atlas.shelfX + width > atlas.width) {
        // The open shelf is full across: a new one starts below it.
        atlas.shelfY += atlas.shelfHeight;
        atlas.shelfX = 0;
        atlas.shelfHeight = 0;
    }
    // Grows to the bottom of the open shelf as it will be with this glyph. For example, shelfY 96,
    // shelfHeight 12 and a glyph 18 high need 114 rows.
    if (!GrowTo(atlas, atlas.shelfY + std::max(atlas.shelfHeight, height)))
        return false;
    x = atlas.shelfX;
    y = atlas.shelfY;
    atlas.shelfX += width;
    atlas.shelfHeight = std::max(atlas.shelfHeight, height);
    MarkChanged(atlas, y, y + height);
    return true;
}

// Only the packing position restarts. Pixels and the changed range are kept, and old coverage is
// overwritten as glyphs are placed again. The new generation tells holders of earlier positions
// that those positions are stale.
void EmptyAtlas(GlyphAtlas& atlas)
{
    atlas.shelfX = 0;
    atlas.shelfY = 0;
    atlas.shelfHeight = 0;
    ++atlas.generation;
}

void UploadAtlas(GlyphAtlas& atlas)
{
    // New storage is made when there is no texture yet or the CPU copy grew since the last upload.
    // Otherwise only the changed rows are sent, and nothing is sent when none changed.
    const bool resized = atlas.texture == 0 || atlas.textureHeight != atlas.height;
    if (!resized && atlas.dirtyTop >= atlas.dirtyBottom)
        return;
    if (atlas.texture == 0) {
        glGenTextures(1, &atlas.texture);
        glBindTexture(GL_TEXTURE_2D, atlas.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    } else {
        glBindTexture(GL_TEXTURE_2D, atlas.texture);
    }
    // Each row is width bytes of one channel, which need not be a multiple of 4. The setting goes
    // back to the GL default of 4 afterwards.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (resized) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas.width, atlas.height, 0, GL_RED, GL_UNSIGNED_BYTE,
                     atlas.pixels.data());
        atlas.textureHeight = atlas.height;
    } else {
        const size_t first = static_cast<size_t>(atlas.dirtyTop) * static_cast<size_t>(atlas.width);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, atlas.dirtyTop, atlas.width, atlas.dirtyBottom - atlas.dirtyTop,
                        GL_RED, GL_UNSIGNED_BYTE, atlas.pixels.data() + first);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    atlas.dirtyTop = atlas.dirtyBottom = 0;
}

void DestroyAtlas(GlyphAtlas& atlas, bool live)
{
    if (live && atlas.texture != 0)
        glDeleteTextures(1, &atlas.texture);
    atlas = GlyphAtlas();
}
