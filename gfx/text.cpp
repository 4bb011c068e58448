// Interim text records: the factory and wrappers exist and report every
// draw to the recorder, but no glyph is rasterised or drawn yet.
#include "gfx/text.h"

#include "core/result.h"

struct FontFactory {
    int32_t refCount = 1;
};

struct FontWrapper {
    FontFactory* factory = nullptr;
    std::wstring family;
    int32_t refCount = 1;
};

namespace {

TextDrawRecorder textDrawRecorder = nullptr;

}  // namespace

int32_t CreateFontFactory(uint32_t version, FontFactory** factory)
{
    if (factory == nullptr)
        return E_INVALIDARG_RESULT;
    *factory = nullptr;
    if (version != kFontFactoryVersion)
        return E_INVALIDARG_RESULT;
    *factory = new FontFactory;
    return S_OK_RESULT;
}

int32_t CreateFontWrapper(FontFactory* factory, GfxDevice* device, const std::wstring& family,
                          FontWrapper** font)
{
    if (font == nullptr)
        return E_INVALIDARG_RESULT;
    *font = nullptr;
    if (factory == nullptr || device == nullptr)
        return E_INVALIDARG_RESULT;
    ++factory->refCount;
    *font = new FontWrapper{factory, family, 1};
    return S_OK_RESULT;
}

void DrawString(FontWrapper* font, GfxContext*, std::wstring_view text, float size, float x, float y,
                uint32_t color, uint32_t flags)
{
    if (font == nullptr)
        return;
    if (textDrawRecorder != nullptr)
        textDrawRecorder(font, text, size, x, y, color, flags);
}

std::wstring FontFamily(const FontWrapper* font)
{
    return font != nullptr ? font->family : std::wstring();
}

int32_t Release(FontFactory* factory)
{
    if (factory == nullptr)
        return 0;
    const int32_t left = --factory->refCount;
    if (left == 0)
        delete factory;
    return left;
}

int32_t Release(FontWrapper* font)
{
    if (font == nullptr)
        return 0;
    const int32_t left = --font->refCount;
    if (left == 0) {
        Release(font->factory);
        delete font;
    }
    return left;
}

void SetTextDrawRecorder(TextDrawRecorder recorder)
{
    textDrawRecorder = recorder;
}
