#include "app/frame.h"

#include <cmath>
#include <string>

#include "app/application.h"
#include "app/screenshot.h"
#include "app/session.h"
#include "app/startup.h"
#include "app/world_sounds.h"
#include "console/commands.h"
#include "console/console_draw.h"
#include "core/log.h"
#include "platform/journal.h"
#include "platform/messages.h"
#include "platform/system.h"
#include "render/banner.h"
#include "render/debug_view.h"
#include "render/primitives.h"
#include "render/scene.h"
#include "world/grip.h"
#include "world/platforms.h"
#include "world/scene.h"

namespace {

// How often the heap gives back the memory the frames freed, seconds of
// frames (the GL driver frees megabytes a frame with the debug views on).
constexpr double kHeapReturnSeconds = 5.0;

// While the developer console is open its line editor takes every key-down
// (after the key records have seen it) and every character no key-down took,
// and the mouse wheel scrolls its output.
void HandToOpenConsole(const Message& msg)
{
    if (msg.message == WM_KEYDOWN) {
        OnKeyDown(app.devConsole, msg, app.settings.kDevConsole,
                  CommandTargets{app.world, app.cameraTargetIndex, app.player, app.camera, app.orbit, app.gameState});
    } else if (msg.message == WM_CHAR) {
        OnCharacter(app.devConsole, msg);
    } else if (msg.raw.type == RIM_TYPEMOUSE && (msg.raw.mouse.buttonFlags & RI_MOUSE_WHEEL) != 0) {
        OnMouseWheel(app.devConsole, static_cast<int16_t>(msg.raw.mouse.buttonData));
    }
}

// The grip's presses this frame: the action binding or pad 0's X takes hold
// and lets go, the left mouse button or pad 0's right shoulder throws.
GripInput GripPresses(const Input& input)
{
    const Gamepad& pad = input.gamepads[0];
    GripInput presses;
    presses.action = input.keyboard.action.state == Pressed || pad.buttonX.state == Pressed;
    presses.throwing = input.mouse.leftButton.state == Pressed || pad.rightBumper.state == Pressed;
    return presses;
}

}  // namespace

bool RunMessagePass(int32_t& exitCode)
{
    bool running = true;
    Message msg;
    while (PeekMessage(&msg)) {
        if (msg.message == WM_QUIT) {
            running = false;
            exitCode = static_cast<int32_t>(msg.wParam);
            continue;
        }
        if (msg.message == WM_INPUT || msg.message == WM_KEYDOWN) {
            HandleInputMessage(app.input, msg);
            if (app.devConsole.open) {
                HandToOpenConsole(msg);
            }
        } else if (msg.message == WM_CHAR && app.devConsole.open) {
            HandToOpenConsole(msg);
        }
        TranslateMessage(msg);
        DispatchMessage(msg);
    }
    return running;
}

void UpdateFrame()
{
    // The clock counts whole milliseconds: differences of fractional readings,
    // each truncated, would lose all the time of frames shorter than 1 ms.
    TickFrameClock(app.frameClock, std::floor(FrameClockReading()));
    app.frameSeconds = app.frameClock.frameSeconds;
    app.scaledSeconds = static_cast<double>(app.timeScale) * app.frameSeconds;

    UpdateGameState(app.gameState, app.input.keyboard, app.devConsole, app.settings.debug);

    const bool consoleClosed = !app.devConsole.open;
    if (app.gameState == Running) {
        app.player.inputEnabled = consoleClosed;
        app.camera.inputEnabled = consoleClosed;
        AnimatePlatforms(app.world, app.scaledSeconds);
        UpdatePlayer(app.player, app.input.keyboard, app.input.gamepads, app.camera.heading, app.world);
        UpdateGrip(app.world, consoleClosed ? GripPresses(app.input) : GripInput{}, app.camera.heading);
        StepPhysics(app.world, static_cast<float>(app.scaledSeconds));
        UpdateCamera(app.camera, app.orbit, app.input.mouse, app.input.gamepads[0], app.scaledSeconds,
                     app.settings, app.world, app.cameraTargetIndex, app.graphics.cameraView);
    } else if (app.gameState == Paused && consoleClosed) {
        app.camera.inputEnabled = true;
        UpdateCamera(app.camera, app.orbit, app.input.mouse, app.input.gamepads[0], app.scaledSeconds,
                     app.settings, app.world, app.cameraTargetIndex, app.graphics.cameraView);
    }
    PlayWorldSounds();

    BeginFrame(app.graphics);
}

void DrawFrame()
{
    DrawGrid(app.graphics);
    DrawEntities(app.graphics, app.world, app.player.airborne);
    DrawStateBanner(app.graphics, app.settings, app.gameState, app.frameSeconds, app.pausePulse);
}

void EndFrame()
{
    Draw(app.devConsole, app.graphics, app.settings, app.frameSeconds);
    if (app.settings.debug) {
        const DebugToggles toggles{app.overlayVisible, app.overlayPage, app.physicsDebugVisible};
        const FrameRates rates{app.frameClock.currentFps, app.frameClock.maxFps,
                               app.frameClock.framesThisInterval};
        DrawDebugView(app.graphics, app.settings, toggles, app.world, app.input, app.stats, rates);
    }
    SnapshotStep(app.input.keyboard, app.devConsole, app.settings.debug, app.graphics.swapChain);
    PresentFrame(app.graphics, app.settings);
    if (app.settings.debug) {
        UpdateStatusLine();
    }
    EndInputFrame(app.input);
    app.heapReturnSeconds += app.frameSeconds;
    if (app.heapReturnSeconds >= kHeapReturnSeconds) {
        ReturnFreeHeap();
        app.heapReturnSeconds = 0.0;
    }
}

void UpdateStatusLine()
{
    debugLog.statusAccumulator += static_cast<float>(app.frameSeconds);
    if (debugLog.statusAccumulator < 0.1f) {
        return;
    }
    const size_t count = app.world.entities.size();
    const int32_t index = app.cameraTargetIndex;
    const unsigned long entity =
        count == 0 ? 0ul : static_cast<unsigned long>(static_cast<uint32_t>(index) % count);

    WriteConsoleText(L"\r" + std::wstring(37, L' ') + L"\r");
    WriteConsoleText(L"Camera: ");
    WriteConsoleText(std::to_wstring(index));
    WriteConsoleText(L" (entity ");
    WriteConsoleText(std::to_wstring(entity));
    WriteConsoleText(L") -- ");
    debugLog.statusAccumulator = 0.0f;
}

int RunGame(int showCommand)
{
    if (!InitApplication(showCommand)) {
        FinishShaderPrefetch();
        // A recording that never reached its first frame leaves its file as it was.
        CloseJournal();
        return 1;
    }
    BuildInitialScene(app.world);

    int32_t exitCode = 0;
    bool running = true;
    while (running) {
        running = RunMessagePass(exitCode);
        UpdateFrame();
        DrawFrame();
        EndFrame();
        running = EndSessionFrame(running);
    }

    ShutDownApplication();
    FinishScreenshots();
    return FinishSession(exitCode);
}
