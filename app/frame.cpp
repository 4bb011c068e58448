#include "app/frame.h"

#include <cmath>
#include <string>

#include "app/application.h"
#include "app/screenshot.h"
#include "app/session.h"
#include "app/startup.h"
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
#include "world/initial_scene.h"

namespace {

// How often the heap gives back the memory the frames freed, seconds of
// frames (the GL driver frees megabytes a frame with the debug views on).
constexpr double kHeapReturnSeconds = 5.0;

}  // namespace

bool RunMessagePass(int32_t& exitCode)
{
    bool running = true;
    PumpMessages();
    Message msg;
    while (PeekMessage(&msg)) {
        if (msg.message == WM_QUIT) {
            running = false;
            exitCode = static_cast<int32_t>(msg.wParam);
            continue;
        }
        if (msg.message == WM_INPUT || msg.message == WM_KEYDOWN) {
            HandleInputMessage(app.input, msg);
        }
        // While the developer console is open its line editor takes the
        // key-downs (after the key records have seen them), the characters
        // and the wheel.
        if (app.devConsole.open) {
            HandleConsoleMessage(app.devConsole, msg, app.settings.kDevConsole, app.sim, app.view);
        }
        TranslateMessage(msg);
        DispatchMessage(msg);
    }
    // The frame's intent: what the devices, as they stand after the pass,
    // ask of the simulation and the camera.
    app.intent = BuildIntent(app.input, app.devConsole.open, app.view.camera.heading);
    return running;
}

void UpdateFrame()
{
    // The clock counts whole milliseconds: differences of fractional readings,
    // each truncated, would lose all the time of frames shorter than 1 ms.
    TickFrameClock(app.frameClock, std::floor(FrameClockReading()));
    app.frameSeconds = app.frameClock.frameSeconds;
    app.scaledSeconds = static_cast<double>(app.timeScale) * app.frameSeconds;

    GameState& state = app.sim.gameState;
    UpdateGameState(state, app.intent, app.devConsole, app.settings.debug);

    // The simulation: in Running the platforms, the player, the grip and the
    // physics step; a reset acts in every state.
    StepSimulation(app.sim, app.intent, app.scaledSeconds);

    // The local view: comma and period in every state; the camera moves
    // while Running, and while Paused with the console closed. A camera a
    // scene file has just placed takes one step without input in the other
    // states too, so the picture behind the console shows the loaded scene;
    // a step of no time moves nothing, so it waits for one that moves.
    const bool consoleClosed = !app.devConsole.open;
    StepFollowedEntity(app.view, app.sim.world, app.intent.follow);
    const bool cameraRuns = state == Running || (state == Paused && consoleClosed);
    if (cameraRuns || app.view.placed) {
        app.view.camera.inputEnabled = cameraRuns && (state == Paused || consoleClosed);
        UpdateCamera(app.view, app.intent, app.scaledSeconds, app.settings, app.sim.world,
                     app.graphics.cameraView);
        if (app.scaledSeconds > 0.0)
            app.view.placed = false;
    }

    BeginFrame(app.graphics);
}

void DrawFrame()
{
    DrawGrid(app.graphics);
    // The grip's marks: the held body, or else what the action key would
    // take, shown only while it would take it (Running, console closed).
    const World& world = app.sim.world;
    GripMarks marks;
    marks.held = HeldEntity(world);
    if (marks.held == nullptr && app.sim.gameState == Running && !app.devConsole.open)
        marks.candidate = FindGrabTarget(world, world.playerEntity, app.view.camera.heading);
    DrawEntities(app.graphics, world, app.sim.player.airborne, marks);
    DrawStateBanner(app.graphics, app.settings, app.sim.gameState, app.frameSeconds, app.pausePulse);
}

void EndFrame()
{
    Draw(app.devConsole, app.graphics, app.settings, app.frameSeconds);
    if (app.settings.debug) {
        const DebugToggles toggles{app.overlayVisible, app.overlayPage, app.physicsDebugVisible};
        const FrameRates rates{app.frameClock.currentFps, app.frameClock.maxFps,
                               app.frameClock.framesThisInterval};
        DrawDebugView(app.graphics, app.settings, toggles, app.sim.world, app.input, app.stats, rates);
    }
    SnapshotStep(Has(app.intent, IntentScreenshot), app.devConsole, app.settings.debug, app.graphics.swapChain);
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
    // The followed entity's place in the list, as the camera takes it.
    const World& world = app.sim.world;
    const Entity* followed = FollowedEntity(world, app.view.target);
    const size_t index = followed == nullptr ? 0 : IndexOfEntity(world, followed->id);
    const unsigned long entity = static_cast<unsigned long>(index);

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
    BuildInitialScene(app.sim.world);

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
