// Video start-up, the main window, its GL context and presentation, the
// desktop and display modes, and the cursor, over SDL2.
#include "platform/window.h"

#include "platform/display_probe.h"
#include "platform/gamepad_reader.h"
#include "platform/system.h"
#include "platform/window_record.h"

#include <SDL.h>

#include <algorithm>
#include <cassert>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// How long the X server may take to answer the connection set-up.
constexpr int kDisplayAnswerMilliseconds = 10000;

struct WindowSystem {
    bool initTried = false;
    bool initOk = false;
    bool textInputStarted = false;
    bool glLibraryHeld = false;
    // Every window record ever created; records outlive their SDL windows.
    std::vector<std::unique_ptr<PlatformWindow>> windows;
    PlatformWindow* mainWindow = nullptr;
};

WindowSystem& System()
{
    static WindowSystem system;
    return system;
}

bool IsKnownWindow(const PlatformWindow* window)
{
    for (const auto& record : System().windows)
        if (record.get() == window)
            return true;
    return false;
}

// Shrinks a decorated window so that its outer rectangle (client area plus
// title bar and frame) matches the requested one. SDL knows the frame sizes
// only once the window manager has decorated the window; otherwise the
// window keeps the requested size as its client size.
void FitOuterRect(SDL_Window* window, const WindowDesc& desc)
{
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
        return;
    if (top < 0 || left < 0 || bottom < 0 || right < 0)
        return;
    const int64_t clientWidth = int64_t(desc.width) - left - right;
    const int64_t clientHeight = int64_t(desc.height) - top - bottom;
    if (clientWidth < 1 || clientHeight < 1)
        return;
    SDL_SetWindowSize(window, int(clientWidth), int(clientHeight));
    SDL_SetWindowPosition(window, int(int64_t(desc.x) + left), int(int64_t(desc.y) + top));
}

// True when SDL will try its X11 driver: no driver named (we ask for x11
// first) or x11 among the named ones.
bool X11DriverWanted()
{
    const char* drivers = std::getenv("SDL_VIDEODRIVER");
    return drivers == nullptr || std::strstr(drivers, "x11") != nullptr;
}

// The video system would wait for ever on an X server that accepted the
// connection and never answered; such a display is refused here instead.
// A display that cannot be reached at all is left to the video system,
// which reports that itself.
bool DisplayAnswers()
{
    const char* display = std::getenv("DISPLAY");
    XDisplayAddress address;
    if (!X11DriverWanted() || display == nullptr || !ParseXDisplay(display, address))
        return true;
    if (ProbeXDisplay(address, kDisplayAnswerMilliseconds) != DisplayAnswer::Silent)
        return true;
    if (StopRequested())
        WriteStandardError(std::string("DISPLAY=") + display +
                           ": the X server had not answered when the game was told to stop; the video "
                           "system is not started, so the game cannot open its window\n");
    else
        WriteStandardError(std::string("DISPLAY=") + display +
                           ": the X server accepted the connection but did not answer within " +
                           std::to_string(kDisplayAnswerMilliseconds / 1000) +
                           " s; the video system is not started, so the game cannot open its window\n");
    return false;
}

// Mesa's software rasterizer (llvmpipe) hands each scene to rasterizer
// threads and signals the scene's fence from the last of them; the thread
// that draws reads the fence without its lock and frees it, while the
// signalling thread may still be unlocking the fence's mutex. That write
// into freed memory corrupts the heap and crashes the game later, about
// once in a few hundred runs (seen with Mesa 22.3). With LP_NUM_THREADS=0
// the rasterizer runs on the calling thread and no fence is shared between
// threads. The variable is read once, when the driver is loaded, so it is
// set before the video system starts; a value the user set is kept, and
// other drivers ignore it.
void KeepSoftwareRasterizerOnCallingThread()
{
    setenv("LP_NUM_THREADS", "0", 0);
}

}  // namespace

PlatformWindow* MainPlatformWindow()
{
    return System().mainWindow;
}

bool PlatformHasRealDisplay()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr)
        return false;
    return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

void EnsureTextInputStarted()
{
    WindowSystem& system = System();
    if (system.textInputStarted || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    SDL_StartTextInput();
    system.textInputStarted = true;
}

// Stopping and starting text input again resets the input method's state,
// which is where a dead key's pending accent lives.
void ResetTextInput()
{
    if (!System().textInputStarted)
        return;
    SDL_StopTextInput();
    SDL_StartTextInput();
}

bool InitPlatform()
{
    WindowSystem& system = System();
    if (system.initTried)
        return system.initOk;
    system.initTried = true;

    std::signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit (ulimit -f) a write then fails with EFBIG, which
    // the writer reports, instead of the signal ending the game.
    std::signal(SIGXFSZ, SIG_IGN);
    // The stop signals are ours (main installs them before anything else);
    // SDL's own handlers would turn them into its quit event instead.
    InstallStopSignalHandlers();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The software rasterizer (Mesa llvmpipe) allocates and frees its scene
    // memory, in blocks well under kOwnMappingBytes, for every frame it
    // renders. With glibc's default trim threshold that memory goes back to
    // the system at the end of a frame and is page-faulted in again in the
    // next, which costs about half the drawing time; keeping up to
    // kKeptFreeHeapBytes of freed heap stops that. Large blocks are rare
    // (start-up, and the driver's 1 MiB upload buffers, replaced every few
    // thousand frames while the old one is still in use). In the heap each
    // replacement would leave a hole that small blocks then split, and the
    // heap would creep in 1 MiB steps; with mappings of their own they leave
    // nothing behind.
    mallopt(M_TRIM_THRESHOLD, kKeptFreeHeapBytes);
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    // Without an explicit driver SDL would fall back to its offscreen driver
    // and the game would run with no visible window.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    // SDL reads the window class (X11 WM_CLASS, Wayland app id) once, when
    // video starts, so the windows get the default class of WindowDesc;
    // a class set in the environment by the user is kept.
    setenv("SDL_VIDEO_X11_WMCLASS", WindowDesc{}.className, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", WindowDesc{}.className, 0);
    // Pads are read whether or not the window has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    KeepSoftwareRasterizerOnCallingThread();

    if (SDL_Init(0) != 0) {
        WriteStandardError(std::string("SDL could not start: ") + SDL_GetError() + "\n");
        return false;
    }
    if (!DisplayAnswers())
        return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        WriteStandardError(std::string("SDL video could not start: ") + SDL_GetError() + "\n");
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        WriteStandardError(std::string("SDL game controllers unavailable: ") + SDL_GetError() + "\n");
    } else {
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i)
            if (SDL_IsGameController(i))
                HandleControllerDeviceEvent(SDL_CONTROLLERDEVICEADDED, i);
    }
    EnsureTextInputStarted();
    system.initOk = true;
    return true;
}

PlatformWindow* CreatePlatformWindow(const WindowDesc& desc, std::string* failure)
{
    auto refuse = [failure](const std::string& reason) -> PlatformWindow* {
        if (failure != nullptr)
            *failure = reason;
        else
            WriteStandardError("SDL could not create the window: " + reason + "\n");
        return nullptr;
    };
    if (!InitPlatform())
        return refuse("the video system did not start");
    if (desc.width < 1 || desc.height < 1 || desc.width > kMaxWindowSide || desc.height > kMaxWindowSide)
        return refuse("each side must be 1 to " + std::to_string(kMaxWindowSide) + " pixels");

    // SDL loads the GL library (and with it the driver) for each GL window
    // and unloads it with the last one. One reference of our own keeps them
    // loaded for the rest of the run: a device probe's window and the main
    // window then share one load, and what the driver keeps in its globals
    // stays reachable up to the exit, where leak checking looks at it.
    WindowSystem& system = System();
    if (!system.glLibraryHeld)
        system.glLibraryHeld = SDL_GL_LoadLibrary(nullptr) == 0;

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    Uint32 flags = SDL_WINDOW_OPENGL;
    if (desc.borderless)
        flags |= SDL_WINDOW_BORDERLESS;
    if (desc.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN;
    flags |= desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;

    SDL_Window* sdlWindow = SDL_CreateWindow(desc.title != nullptr ? desc.title : "", desc.x, desc.y,
                                             desc.width, desc.height, flags);
    if (sdlWindow == nullptr)
        return refuse(SDL_GetError());
    if (!desc.borderless && !desc.fullscreen)
        FitOuterRect(sdlWindow, desc);

    system.windows.push_back(std::make_unique<PlatformWindow>());
    PlatformWindow* window = system.windows.back().get();
    window->sdlWindow = sdlWindow;
    // A hidden helper window (a device probe) must not take the messages
    // away from the window the user sees.
    if (desc.visible || !PlatformWindowExists(system.mainWindow))
        system.mainWindow = window;
    EnsureTextInputStarted();
    return window;
}

void ShowPlatformWindow(PlatformWindow* window, int showCommand)
{
    if (!PlatformWindowExists(window))
        return;
    if (showCommand == 0)
        SDL_HideWindow(window->sdlWindow);
    else
        SDL_ShowWindow(window->sdlWindow);
}

// The SDL window goes away at once unless a GL context still draws through
// it: then it is only hidden, so the context stays current and usable, and
// it is destroyed with the last such context. Either way the window counts
// as destroyed from here on. Destroying the main window hands that role to
// the newest window left, if any; otherwise it stays the main window.
void DestroyPlatformWindow(PlatformWindow* window)
{
    if (!PlatformWindowExists(window))
        return;
    window->destroyed = true;
    WindowSystem& system = System();
    if (system.mainWindow == window) {
        for (auto record = system.windows.rbegin(); record != system.windows.rend(); ++record) {
            if (PlatformWindowExists(record->get())) {
                system.mainWindow = record->get();
                break;
            }
        }
    }
    if (window->liveContexts > 0) {
        SDL_HideWindow(window->sdlWindow);
        return;
    }
    SDL_DestroyWindow(window->sdlWindow);
    window->sdlWindow = nullptr;
}

bool PlatformWindowExists(PlatformWindow* window)
{
    return window != nullptr && IsKnownWindow(window) && !window->destroyed && window->sdlWindow != nullptr;
}

void SetWindowFullscreen(PlatformWindow* window, bool fullscreen)
{
    if (!PlatformWindowExists(window))
        return;
    SDL_SetWindowFullscreen(window->sdlWindow, fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
}

void GetWindowDrawableSize(PlatformWindow* window, int32_t* width, int32_t* height)
{
    assert(width != nullptr && height != nullptr && "GetWindowDrawableSize needs both outputs");
    int w = 0, h = 0;
    if (PlatformWindowExists(window))
        SDL_GL_GetDrawableSize(window->sdlWindow, &w, &h);
    *width = w;
    *height = h;
}

PlatformGLContext* CreateGLContext(PlatformWindow* window)
{
    if (!PlatformWindowExists(window))
        return nullptr;
    SDL_GLContext sdlContext = SDL_GL_CreateContext(window->sdlWindow);
    if (sdlContext == nullptr) {
        std::fprintf(stderr, "SDL could not create a GL 3.3 core context: %s\n", SDL_GetError());
        return nullptr;
    }
    if (SDL_GL_MakeCurrent(window->sdlWindow, sdlContext) != 0) {
        std::fprintf(stderr, "SDL could not make the GL context current: %s\n", SDL_GetError());
        SDL_GL_DeleteContext(sdlContext);
        return nullptr;
    }
    auto* context = new PlatformGLContext;
    context->sdlContext = sdlContext;
    context->window = window;
    ++window->liveContexts;
    return context;
}

namespace {

// One context fewer on window: a window its owner already destroyed goes
// with its last context.
void DropContextOf(PlatformWindow* window)
{
    --window->liveContexts;
    if (window->destroyed && window->liveContexts == 0 && window->sdlWindow != nullptr) {
        SDL_DestroyWindow(window->sdlWindow);
        window->sdlWindow = nullptr;
    }
}

}  // namespace

void DestroyGLContext(PlatformGLContext* context)
{
    if (context == nullptr)
        return;
    PlatformWindow* window = context->window;
    if (SDL_GL_GetCurrentContext() == context->sdlContext)
        SDL_GL_MakeCurrent(window->sdlWindow, nullptr);
    SDL_GL_DeleteContext(context->sdlContext);
    DropContextOf(window);
    delete context;
}

bool MoveGLContext(PlatformGLContext* context, PlatformWindow* window)
{
    if (context == nullptr || !PlatformWindowExists(window))
        return false;
    if (SDL_GL_MakeCurrent(window->sdlWindow, context->sdlContext) != 0)
        return false;
    DropContextOf(context->window);
    context->window = window;
    ++window->liveContexts;
    return true;
}

void* GetGLProcAddress(const char* name)
{
    assert(name != nullptr && "GetGLProcAddress needs a function name");
    return SDL_GL_GetProcAddress(name);
}

void SetSwapInterval(int interval)
{
    SDL_GL_SetSwapInterval(interval);
}

// A destroyed window has nothing left to present to; the frame is dropped.
void SwapWindowBuffers(PlatformWindow* window)
{
    if (!PlatformWindowExists(window))
        return;
    SDL_GL_SwapWindow(window->sdlWindow);
}

DesktopRect GetDesktopRect()
{
    DesktopRect rect;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return rect;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return rect;
    rect.right = mode.w;
    rect.bottom = mode.h;
    return rect;
}

namespace {

DisplayModeSource displayModeSource = nullptr;  // null: the first display's modes

DisplayMode ToDisplayMode(const SDL_DisplayMode& mode)
{
    DisplayMode out;
    out.width = uint32_t(mode.w);
    out.height = uint32_t(mode.h);
    out.refreshNumerator = mode.refresh_rate > 0 ? uint32_t(mode.refresh_rate) : 0;
    out.refreshDenominator = 1;
    return out;
}

// SDL reports whole hertz, so every rate is n/1; an unknown rate is 0/1.
// Entries without a size are skipped (the offscreen driver lists one); a
// display that lists no usable mode reports its desktop mode, which it is
// running in. SDL lists the largest sizes first and, within a size, the
// highest rate first.
bool ReadFirstDisplayModes(std::vector<DisplayMode>& modes)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    const int count = SDL_GetNumDisplayModes(0);
    if (count < 0)
        return false;
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
            continue;
        modes.push_back(ToDisplayMode(mode));
    }
    if (modes.empty()) {
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
            modes.push_back(ToDisplayMode(desktop));
    }
    return true;
}

// Rates compare as fractions, exactly; a rate with a zero denominator is
// unknown and counts as 0 Hz.
bool RateBelow(const DisplayMode& a, const DisplayMode& b)
{
    const uint64_t aNumerator = a.refreshDenominator != 0 ? a.refreshNumerator : 0;
    const uint64_t aDenominator = a.refreshDenominator != 0 ? a.refreshDenominator : 1;
    const uint64_t bNumerator = b.refreshDenominator != 0 ? b.refreshNumerator : 0;
    const uint64_t bDenominator = b.refreshDenominator != 0 ? b.refreshDenominator : 1;
    return aNumerator * bDenominator < bNumerator * aDenominator;
}

}  // namespace

bool GetDisplayModes(std::vector<DisplayMode>& modes)
{
    modes.clear();
    const bool found = displayModeSource != nullptr ? displayModeSource(modes) : ReadFirstDisplayModes(modes);
    if (!found) {
        modes.clear();
        return false;
    }
    std::stable_sort(modes.begin(), modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
        if (a.width != b.width)
            return a.width < b.width;
        if (a.height != b.height)
            return a.height < b.height;
        return RateBelow(a, b);
    });
    return true;
}

void SetDisplayModeSource(DisplayModeSource source)
{
    displayModeSource = source;
}

// Relative mode reports raw motion (no acceleration of ours) and keeps the
// pointer inside the window; drivers without it (offscreen) just hide it.
void HideAndConfineCursor(PlatformWindow* window)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    SDL_ShowCursor(SDL_DISABLE);
    if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0)
        return;
    if (PlatformWindowExists(window))
        SDL_SetWindowGrab(window->sdlWindow, SDL_TRUE);
}

namespace {

MessageBoxRecorder messageBoxRecorder = nullptr;

}  // namespace

// The box blocks until the user closes it, so it is only shown where a user
// can see it: a real display, and not switched off for automated runs.
void ShowMessageBox(PlatformWindow* owner, const std::wstring& text, const std::wstring& caption)
{
    const std::string captionUtf8 = ToUtf8(caption);
    const std::string textUtf8 = ToUtf8(text);
    WriteStandardError(captionUtf8 + ": " + textUtf8 + "\n");
    if (messageBoxRecorder != nullptr)
        messageBoxRecorder(owner, text, caption);

    if (std::getenv("VORLANDIS_NO_MESSAGE_BOXES") != nullptr || !PlatformHasRealDisplay())
        return;
    SDL_Window* parent = nullptr;
    if (PlatformWindowExists(owner))
        parent = owner->sdlWindow;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, captionUtf8.c_str(), textUtf8.c_str(), parent);
}

void SetMessageBoxRecorder(MessageBoxRecorder recorder)
{
    messageBoxRecorder = recorder;
}
