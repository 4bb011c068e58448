// The font step of start-up and the fonts' release at shut-down.

#include "core/fatal_error.h"
#include "core/log.h"
#include "core/result.h"
#include "gfx/graphics.h"
#include "gfx/text.h"
#include "platform/system.h"

namespace {

// The families the game draws with.
const wchar_t* const kArialFamily = L"Arial";
const wchar_t* const kConsolasFamily = L"Consolas";

// A wrapper for family through the one check; in Debug mode standard error
// names the file picked, so a user can see which font stands in.
bool CreateFont(GraphicsContext& graphics, const std::wstring& family, FontWrapper*& font, bool debug)
{
    if (!CheckStartupResult(lastResult, FontWrapperFailed,
                            CreateFontWrapper(graphics.fontFactory, graphics.device, family, &font), family))
        return false;
    if (debug)
        WriteStandardError("fonts: \"" + ToUtf8(family) + "\" is drawn with " + FontFile(font) + "\n");
    return true;
}

}  // namespace

std::future<OpenedFonts> OpenStartingFonts()
{
    return OpenFontsAhead({kArialFamily, kConsolasFamily});
}

int32_t LoadFonts(GraphicsContext& graphics, bool debug)
{
    WriteLog(true, L"Loading fonts... ");
    if (!CheckStartupResult(lastResult, FontFactoryFailed,
                            CreateFontFactory(kFontFactoryVersion, &graphics.fontFactory)))
        return lastResult;
    if (!CreateFont(graphics, kArialFamily, graphics.arialFont, debug))
        return lastResult;
    if (!CreateFont(graphics, kConsolasFamily, graphics.consolasFont, debug))
        return lastResult;
    WriteLog(false, L"done!\n");
    return S_OK_RESULT;
}

void ReleaseFonts(GraphicsContext& graphics)
{
    if (graphics.fontFactory != nullptr)
        Release(graphics.fontFactory);
    if (graphics.arialFont != nullptr)
        Release(graphics.arialFont);
    if (graphics.consolasFont != nullptr)
        Release(graphics.consolasFont);
    graphics.fontFactory = nullptr;
    graphics.arialFont = nullptr;
    graphics.consolasFont = nullptr;
}
