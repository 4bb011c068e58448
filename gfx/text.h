// Text: a small font library of our own with a factory, font wrappers and
// DrawString. fontconfig resolves a family name ("Arial", "Consolas") to an
// installed font, FreeType rasterises each glyph once per (font, pixel size,
// smoothing) into an atlas texture, and a string is drawn as textured quads
// straight into the render target bound on the context. Factories and
// wrappers live until released; a wrapper holds its factory.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct GfxDevice;
struct GfxContext;

struct FontFactory;  // opaque
struct FontWrapper;  // opaque

// The one version the factory answers to; any other is refused.
constexpr uint32_t kFontFactoryVersion = 0x110F;

// DrawString flags.
constexpr uint32_t TEXT_CENTER = 0x1;    // the text is centred horizontally on x
constexpr uint32_t TEXT_ALIASED = 0x20;  // glyphs drawn without smoothing

// The slow part of making a factory and wrappers for some families, done
// ahead: fontconfig's configuration loaded and the faces it picks opened.
// Owns what it opened until a factory takes it, and frees it otherwise.
struct FontLookup;
struct FontLookupDeleter {
    void operator()(FontLookup* lookup) const;
};
using OpenedFonts = std::unique_ptr<FontLookup, FontLookupDeleter>;

// Opens families on a thread of its own (where none can be started, when
// the result is asked for); null when the libraries cannot be loaded. The
// future's owner joins it.
std::future<OpenedFonts> OpenFontsAhead(const std::vector<std::wstring>& families);
// Hands opened fonts to the next CreateFontFactory (freeing any handed over
// before): it takes them, and its wrappers for these families take their
// faces; the fonts are the ones found without them. Anything not opened
// ahead is left for those calls to do, and report, again.
void UseOpenedFonts(OpenedFonts fonts);

int32_t CreateFontFactory(uint32_t version, FontFactory** factory);

// A wrapper for family on device, whose GL context must be current.
// fontconfig picks the installed font closest to family (a metric-compatible
// substitute, or a generic family of the same kind: sans-serif for "Arial",
// monospace for "Consolas"). Fails with E_FONT_NOT_FOUND_RESULT when nothing
// matches, E_FONT_FILE_FORMAT_RESULT when no match can be read, and names
// nothing: the caller reports.
int32_t CreateFontWrapper(FontFactory* factory, GfxDevice* device, const std::wstring& family,
                          FontWrapper** font);

// Draws text at once into the render target bound on context, in one GL
// draw: size in pixels, (x, y) in pixels from the target's top-left corner,
// y down and y the top of the text (the line's ascent starts there); color
// packed 0xAABBGGRR and alpha-blended; flags TEXT_CENTER and TEXT_ALIASED.
// One line: the text ends at its first U+0000; a UTF-16 surrogate pair is
// one character, a lone surrogate draws U+FFFD, control characters draw
// nothing and characters the font lacks draw its missing-glyph box. Depth is
// neither tested nor written. Reports nothing; a null font, an empty text, a
// size outside (0, kLargestTextSize] or a fully transparent colour draws
// nothing. Device draws after it set their whole state again.
void DrawString(FontWrapper* font, GfxContext* context, std::wstring_view text, float size, float x, float y,
                uint32_t color, uint32_t flags);

// Pixel sizes above this draw nothing.
constexpr float kLargestTextSize = 1024.0f;

// The family the wrapper was created for, as the caller named it.
std::wstring FontFamily(const FontWrapper* font);
// The font file fontconfig picked for it.
std::string FontFile(const FontWrapper* font);

// What a wrapper's glyph cache holds (tests and benchmarks).
struct FontCacheFigures {
    size_t atlasBytes = 0;     // coverage bytes of the atlas; its texture holds as many again
    size_t cachedGlyphs = 0;   // glyphs with metrics held, in the atlas or not
    uint32_t atlasResets = 0;  // times the atlas was full and emptied
    uint64_t draws = 0;        // GL draws made of the wrapper's queued strings (consecutive ones share one)
};
FontCacheFigures FontCacheFiguresOf(const FontWrapper* font);

// Each drops one reference and returns the references left; at zero the
// object and its GL objects are freed.
int32_t Release(FontFactory* factory);
int32_t Release(FontWrapper* font);

// Every DrawString call is also reported here when set (tests).
using TextDrawRecorder = void (*)(const FontWrapper* font, std::wstring_view text, float size, float x,
                                  float y, uint32_t color, uint32_t flags);
void SetTextDrawRecorder(TextDrawRecorder recorder);
