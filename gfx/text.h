// Text: a small font library of our own with a factory, font wrappers and
// DrawString. fontconfig resolves a family name ("Arial", "Consolas") to an
// installed font, FreeType rasterises each glyph once per (font, pixel size,
// smoothing) into an atlas texture, and a string is drawn as textured quads
// straight into the render target bound on the context. Factories and
// wrappers live until released; a wrapper holds its factory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct GfxDevice;
struct GfxContext;

struct FontFactory;  // opaque
struct FontWrapper;  // opaque

// The one version the factory answers to; any other is refused.
constexpr uint32_t kFontFactoryVersion = 0x110F;

// DrawString flags.
constexpr uint32_t TEXT_CENTER = 0x1;    // the text is centred horizontally on x
constexpr uint32_t TEXT_ALIASED = 0x20;  // glyphs drawn without smoothing

int32_t CreateFontFactory(uint32_t version, FontFactory** factory);

// A wrapper for family on device. Fails (and names nothing) when no
// installed font matches or the font cannot be read.
int32_t CreateFontWrapper(FontFactory* factory, GfxDevice* device, const std::wstring& family,
                          FontWrapper** font);

// Draws text at once into the render target bound on context: size in
// pixels, (x, y) in pixels from the target's top-left corner, y down and
// y the top of the text; color packed 0xAABBGGRR and alpha-blended; flags
// TEXT_CENTER and TEXT_ALIASED. Reports nothing; a null font draws nothing.
void DrawString(FontWrapper* font, GfxContext* context, std::wstring_view text, float size, float x, float y,
                uint32_t color, uint32_t flags);

// The family the wrapper was created for, as the caller named it.
std::wstring FontFamily(const FontWrapper* font);

// Each drops one reference and returns the references left; at zero the
// object and its GL objects are freed.
int32_t Release(FontFactory* factory);
int32_t Release(FontWrapper* font);

// Every DrawString call is also reported here when set (tests).
using TextDrawRecorder = void (*)(const FontWrapper* font, std::wstring_view text, float size, float x,
                                  float y, uint32_t color, uint32_t flags);
void SetTextDrawRecorder(TextDrawRecorder recorder);
