// Graphics set-up shared by the rendering test programs: a hidden window for
// a device (ReleaseAllGraphics in gfx/graphics.h drops everything made on
// it, so that each test leaves no device or GL context behind).
#pragma once

#include <cstdint>

#include "gfx/graphics.h"
#include "platform/window.h"

inline PlatformWindow* MakeHiddenWindow(int32_t width, int32_t height)
{
    WindowDesc desc;
    desc.width = width;
    desc.height = height;
    desc.visible = false;
    return CreatePlatformWindow(desc);
}
