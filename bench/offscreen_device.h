// The game's graphics made offscreen for the rendering benchmarks: settings
// of one size, a hidden window, the device, the shaders, the starting
// graphics and, when asked, the fonts (set SDL_VIDEODRIVER=offscreen).
#pragma once

#include <cstdlib>

#include "core/settings.h"
#include "gfx/graphics.h"
#include "platform/window.h"

struct OffscreenDevice {
    Settings settings;
    PlatformWindow* window = nullptr;
    GraphicsContext graphics;
    bool ready = false;  // every piece was made

    // samples above 1: multisampling (AAKind=1, AAMult=samples).
    OffscreenDevice(int width, int height, bool withFonts, int32_t samples = 1)
    {
        setenv("VORLANDIS_NO_MESSAGE_BOXES", "1", 0);
        if (!InitPlatform())
            return;
        settings.aaKind = samples > 1 ? 1 : 0;
        settings.aaMult = samples;
        settings.resolutionX = settings.windowWidth = width;
        settings.resolutionY = settings.windowHeight = height;
        settings.aspectRatio = static_cast<float>(width) / static_cast<float>(height);
        WindowDesc desc;
        desc.width = width;
        desc.height = height;
        desc.visible = false;
        window = CreatePlatformWindow(desc);
        ready = window != nullptr && InitDirect3D(graphics, settings, window) >= 0 &&
                LoadShaders(graphics, "Shaders") >= 0 && LoadStartingGraphics(graphics, settings) >= 0 &&
                (!withFonts || LoadFonts(graphics, false) >= 0);
    }

    ~OffscreenDevice()
    {
        ReleaseAllGraphics(graphics);
        if (window != nullptr)
            DestroyPlatformWindow(window);
    }

    OffscreenDevice(const OffscreenDevice&) = delete;
    OffscreenDevice& operator=(const OffscreenDevice&) = delete;
};
