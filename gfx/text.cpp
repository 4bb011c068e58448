// Fonts and text: the factory (FreeType and a fontconfig configuration of its
// own), font wrappers (a face fontconfig picked, its glyph cache and atlas),
// and DrawString's decoding and layout. The GL side is text_pipeline.cpp,
// the atlas packing glyph_atlas.cpp.

#include "gfx/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <algorithm>
#include <cassert>
#include <cmath>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "gfx/device.h"
#include "gfx/glyph_atlas.h"
#include "gfx/text_pipeline.h"
#include "platform/system.h"

namespace {

// The pipeline of one device, shared by every wrapper made on it.
struct SharedPipeline {
    GfxDevice* device = nullptr;
    TextPipeline gl;
    int32_t users = 0;  // wrappers holding it
};

// A glyph at one (pixel size, smoothing): its metrics, and where its
// bitmap lies in the atlas when it was placed in the current generation.
struct CachedGlyph {
    int64_t advance = 0;            // 26.6 pixels along x
    int32_t left = 0;               // bitmap's first column, pixels right of the pen
    int32_t top = 0;                // bitmap's first row, pixels above the baseline
    int32_t width = 0, height = 0;  // bitmap pixels; 0 for a blank glyph
    int32_t atlasX = 0, atlasY = 0;
    uint32_t generation = 0;  // atlas generation of atlasX, atlasY; 0 never placed
};

// One pixel size of the face; the last eight sizes made are kept.
struct SizeSlot {
    FT_Size size = nullptr;
    int32_t key = 0;       // size in 26.6 pixels
    int64_t ascender = 0;  // 26.6 pixels above the baseline
};

// A glyph of the line being laid out.
struct LaidGlyph {
    CachedGlyph* glyph;
    FT_UInt index;
    int64_t pen;  // 26.6 pixels from the line's origin
};

// Atlas: as wide as the driver allows up to 1024 columns, starting at 64
// rows and growing to 2048 (2 MiB of coverage, as much again in the
// texture). A line of any text fits many times over at the sizes the game
// uses; a flood of distinct glyphs empties it now and then instead of
// growing further.
constexpr int32_t kAtlasWidth = 1024;
constexpr int32_t kAtlasInitialHeight = 64;
constexpr int32_t kAtlasMaxHeight = 2048;
// Metrics of blank glyphs take no atlas room; this bounds them too.
constexpr size_t kMaxCachedGlyphs = 32768;
constexpr size_t kMaxSizeSlots = 8;

TextDrawRecorder textDrawRecorder = nullptr;

// The generic family tried after the named one, so a machine without the
// family still draws with a font of the same kind.
const char* GenericFamilyOf(const std::wstring& family)
{
    if (family == L"Arial")
        return "sans-serif";
    if (family == L"Consolas")
        return "monospace";
    return nullptr;
}

// The best loadable scalable font for family: its face and file. Fails with
// E_FONT_NOT_FOUND_RESULT when nothing matches at all, and with
// E_FONT_FILE_FORMAT_RESULT when matches exist but none can be read.
int32_t OpenFace(FT_Library library, FcConfig* config, const std::wstring& family, FT_Face& face,
                 std::string& file)
{
    face = nullptr;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr)
        return E_OUTOFMEMORY_RESULT;
    const std::string name = ToUtf8(family);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    if (const char* generic = GenericFamilyOf(family))
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    FcResult matched = FcResultNoMatch;
    FcFontSet* fonts = FcFontSort(config, pattern, FcTrue, nullptr, &matched);
    int32_t result = E_FONT_NOT_FOUND_RESULT;
    for (int i = 0; fonts != nullptr && i < fonts->nfont && face == nullptr; ++i) {
        // The configuration's rules for the font picked apply as they do
        // for any program asking fontconfig for a match.
        FcPattern* font = FcFontRenderPrepare(config, pattern, fonts->fonts[i]);
        FcChar8* path = nullptr;
        int index = 0;
        if (font != nullptr && FcPatternGetString(font, FC_FILE, 0, &path) == FcResultMatch) {
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            result = E_FONT_FILE_FORMAT_RESULT;
            FT_Face candidate = nullptr;
            if (FT_New_Face(library, reinterpret_cast<const char*>(path), index, &candidate) == 0) {
                if (FT_IS_SCALABLE(candidate)) {
                    face = candidate;
                    file = reinterpret_cast<const char*>(path);
                } else {
                    FT_Done_Face(candidate);
                }
            }
        }
        if (font != nullptr)
            FcPatternDestroy(font);
    }
    if (fonts != nullptr)
        FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
    return face != nullptr ? S_OK_RESULT : result;
}

SharedPipeline* AcquirePipeline(std::vector<SharedPipeline*>& pipelines, GfxDevice* device)
{
    for (SharedPipeline* shared : pipelines)
        if (shared->device == device) {
            ++shared->users;
            return shared;
        }
    auto* shared = new SharedPipeline;
    std::string diagnostics;
    // Building the pipeline binds GL objects of its own: the device issues
    // what it holds back first and sets its state afresh afterwards.
    const auto forget = [device] {
        if (device->immediateContext != nullptr)
            ForgetAppliedState(device->immediateContext);
    };
    forget();
    const bool built = CreateTextPipeline(shared->gl, device, diagnostics);
    forget();
    if (!built) {
        WriteStandardError("The text program could not be built; fonts cannot be drawn:\n" + diagnostics +
                           "\n");
        DestroyTextPipeline(shared->gl);
        delete shared;
        return nullptr;
    }
    shared->device = device;
    shared->users = 1;
    pipelines.push_back(shared);
    return shared;
}

// The code point at text[i]; i moves past a surrogate pair. A lone
// surrogate and anything past U+10FFFF become U+FFFD.
char32_t NextCodePoint(std::wstring_view text, size_t& i)
{
    const uint32_t unit = static_cast<uint32_t>(text[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
        const uint32_t low = static_cast<uint32_t>(text[i + 1]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++i;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    if ((unit >= 0xD800 && unit <= 0xDFFF) || unit > 0x10FFFF)
        return 0xFFFD;
    return unit;
}

bool IsControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Floor of a 26.6 value in whole pixels.
int64_t FloorPixels(int64_t value)
{
    return value >= 0 ? value / 64 : -((-value + 63) / 64);
}

}  // namespace

// A face opened ahead of its wrapper, with the file it came from.
struct OpenedFace {
    std::wstring family;
    FT_Face face = nullptr;
    std::string file;
};

struct FontLookup {
    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    std::vector<OpenedFace> faces;  // of library
};

struct FontFactory {
    FT_Library library = nullptr;
    FcConfig* config = nullptr;  // loaded for this factory; the process-wide one is never touched
    std::vector<SharedPipeline*> pipelines;
    std::vector<OpenedFace> openedFaces;  // of library, opened ahead; taken by wrappers
    int32_t refCount = 1;
};

namespace {

// What OpenFontsAhead opened, handed over by UseOpenedFonts until a
// factory takes it.
OpenedFonts handedOverFonts;

}  // namespace

struct FontWrapper {
    FontFactory* factory = nullptr;  // one reference held
    GfxDevice* device = nullptr;     // one reference held
    SharedPipeline* pipeline = nullptr;
    std::wstring family;
    std::string file;
    FT_Face face = nullptr;
    std::vector<SizeSlot> sizes;  // least recently made first
    GlyphAtlas atlas;
    std::unordered_map<uint64_t, CachedGlyph> glyphs;  // by GlyphKey
    std::vector<LaidGlyph> line;                       // DrawString's scratch
    std::vector<TextVertex> vertices;                  // DrawString's scratch
    uint32_t atlasResets = 0;
    uint64_t draws = 0;
    int32_t refCount = 1;
};

namespace {

SizeSlot* UseSize(FontWrapper& font, int32_t key)
{
    for (SizeSlot& slot : font.sizes)
        if (slot.key == key)
            return &slot;
    if (font.sizes.size() >= kMaxSizeSlots) {
        FT_Done_Size(font.sizes.front().size);
        font.sizes.erase(font.sizes.begin());
    }
    SizeSlot slot;
    slot.key = key;
    if (FT_New_Size(font.face, &slot.size) != 0)
        return nullptr;
    if (FT_Activate_Size(slot.size) != 0 || FT_Set_Char_Size(font.face, 0, key, 72, 72) != 0) {
        FT_Done_Size(slot.size);
        return nullptr;
    }
    slot.ascender = font.face->size->metrics.ascender;
    font.sizes.push_back(slot);
    return &font.sizes.back();
}

uint64_t GlyphKey(int32_t sizeKey, bool aliased, FT_UInt index)
{
    return (static_cast<uint64_t>(sizeKey) << 33) | (static_cast<uint64_t>(aliased) << 32) | index;
}

// Copies the rendered bitmap of the face's glyph slot into the atlas at the
// glyph's place: coverage as it is when smoothed, 0 or 255 when aliased.
void CopyBitmap(GlyphAtlas& atlas, const FT_Bitmap& bitmap, const CachedGlyph& glyph)
{
    const int pitch = bitmap.pitch;
    const unsigned char* first =
        pitch >= 0 ? bitmap.buffer : bitmap.buffer - static_cast<ptrdiff_t>(pitch) * (glyph.height - 1);
    for (int32_t row = 0; row < glyph.height; ++row) {
        const unsigned char* source = first + static_cast<ptrdiff_t>(pitch) * row;
        uint8_t* target = &atlas.pixels[static_cast<size_t>(glyph.atlasY + row) * atlas.width + glyph.atlasX];
        for (int32_t column = 0; column < glyph.width; ++column) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                target[column] = (source[column >> 3] & (0x80 >> (column & 7))) != 0 ? 255 : 0;
            else
                target[column] = source[column];
        }
    }
}

// Loads and renders glyph index at slot's size into glyph: its metrics, and
// its bitmap into the atlas when there is room (generation tells). A glyph
// FreeType cannot load stays blank with no advance.
void Rasterise(FontWrapper& font, const SizeSlot& slot, bool aliased, FT_UInt index, CachedGlyph& glyph)
{
    if (font.face->size != slot.size && FT_Activate_Size(slot.size) != 0)
        return;
    const FT_Int32 load = FT_LOAD_NO_BITMAP | (aliased ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(font.face, index, load) != 0)
        return;
    FT_GlyphSlot loaded = font.face->glyph;
    glyph.advance = loaded->advance.x;
    if (FT_Render_Glyph(loaded, aliased ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
        return;
    const FT_Bitmap& bitmap = loaded->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
        return;
    glyph.left = loaded->bitmap_left;
    glyph.top = loaded->bitmap_top;
    glyph.width = static_cast<int32_t>(bitmap.width);
    glyph.height = static_cast<int32_t>(bitmap.rows);
    if (glyph.width == 0 || glyph.height == 0)
        return;
    if (!PlaceInAtlas(font.atlas, glyph.width, glyph.height, glyph.atlasX, glyph.atlasY))
        return;
    glyph.generation = font.atlas.generation;
    CopyBitmap(font.atlas, bitmap, glyph);
}

// Lays text out from pen 0 into font.line: every drawable character's glyph
// and pen position. Returns the pen after the last glyph. With stopPen set,
// stops once the pen passes it (nothing after can show).
int64_t LayOut(FontWrapper& font, const SizeSlot& slot, bool aliased, std::wstring_view text, int64_t stopPen)
{
    font.line.clear();
    int64_t pen = 0;
    for (size_t i = 0; i < text.size() && pen <= stopPen; ++i) {
        const char32_t c = NextCodePoint(text, i);
        if (c == 0)
            break;
        if (IsControl(c))
            continue;
        const FT_UInt index = FT_Get_Char_Index(font.face, c);
        auto [entry, inserted] = font.glyphs.try_emplace(GlyphKey(slot.key, aliased, index));
        if (inserted)
            Rasterise(font, slot, aliased, index, entry->second);
        font.line.push_back({&entry->second, index, pen});
        pen += entry->second.advance;
    }
    return pen;
}

void PushQuad(std::vector<TextVertex>& vertices, int64_t x, int64_t y, const CachedGlyph& glyph, uint32_t color)
{
    const float left = static_cast<float>(x), top = static_cast<float>(y);
    const float right = left + static_cast<float>(glyph.width),
                bottom = top + static_cast<float>(glyph.height);
    const float u0 = static_cast<float>(glyph.atlasX), v0 = static_cast<float>(glyph.atlasY);
    const float u1 = u0 + static_cast<float>(glyph.width), v1 = v0 + static_cast<float>(glyph.height);
    vertices.push_back({left, top, u0, v0, color});
    vertices.push_back({right, top, u1, v0, color});
    vertices.push_back({right, bottom, u1, v1, color});
    vertices.push_back({left, top, u0, v0, color});
    vertices.push_back({right, bottom, u1, v1, color});
    vertices.push_back({left, bottom, u0, v1, color});
}

// Forgets every glyph placed in the atlas, drawing first the queued quads
// that still use them.
void EmptyFontAtlas(FontWrapper& font)
{
    IssueQueuedTextOf(font.pipeline->gl, font.atlas);
    EmptyAtlas(font.atlas);
    ++font.atlasResets;
}

// Turns font.line into quads of the glyphs that fall inside a width x
// height target, placing in the atlas those not in its current generation.
// False when one of them found no room.
bool BuildQuads(FontWrapper& font, const SizeSlot& slot, bool aliased, int64_t originX, int64_t baseline,
                int32_t width, int32_t height, uint32_t color)
{
    font.vertices.clear();
    bool complete = true;
    for (const LaidGlyph& laid : font.line) {
        CachedGlyph& glyph = *laid.glyph;
        if (glyph.width == 0)
            continue;
        const int64_t x = FloorPixels(originX + laid.pen + 32) + glyph.left;
        const int64_t y = baseline - glyph.top;
        if (x >= width || y >= height || x + glyph.width <= 0 || y + glyph.height <= 0)
            continue;
        if (glyph.generation != font.atlas.generation) {
            Rasterise(font, slot, aliased, laid.index, glyph);
            if (glyph.generation != font.atlas.generation) {
                complete = false;
                continue;
            }
        }
        PushQuad(font.vertices, x, y, glyph, color);
    }
    return complete;
}

// FreeType and fontconfig's configuration, both or neither:
// E_OUTOFMEMORY_RESULT without FreeType, E_FAIL_RESULT without a configuration.
int32_t OpenFontLibraries(FT_Library& library, FcConfig*& config)
{
    if (FT_Init_FreeType(&library) != 0)
        return E_OUTOFMEMORY_RESULT;
    config = FcInitLoadConfigAndFonts();
    if (config == nullptr) {
        FT_Done_FreeType(library);
        library = nullptr;
        return E_FAIL_RESULT;
    }
    return S_OK_RESULT;
}

}  // namespace

void FontLookupDeleter::operator()(FontLookup* lookup) const
{
    if (lookup->config != nullptr)
        FcConfigDestroy(lookup->config);
    if (lookup->library != nullptr)
        FT_Done_FreeType(lookup->library);  // with its faces
    delete lookup;
}

namespace {

OpenedFonts OpenFonts(const std::vector<std::wstring>& families)
{
    OpenedFonts lookup(new FontLookup);
    if (Failed(OpenFontLibraries(lookup->library, lookup->config)))
        return nullptr;
    for (const std::wstring& family : families) {
        OpenedFace opened{family, nullptr, {}};
        if (!Failed(OpenFace(lookup->library, lookup->config, family, opened.face, opened.file)))
            lookup->faces.push_back(std::move(opened));
    }
    return lookup;
}

}  // namespace

std::future<OpenedFonts> OpenFontsAhead(const std::vector<std::wstring>& families)
{
    try {
        return std::async(std::launch::async, OpenFonts, families);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, OpenFonts, families);
    }
}

void UseOpenedFonts(OpenedFonts fonts)
{
    handedOverFonts = std::move(fonts);
}

int32_t CreateFontFactory(uint32_t version, FontFactory** factory)
{
    if (factory == nullptr)
        return E_INVALIDARG_RESULT;
    *factory = nullptr;
    if (version != kFontFactoryVersion)
        return E_INVALIDARG_RESULT;
    if (handedOverFonts != nullptr) {
        const OpenedFonts lookup = std::move(handedOverFonts);
        auto* made = new FontFactory;
        made->library = std::exchange(lookup->library, nullptr);
        made->config = std::exchange(lookup->config, nullptr);
        made->openedFaces = std::move(lookup->faces);
        *factory = made;
        return S_OK_RESULT;
    }
    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    const int32_t opened = OpenFontLibraries(library, config);
    if (opened == E_FAIL_RESULT)
        WriteStandardError(
            "fontconfig: no configuration could be loaded (FONTCONFIG_FILE, fonts.conf); "
            "no font can be found\n");
    if (Failed(opened))
        return opened;
    auto* made = new FontFactory;
    made->library = library;
    made->config = config;
    *factory = made;
    return S_OK_RESULT;
}

int32_t CreateFontWrapper(FontFactory* factory, GfxDevice* device, const std::wstring& family,
                          FontWrapper** font)
{
    if (font == nullptr)
        return E_INVALIDARG_RESULT;
    *font = nullptr;
    if (factory == nullptr || device == nullptr || CurrentDevice() != device)
        return E_INVALIDARG_RESULT;
    FT_Face face = nullptr;
    std::string file;
    const auto early = std::find_if(factory->openedFaces.begin(), factory->openedFaces.end(),
                                    [&](const OpenedFace& opened) { return opened.family == family; });
    if (early != factory->openedFaces.end()) {
        face = early->face;
        file = std::move(early->file);
        factory->openedFaces.erase(early);
    } else {
        const int32_t opened = OpenFace(factory->library, factory->config, family, face, file);
        if (Failed(opened))
            return opened;
    }
    SharedPipeline* pipeline = AcquirePipeline(factory->pipelines, device);
    if (pipeline == nullptr) {
        FT_Done_Face(face);
        return E_FAIL_RESULT;
    }

    auto* made = new FontWrapper;
    made->factory = factory;
    ++factory->refCount;
    made->device = device;
    ++device->refCount;  // dropped by Release(device) when the wrapper goes
    made->pipeline = pipeline;
    made->family = family;
    made->file = file;
    made->face = face;
    const int32_t columns = std::min(kAtlasWidth, device->maxTextureSize);
    InitAtlas(made->atlas, columns, kAtlasInitialHeight, std::min(kAtlasMaxHeight, device->maxTextureSize));
    *font = made;
    return S_OK_RESULT;
}

void DrawString(FontWrapper* font, GfxContext* context, std::wstring_view text, float size, float x, float y,
                uint32_t color, uint32_t flags)
{
    if (font == nullptr)
        return;
    if (textDrawRecorder != nullptr)
        textDrawRecorder(font, text, size, x, y, color, flags);
    // Positions beyond this many pixels cannot put a glyph on any target.
    constexpr float kFarthest = 16777216.0f;
    if (context == nullptr || context->device != font->device || CurrentDevice() != font->device ||
        context->renderTarget == nullptr || text.empty() || (color >> 24) == 0 || !(size > 0.0f) ||
        !(size <= kLargestTextSize) || !(std::fabs(x) < kFarthest) || !(std::fabs(y) < kFarthest))
        return;

    if (font->glyphs.size() > kMaxCachedGlyphs) {
        font->glyphs.clear();
        EmptyFontAtlas(*font);
    }
    const SizeSlot* slot = UseSize(*font, static_cast<int32_t>(std::lround(size * 64.0f)));
    if (slot == nullptr)
        return;
    const bool aliased = (flags & TEXT_ALIASED) != 0;
    const bool centred = (flags & TEXT_CENTER) != 0;
    const GfxTexture2D* target = context->renderTarget->texture;

    // Left-aligned text: a glyph whose pen lies past the right edge by more
    // than the size cannot reach back into the target, nor can any after it.
    const int64_t stopPen =
        centred ? INT64_MAX : std::llround((static_cast<double>(target->width) - x + 2.0 * size) * 64.0);
    const int64_t advance = LayOut(*font, *slot, aliased, text, stopPen);
    const double left = centred ? x - static_cast<double>(advance) / 128.0 : x;
    const int64_t originX = std::llround(left * 64.0);
    const int64_t baseline = FloorPixels(std::llround(static_cast<double>(y) * 64.0) + slot->ascender + 32);

    if (!BuildQuads(*font, *slot, aliased, originX, baseline, target->width, target->height, color)) {
        // The atlas is full: empty it and place this line's glyphs afresh.
        EmptyFontAtlas(*font);
        BuildQuads(*font, *slot, aliased, originX, baseline, target->width, target->height, color);
    }
    if (font->vertices.empty())
        return;
    QueueTextVertices(font->pipeline->gl, context, font->atlas, font->vertices.data(),
                      static_cast<uint32_t>(font->vertices.size()), font->draws);
}

std::wstring FontFamily(const FontWrapper* font)
{
    return font != nullptr ? font->family : std::wstring();
}

std::string FontFile(const FontWrapper* font)
{
    return font != nullptr ? font->file : std::string();
}

FontCacheFigures FontCacheFiguresOf(const FontWrapper* font)
{
    FontCacheFigures figures;
    if (font == nullptr)
        return figures;
    figures.atlasBytes = font->atlas.pixels.size();
    figures.cachedGlyphs = font->glyphs.size();
    figures.atlasResets = font->atlasResets;
    figures.draws = font->draws;
    return figures;
}

int32_t Release(FontFactory* factory)
{
    if (factory == nullptr)
        return 0;
    assert(factory->refCount > 0 && "Release needs a live factory");
    const int32_t left = --factory->refCount;
    if (left == 0) {
        assert(factory->pipelines.empty() && "wrappers hold their factory");
        FcConfigDestroy(factory->config);
        FT_Done_FreeType(factory->library);  // with any face opened ahead and never taken
        delete factory;
    }
    return left;
}

int32_t Release(FontWrapper* font)
{
    if (font == nullptr)
        return 0;
    assert(font->refCount > 0 && "Release needs a live font wrapper");
    const int32_t left = --font->refCount;
    if (left > 0)
        return left;
    const bool live = CurrentDevice() == font->device;
    IssueQueuedTextOf(font->pipeline->gl, font->atlas);
    DestroyAtlas(font->atlas, live);
    FT_Done_Face(font->face);  // frees its sizes too
    SharedPipeline* shared = font->pipeline;
    if (--shared->users == 0) {
        if (live)
            DestroyTextPipeline(shared->gl);
        std::vector<SharedPipeline*>& pipelines = font->factory->pipelines;
        pipelines.erase(std::find(pipelines.begin(), pipelines.end(), shared));
        delete shared;
    }
    Release(font->factory);
    Release(font->device);
    delete font;
    return 0;
}

void SetTextDrawRecorder(TextDrawRecorder recorder)
{
    textDrawRecorder = recorder;
}
