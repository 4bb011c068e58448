#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/application.h"
#include "app/frame.h"
#include "app/startup.h"
#include "app/window_proc.h"
#include "console/dev_console.h"
#include "core/log.h"
#include "platform/messages.h"
#include "platform/system.h"
#include "platform/window.h"
#include "support/file_support.h"
#include "support/message_support.h"

namespace {

// Entities with nothing but an id: the message pass and the status line read
// no more of them.
Entity fakeEntities[16];

// Empties the application's world of the fake entities.
void ClearShellWorld()
{
    World& world = app.sim.world;
    world.entities.clear();
    world.slots.clear();
    world.freeSlots.clear();
}

// The window keys act on the one application record; each test starts it
// from a known state with a list of n entities.
void ResetShell(size_t entityCount)
{
    ClearMessageQueue();
    SetWindowProc(MainWindowProc);
    app.devConsole.open = false;
    app.overlayVisible = false;
    app.overlayPage = 0;
    app.physicsDebugVisible = false;
    ClearShellWorld();
    for (size_t i = 0; i < entityCount; ++i) {
        fakeEntities[i].id = TakeEntitySlot(app.sim.world, fakeEntities[i]);
        app.sim.world.entities.push_back(&fakeEntities[i]);
    }
    app.view.target = app.sim.world.entities[0]->id;
}

}  // namespace

TEST(MessagePass, QuitInTheMiddleOfABatchStillDispatchesTheRest)
{
    ResetShell(10);
    PostPlatformMessage(KeyDownMessage(0x75));  // F6
    PostQuitMessage(0);
    PostPlatformMessage(KeyDownMessage(0x77));  // F8

    int32_t exitCode = -1;
    EXPECT_FALSE(RunMessagePass(exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(app.overlayVisible);
    EXPECT_TRUE(app.physicsDebugVisible);

    PostPlatformMessage(KeyDownMessage(0x75));
    EXPECT_TRUE(RunMessagePass(exitCode));
    EXPECT_FALSE(app.overlayVisible);
    ClearShellWorld();
}

TEST(MessagePass, KeyDownsReachTheKeyRecordsThroughRawInput)
{
    ResetShell(10);
    PostPlatformMessage(RawKeyMessage(0x1B, WM_KEYDOWN));

    int32_t exitCode = 0;
    EXPECT_TRUE(RunMessagePass(exitCode));
    EXPECT_EQ(app.input.keyboard.escape.state, Pressed);
    EndInputFrame(app.input);
    EXPECT_EQ(app.input.keyboard.escape.state, Held);
    app.input.keyboard.escape.state = Up;
    ClearShellWorld();
}

TEST(MessagePass, TheOpenConsoleTypesCharactersThatCameWithoutAKeyOfTheirOwn)
{
    // A key the game has no virtual-key code for (a remapped one) still types.
    ResetShell(10);
    app.devConsole.open = true;
    ClearInput(app.devConsole);
    Message euro;
    euro.message = WM_CHAR;
    euro.wParam = 0x20AC;
    PostPlatformMessage(euro);
    // The console key's own character is not typed, though it reaches the
    // pass after the key-down that closes the console.
    PostPlatformMessage(KeyDownMessage(uint16_t(app.settings.kDevConsole)));
    Message grave = euro;
    grave.wParam = L'`';
    PostPlatformMessage(grave);
    int32_t exitCode = 0;
    EXPECT_TRUE(RunMessagePass(exitCode));
    EXPECT_EQ(app.devConsole.input, L"\x20AC");
    app.devConsole.open = false;
    ClearInput(app.devConsole);
    ClearShellWorld();
}

TEST(WindowProc, DebugKeysToggleAndStandBackWhileTheConsoleIsOpen)
{
    ResetShell(10);
    const struct {
        uint64_t key;
        bool overlay;
        int32_t page;
        bool wireframe;
    } steps[] = {
        {0x75, true, 0, false}, {0x76, true, 1, false}, {0x76, true, 2, false},
        {0x76, true, 0, false}, {0x77, true, 0, true},  {0x75, false, 0, true},
    };
    for (const auto& step : steps) {
        MainWindowProc(nullptr, WM_KEYDOWN, step.key, 0);
        EXPECT_EQ(app.overlayVisible, step.overlay) << std::hex << step.key;
        EXPECT_EQ(app.overlayPage, step.page) << std::hex << step.key;
        EXPECT_EQ(app.physicsDebugVisible, step.wireframe) << std::hex << step.key;
    }

    app.devConsole.open = true;
    for (uint64_t key : {0x75u, 0x76u, 0x77u}) {
        MainWindowProc(nullptr, WM_KEYDOWN, key, 0);
    }
    EXPECT_FALSE(app.overlayVisible);
    EXPECT_EQ(app.overlayPage, 0);
    EXPECT_TRUE(app.physicsDebugVisible);

    app.devConsole.open = false;
    EXPECT_EQ(MainWindowProc(nullptr, WM_DESTROY, 0, 0), 0);
    Message msg;
    ASSERT_TRUE(PeekMessage(&msg));
    EXPECT_EQ(msg.message, WM_QUIT);
    ClearShellWorld();
}

// R, comma and period act on every key-down, auto-repeats included, through
// the frame's intent, and do nothing while the console is open.
TEST(MessagePass, ResetAndFollowKeysReachTheIntentWhileTheConsoleIsClosed)
{
    const struct {
        bool consoleOpen;
        std::vector<uint16_t> keys;
        int follow;
        bool reset;
    } cases[] = {
        {false, {0xBC}, -1, false},
        {false, {0xBE, 0xBE, 0xBE}, 3, false},
        {false, {0xBE, 0xBC}, 0, false},
        {false, {0x52, 0x52}, 0, true},
        {true, {0xBC, 0x52}, 0, false},
    };
    for (const auto& c : cases) {
        ResetShell(10);
        app.devConsole.open = c.consoleOpen;
        for (uint16_t key : c.keys)
            PostPlatformMessage(KeyDownMessage(key));
        int32_t exitCode = 0;
        EXPECT_TRUE(RunMessagePass(exitCode));
        EXPECT_EQ(app.intent.follow, c.follow);
        EXPECT_EQ(Has(app.intent, IntentReset), c.reset);
        EndInputFrame(app.input);
        app.devConsole.open = false;
        ClearInput(app.devConsole);
    }
    ClearShellWorld();
}

TEST(StatusLine, RewritesTheCameraLineAboutTenTimesASecond)
{
    ResetShell(10);
    app.view.target = app.sim.world.entities[1]->id;
    debugLog.consoleEnabled = true;
    debugLog.statusAccumulator = 0.0f;

    testing::internal::CaptureStdout();
    app.frameSeconds = 0.05;
    UpdateStatusLine();  // 0.05 s: nothing yet
    app.frameSeconds = 0.06;
    UpdateStatusLine();
    const std::string out = testing::internal::GetCapturedStdout();
    debugLog.consoleEnabled = false;

    EXPECT_EQ(out, "\r" + std::string(37, ' ') + "\rCamera: 1 (entity 1) -- ");
    EXPECT_EQ(debugLog.statusAccumulator, 0.0f);
    ClearShellWorld();
}

namespace {

std::vector<std::pair<std::wstring, std::wstring>> recordedBoxes;

void RecordBox(PlatformWindow*, const std::wstring& text, const std::wstring& caption)
{
    recordedBoxes.emplace_back(caption, text);
}

}  // namespace

// Runs the real start-up sequence in a folder without shaders: the shader
// step fails with its detailed box, then its own, and the game exits with 1
// without any shut-down line.
TEST(StartUp, FailingStepShowsBothBoxesAndExitsWithOne)
{
    const std::filesystem::path home = std::filesystem::current_path();
    const ScratchFolder scratch("startup");
    const std::filesystem::path& dir = scratch.path();
    std::ofstream(dir / "config.ini") << "[display]\nWindowWidth=320\nWindowHeight=200\n";
    std::filesystem::current_path(dir);
    ClearMessageQueue();
    SetMessageBoxRecorder(RecordBox);

    const int exitCode = RunGame(1);

    SetMessageBoxRecorder(nullptr);
    std::filesystem::current_path(home);
    const std::string log = ReadFileText(dir / "log.txt");

    EXPECT_EQ(exitCode, 1);
    ASSERT_EQ(recordedBoxes.size(), 2u);
    EXPECT_EQ(recordedBoxes[0].first, L"Error");
    EXPECT_EQ(recordedBoxes[0].second.rfind(L"Unable to compile shader from file.\nError code: ", 0), 0u);
    EXPECT_EQ(recordedBoxes[1].second, L"Shaders initialization failed! Program will now terminate.");

    EXPECT_EQ(log.find("] ---> START OF DEBUG CONSOLE <---\r\n"), 9u);
    EXPECT_NE(log.find("] Loading config files... done!\r\n"), std::string::npos);
    EXPECT_NE(log.find("] Creating main window handle... done!\r\n"), std::string::npos);
    const size_t shaders = log.find("] Loading shaders... ERROR: 0x");
    ASSERT_NE(shaders, std::string::npos);
    EXPECT_EQ(log.find("ERROR: 0x", log.find("ERROR: 0x", shaders) + 1), log.rfind("ERROR: 0x"));
    EXPECT_EQ(log.find("END OF DEBUG CONSOLE"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

// A window size the window system cannot have is named on standard error
// by its setting, with the largest side; the window is not made, and the
// log line stays the specified one.
TEST(StartUp, ARefusedWindowSizeNamesItsSetting)
{
    ASSERT_TRUE(InitPlatform());
    const Settings saved = app.settings;
    const std::string wide =
        "config.ini [display] WindowWidth=40000: the window system cannot make a window 40000 pixels wide "
        "(each side 1 to 32767 pixels); the game cannot start\n";
    const std::string high =
        "config.ini [display] WindowHeight=-1: the window system cannot make a window -1 pixels high "
        "(each side 1 to 32767 pixels); the game cannot start\n";
    const struct {
        int32_t width, height;
        bool fullscreen;
        std::string errors;
    } cases[] = {
        {40000, 400, false, wide},
        {640, -1, false, high},
        {40000, -1, false, wide + high},
        // Full screen takes the desktop's size, not a setting: the window
        // system's reason is given with the size asked for.
        {40000, 400, true,
         "main window of 40000 x 400 pixels at (0, 0): not created (each side must be 1 to 32767 pixels); "
         "the game cannot start\n"},
    };
    for (const auto& c : cases) {
        app.settings.windowWidth = c.width;
        app.settings.windowHeight = c.height;
        app.settings.windowX = 0;
        app.settings.windowY = 0;
        app.settings.fullscreen = c.fullscreen;
        static std::vector<std::wstring> logged;
        logged.clear();
        debugLog.mirror = [](const std::wstring& text) { logged.push_back(text); };
        testing::internal::CaptureStderr();
        CreateMainWindow();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errors);
        debugLog.mirror = nullptr;
        EXPECT_EQ(app.mainWindow, nullptr);
        EXPECT_EQ(logged, (std::vector<std::wstring>{L"Creating main window handle...", L" done!\n"}));
    }
    app.settings = saved;
}
