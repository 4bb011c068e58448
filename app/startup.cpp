#include "app/startup.h"

#include "app/application.h"
#include "app/frame.h"
#include "app/session.h"
#include "app/window_proc.h"
#include "app/world_sounds.h"
#include "core/fatal_error.h"
#include "core/log.h"
#include "gfx/shader_cache.h"
#include "platform/game_folders.h"
#include "platform/messages.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render/debug_drawer.h"

#include <future>
#include <string>

namespace {

// The developer console's output receives every logged piece.
void MirrorLogToConsole(const std::wstring& text)
{
    Print(app.devConsole, text);
}

ScreenRect DesktopRectangle()
{
    const DesktopRect desktop = GetDesktopRect();
    return ScreenRect{desktop.left, desktop.top, desktop.right, desktop.bottom};
}

// Says on standard error why the main window could not be made. A side the
// window system cannot have is named by its setting; a side of 0 only comes
// from a desktop of size 0 (no display), which the reason explains.
void ReportWindowRefused(const WindowDesc& desc, const std::string& reason)
{
    const std::string size = std::to_string(desc.width) + " x " + std::to_string(desc.height);
    const struct {
        const char* key;
        int32_t value;
        const char* extent;
    } sides[] = {{"WindowWidth", desc.width, "wide"}, {"WindowHeight", desc.height, "high"}};
    bool named = false;
    for (const auto& side : sides) {
        const bool fromSetting = !app.settings.fullscreen && (side.value < 0 || side.value > kMaxWindowSide);
        if (!fromSetting)
            continue;
        WriteStandardError(GameFolderPaths().configFile.path + " [display] " + side.key + "=" +
                           std::to_string(side.value) + ": the window system cannot make a window " +
                           std::to_string(side.value) + " pixels " + side.extent + " (each side 1 to " +
                           std::to_string(kMaxWindowSide) + " pixels); the game cannot start\n");
        named = true;
    }
    if (!named)
        WriteStandardError("main window of " + size + " pixels at (" + std::to_string(desc.x) + ", " +
                           std::to_string(desc.y) + "): not created (" + reason +
                           "); the game cannot start\n");
}

// A step's result through the one check; the step's own code follows a
// failure (the step has already shown its detailed message, if it has one).
bool StepSucceeded(FatalError code, int32_t result)
{
    return CheckStartupResult(lastResult, code, result);
}

}  // namespace

void CreateMainWindow()
{
    WriteLog(true, L"Creating main window handle...");
    SetWindowProc(MainWindowProc);

    WindowDesc desc;
    desc.className = "WindowClass";
    desc.title = "Vorlandis";
    desc.x = app.settings.windowX;
    desc.y = app.settings.windowY;
    desc.width = app.settings.windowWidth;
    desc.height = app.settings.windowHeight;
    desc.borderless = app.settings.borderless;
    desc.fullscreen = app.settings.fullscreen;
    std::string failure;
    app.mainWindow = CreatePlatformWindow(desc, &failure);
    messageBoxOwner = app.mainWindow;
    if (app.mainWindow == nullptr)
        ReportWindowRefused(desc, failure);

    WriteLog(false, L" done!\n");
}

bool InitApplication(int showCommand)
{
    ConfigureHeap();
    debugLog.mirror = MirrorLogToConsole;

    PrefillCpuHistory(app.stats);
    // Outside a game folder log.txt's folder may have to be made first, and
    // a first start brings its config.ini.
    PrepareProcessGameFolders();
    const GameFolders& folders = GameFolderPaths();
    if (!folders.logFile.path.empty())
        OpenLogFile(folders.logFile.path.c_str());
    WriteLog(true, L"---> START OF DEBUG CONSOLE <---\n");

    // The desktop size is the default window size, so the video system comes
    // up before the settings are read. Without a display it stays down, and
    // the window and device steps report that.
    InitPlatform();
    LoadSettings(app.settings, folders.configFile.path, DesktopRectangle());
    ApplySessionSettings(app.settings);
    StartWorldSounds();

    if (app.settings.debug) {
        if (!StepSucceeded(DebugMonitorFailed, CreateDebugConsole())) {
            return false;
        }
        debugLog.consoleEnabled = true;
        app.devConsole.route = RouteConsoleLine;
        WriteConsoleText(FromUtf8(DescribeGameFolders(folders)));
        app.devConsole.enabled = true;
        app.overlayVisible = false;
        app.overlayPage = 0;
        app.physicsDebugVisible = false;
        app.view.target = EntityId{};
    }

    app.sim.gameState = Starting;
    // Making the window loads the GL driver, a long wait that the shaders'
    // compilation (on a first start; later ones find them in the cache) and
    // the font lookup spend on other processors. Each job is joined before
    // its step, or on the way out of a start-up that fails sooner.
    SetShaderCacheFolder(folders.cacheFolder.path);
    std::future<PreparedShaders> shaders = PrepareStartingShaders(folders.shaderFolder.path);
    std::future<OpenedFonts> fonts = OpenStartingFonts();
    CreateMainWindow();
    ShowPlatformWindow(app.mainWindow, showCommand);

    if (!StepSucceeded(HardwareEnumerationFailed,
                       EnumerateHardware(app.graphics, app.stats.totalPhysicalMemory))) {
        return false;
    }
    if (!StepSucceeded(DirectXInitFailed, InitDirect3D(app.graphics, app.settings, app.mainWindow))) {
        return false;
    }
    if (!StepSucceeded(HidRegistrationFailed, InitInput(app.input, app.settings))) {
        return false;
    }
    UsePreparedShaders(shaders.get());
    if (!StepSucceeded(ShadersInitFailed, LoadShaders(app.graphics, folders.shaderFolder.path))) {
        return false;
    }
    UseOpenedFonts(fonts.get());
    if (!StepSucceeded(FontsInitFailed, LoadFonts(app.graphics, app.settings.debug))) {
        return false;
    }
    if (!StepSucceeded(GraphicsInitFailed, LoadStartingGraphics(app.graphics, app.settings))) {
        return false;
    }
    SeedCamera(app.view.camera);
    // The drawer lives as long as the physics world, which holds the only
    // reference to it.
    auto* debugDrawer = new DXDebugDrawer(app.graphics);
    if (!StepSucceeded(PhysicsInitFailed, InitPhysics(app.sim.world, debugDrawer))) {
        return false;
    }
    // The camera follows the last entity physics made: the player.
    app.view.target = app.sim.world.entities.back()->id;
    app.sim.players[0].entity = app.sim.world.players[0];

    HideAndConfineCursor(app.mainWindow);

    app.sim.gameState = Ready;
    WriteLog(true, L"Entering main loop...\n");

    app.view.camera.inputEnabled = true;
    app.sim.gameState = Running;
    return true;
}

void ShutDownApplication()
{
    StopWorldSounds();
    WriteConsoleText(L"\n");
    WriteLog(true, L"Main loop terminated!\n");
    ReleaseDirect3D(app.graphics);

    WriteLog(true, L"Releasing files... ");
    ReleaseFonts(app.graphics);
    WriteLog(false, L"done!\n");
    WriteLog(true, L"----> END OF DEBUG CONSOLE <----\n");
    CloseLogFile();
}
