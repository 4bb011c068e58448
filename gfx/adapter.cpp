// The adapter facts: the driver's renderer name and its dedicated video
// memory. Kept apart from the device code because the GLX header it needs
// brings in Xlib's macros.

#include "gfx/device.h"

// After the device header: Xlib's macros (None, Always, ...) would break it.
#include <dlfcn.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>

namespace {

// GLX may only be asked when the current context is a GLX one. SDL then
// has libGL loaded, so it is looked up without loading it; an EGL context
// (offscreen, Wayland) leaves GLX alone, and epoxy is never made to load a
// GLX library that may not be installed.
bool GlxContextCurrent()
{
    void* library = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr)
        return false;
    using GetCurrentContext = void* (*)();
    auto getCurrentContext = reinterpret_cast<GetCurrentContext>(dlsym(library, "glXGetCurrentContext"));
    const bool current = getCurrentContext != nullptr && getCurrentContext() != nullptr;
    dlclose(library);
    return current;
}

// Mesa's renderer query: the video memory in MiB, counted as dedicated only
// when the adapter does not share the system's memory (an integrated or a
// software renderer reports the memory it may borrow). 0 when not told.
uint64_t GlxDedicatedVideoMemory()
{
    if (!GlxContextCurrent())
        return 0;
    Display* display = glXGetCurrentDisplay();
    GLXContext context = glXGetCurrentContext();
    int screen = 0;
    if (display == nullptr || context == nullptr ||
        glXQueryContext(display, context, GLX_SCREEN, &screen) != 0 ||
        !epoxy_has_glx_extension(display, screen, "GLX_MESA_query_renderer"))
        return 0;
    unsigned int unified = 1;
    unsigned int mebibytes = 0;
    if (!glXQueryCurrentRendererIntegerMESA(GLX_RENDERER_UNIFIED_MEMORY_ARCHITECTURE_MESA, &unified) ||
        unified != 0 || !glXQueryCurrentRendererIntegerMESA(GLX_RENDERER_VIDEO_MEMORY_MESA, &mebibytes))
        return 0;
    return static_cast<uint64_t>(mebibytes) << 20;
}

// NVIDIA's figure of dedicated memory, in KiB; 0 when not told.
uint64_t NvxDedicatedVideoMemory()
{
    if (!epoxy_has_gl_extension("GL_NVX_gpu_memory_info"))
        return 0;
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {}
    GLint kibibytes[4] = {};
    glGetIntegerv(GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, kibibytes);
    if (glGetError() != GL_NO_ERROR || kibibytes[0] <= 0)
        return 0;
    return static_cast<uint64_t>(kibibytes[0]) * 1024u;
}

}  // namespace

// Only a driver's figure of memory that belongs to the adapter is taken:
// figures of free memory (GL_ATI_meminfo's pools) change from run to run
// and are not the adapter's size.
bool QueryCurrentAdapter(GfxAdapterFacts& facts)
{
    facts = GfxAdapterFacts();
    const GLubyte* renderer = glGetString(GL_RENDERER);
    if (renderer == nullptr)
        return false;
    facts.description = reinterpret_cast<const char*>(renderer);
    facts.dedicatedVideoMemory = NvxDedicatedVideoMemory();
    if (facts.dedicatedVideoMemory == 0)
        facts.dedicatedVideoMemory = GlxDedicatedVideoMemory();
    return true;
}
