// The OS layer's window side (SDL2): start-up of the video system, the main
// window, its GL context and presentation, the desktop and its display modes,
// and the cursor. The only folder that includes SDL; nothing above sees it.
// Windows and contexts live until destroyed or until the process ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PlatformWindow;     // opaque: an SDL window
struct PlatformGLContext;  // opaque: an SDL GL context

// The C library heap as InitPlatform sets it up: freed memory is kept for
// reuse up to kKeptFreeHeapBytes, and blocks of kOwnMappingBytes or more get
// a mapping of their own that is returned when they are freed.
constexpr int kKeptFreeHeapBytes = 32 * 1024 * 1024;
constexpr int kOwnMappingBytes = 256 * 1024;

// Starts SDL's video, game-controller and joystick subsystems once. When
// SDL_VIDEODRIVER is not set only real display drivers (x11, wayland) are
// asked for, so a machine without a display fails here instead of running
// invisibly. An X server that accepts the connection but does not answer
// within 10 s (or before a stop signal) fails it too, instead of holding
// start-up for ever. Also ignores SIGPIPE and SIGXFSZ, sets up the heap,
// installs the stop signals' handlers (InstallStopSignalHandlers) and keeps
// Mesa's software rasterizer on the drawing thread (LP_NUM_THREADS=0 unless
// the user set it; window.cpp says why). Returns false (and says why on
// standard error) when no video driver could be started; later calls return
// the first answer.
bool InitPlatform();

// X11 encodes window sizes in 16 bits: the largest side a window can have.
constexpr int32_t kMaxWindowSide = 32767;

struct WindowDesc {
    const char* className = "WindowClass";
    const char* title = "Vorlandis";
    int32_t x = 0, y = 0;           // outer position, screen pixels
    int32_t width = 0, height = 0;  // outer size, pixels
    bool borderless = false;
    bool fullscreen = false;  // exclusive full screen
    bool visible = true;
};

// A GL-capable, non-resizable window; null when it cannot be created (no
// display, a side outside 1..kMaxWindowSide, the window system refusing).
// The reason goes to failure when given, else to standard error.
PlatformWindow* CreatePlatformWindow(const WindowDesc& desc, std::string* failure = nullptr);
void ShowPlatformWindow(PlatformWindow* window, int showCommand);
void DestroyPlatformWindow(PlatformWindow* window);
bool PlatformWindowExists(PlatformWindow* window);
void SetWindowFullscreen(PlatformWindow* window, bool fullscreen);
void GetWindowDrawableSize(PlatformWindow* window, int32_t* width, int32_t* height);

// GL 3.3 core context for the window, made current; null on failure.
PlatformGLContext* CreateGLContext(PlatformWindow* window);
void DestroyGLContext(PlatformGLContext* context);
// Makes the context current on another window of the game: every window
// here is made with the same pixel format, so a context made for one draws
// to any of them and keeps its objects. The window it leaves is destroyed
// if it waits only for this context. False, with the context unchanged,
// when the window is gone or the window system refuses.
bool MoveGLContext(PlatformGLContext* context, PlatformWindow* window);
void* GetGLProcAddress(const char* name);
void SetSwapInterval(int interval);
void SwapWindowBuffers(PlatformWindow* window);

struct DisplayMode {
    uint32_t width = 0, height = 0;
    uint32_t refreshNumerator = 0, refreshDenominator = 0;
};

// The desktop rectangle of the first display; all zero when there is none.
struct DesktopRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
DesktopRect GetDesktopRect();
// Display modes of the first display by width, then height, then rising
// refresh rate (modes that tie keep their order), so whoever walks the list
// and keeps the last mode of a size gets its highest rate. False (and no
// modes) when there is no display; a display may also list none.
bool GetDisplayModes(std::vector<DisplayMode>& modes);
// Where GetDisplayModes reads the modes from, in any order; false means no
// display. Null (the default) reads the first display. Tests script lists.
using DisplayModeSource = bool (*)(std::vector<DisplayMode>& modes);
void SetDisplayModeSource(DisplayModeSource source);

// Drops a half-typed character: an accent whose dead key is waiting for its
// letter, or an input method's composition. The next key types as if none
// had been pressed before it. Nothing happens before the video system runs.
void ResetTextInput();

// Hides the cursor and keeps it inside the window (relative mouse mode where
// the driver offers it; offscreen it does not, which is not an error).
void HideAndConfineCursor(PlatformWindow* window);

// Shows a modal box with an OK button. The caption and text always go to
// standard error too; when no box can be shown (no display, offscreen
// driver, or VORLANDIS_NO_MESSAGE_BOXES set) the call returns at once as if
// the box had been closed.
void ShowMessageBox(PlatformWindow* owner, const std::wstring& text, const std::wstring& caption);

// Every box shown or skipped is also reported here when set (tests).
using MessageBoxRecorder = void (*)(PlatformWindow* owner, const std::wstring& text,
                                    const std::wstring& caption);
void SetMessageBoxRecorder(MessageBoxRecorder recorder);
