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
#include "world/initial_scene.h"

namespace {

// How often the heap gives back the memory the frames freed, seconds of
// frames (the GL driver frees megabytes a frame with the debug views on).
constexpr double kHeapReturnSeconds = 5.0;

// A frame in a shared world: Escape and the console key are this game's own
// (the quit confirmation darkens this screen only; the world runs on under
// it and under the console, this game's player standing still); the world's
// frames run as the shared world schedules them.
void UpdateSharedWorldFrame()
{
    const bool consoleOpen = app.devConsole.open;
    Intent own = app.intent;
    own.buttons &= uint16_t(~IntentPause);
    UpdateGameState(app.localState, own, app.devConsole, app.settings.debug);
    const Intent shared = SharedWorldIntent(app.intent, app.localState, consoleOpen);
    const SharedFrameResult result = RunSharedFrame(app.shared, app.sim, app.view, app.devConsole, shared,
                                                    app.frameSeconds * 1000.0, app.frameClock.currentReading);
    // A session that ended leaves this game alone in its world, as it was.
    if (result.ended && app.localState == QuitConfirm)
        app.sim.gameState = QuitConfirm;
    if (result.ended)
        app.localState = Running;
}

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
    if (InSharedWorld(app.shared)) {
        UpdateSharedWorldFrame();
    } else {
        UpdateGameState(state, app.intent, app.devConsole, app.settings.debug);
        // The simulation: in Running the platforms, the player, the grip and
        // the physics step; a reset acts in every state.
        StepSimulation(app.sim, app.intent, app.scaledSeconds);
        ReportBoundsExits(app.devConsole, app.sim);
    }

    // The local view: comma and period in every state; the camera moves
    // while Running, and while Paused with the console closed. A camera a
    // scene file has just placed takes one step without input in the other
    // states too, so the picture behind the console shows the loaded scene;
    // a step of no time moves nothing, so it waits for one that moves.
    const bool consoleClosed = !app.devConsole.open;
    StepFollowedEntity(app.view, app.sim.world, app.intent.follow);
    const bool cameraRuns =
        (state == Running || (state == Paused && consoleClosed)) && app.localState != QuitConfirm;
    if (cameraRuns || app.view.placed) {
        app.view.camera.inputEnabled = cameraRuns && (state == Paused || consoleClosed);
        UpdateCamera(app.view, app.intent, app.scaledSeconds, app.settings, app.sim.world,
                     app.graphics.cameraView);
        if (app.scaledSeconds > 0.0)
            app.view.placed = false;
    }
    PlayWorldSounds();

    BeginFrame(app.graphics);
}

void DrawFrame()
{
    DrawGrid(app.graphics);
    // The grip's marks: this game's player's held body, or else what its
    // action key would take, shown only while it would take it (Running,
    // console closed).
    const World& world = app.sim.world;
    const int player = app.view.player;
    GripMarks marks;
    marks.held = HeldEntity(world, player);
    if (marks.held == nullptr && app.sim.gameState == Running && app.localState != QuitConfirm &&
        !app.devConsole.open)
        marks.candidate = FindGrabTarget(world, app.view.camera.heading, player);
    DrawEntities(app.graphics, app.sim, marks);
    // In a shared world the quit confirmation is this game's own, and the
    // banner names who paused the world.
    const GameState shown = app.localState == QuitConfirm ? QuitConfirm : app.sim.gameState;
    DrawStateBanner(app.graphics, app.settings, shown, app.frameSeconds, app.pausePulse, app.sim.pausedBy);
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

bool RouteConsoleLine(const std::wstring& line)
{
    DevConsole& console = app.devConsole;
    const std::wstring connect = L"connect ";
    if (line.compare(0, connect.size(), connect) == 0 && line.size() > connect.size() &&
        line.find(L' ', connect.size()) == std::wstring::npos) {
        const std::string address = ToUtf8(line.substr(connect.size()));
        std::string error;
        if (JournalReplaying() || JournalRecording())
            Print(console, L"Not while recording or replaying: a shared world moves by the other players' input too\n");
        else if (InSharedWorld(app.shared))
            Print(console, L"Already in a shared world\n");
        else if (!JoinSharedWorld(app.shared, address, error))
            Print(console, FromUtf8("Could not connect to " + address + ": " + error) + L"\n");
        else
            Print(console, FromUtf8("Connecting to " + address + "...") + L"\n");
        return true;
    }
    if (!InSharedWorld(app.shared))
        return false;
    switch (ScopeOfCommand(line)) {
    case CommandScope::Shared:
        SubmitSharedCommand(app.shared, ToUtf8(line));
        return true;
    case CommandScope::HostOnly:
        if (app.shared.role != SharedRole::Host) {
            Print(console, L"Only the host loads in a shared world: ask player 1\n");
            return true;
        }
        Execute(console, app.sim, app.view, line);
        RestartSharedWorld(app.shared);
        return true;
    default:
        return false;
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
    // Leaving says goodbye: the others go on (or, after the host, alone).
    LeaveSharedWorld(app.shared);

    ShutDownApplication();
    FinishScreenshots();
    return FinishSession(exitCode);
}
