// The whole game played in-process, offscreen: real start-up, real frames,
// input injected as platform messages or through a virtual gamepad. The
// application record is one per process, so every test here starts the game
// in a scratch folder of its own; ctest runs each test as its own process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/game_frames.h"
#include "gfx/device.h"
#include "gfx/text.h"
#include "platform/gamepad_reader.h"
#include "platform/messages.h"
#include "platform/system.h"
#include "render/banner.h"
#include "support/message_support.h"
#include "world/entity.h"
#include "world/grip.h"
#include "world/initial_scene.h"

namespace {

constexpr uint16_t VK_W = 0x57;
constexpr uint16_t VK_P = 0x50;
constexpr uint16_t VK_ESCAPE = 0x1B;

// Every string drawn since the last Clear.
struct DrawnText {
    const FontWrapper* font;
    std::wstring text;
    float size, x, y;
    uint32_t color, flags;
};
std::vector<DrawnText> drawnTexts;

class PlayTest : public testing::Test {
protected:
    void SetUp() override
    {
        home_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() / ("vorlandis-play-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        std::filesystem::copy(home_ / "Shaders", dir_ / "Shaders");
        std::ofstream(dir_ / "config.ini") << config_;
        std::filesystem::current_path(dir_);
        ClearMessageQueue();
        ASSERT_TRUE(InitApplication(1));
        BuildInitialScene(app.sim.world);
    }

    void TearDown() override
    {
        ShutDownUnlessDone();
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(dir_);
    }

    static void RunFor(double seconds)
    {
        const double end = ClockMilliseconds() + seconds * 1000.0;
        while (ClockMilliseconds() < end) {
            RunFrame();
        }
    }

    static btVector3 PlayerOrigin()
    {
        btTransform transform;
        app.sim.world.players[0]->motionState->getWorldTransform(transform);
        return transform.getOrigin();
    }

    static btVector3 PlayerVelocity() { return app.sim.world.players[0]->body->getLinearVelocity(); }

    static void PostKey(uint16_t virtualKey, uint32_t kind)
    {
        PostPlatformMessage(RawKeyMessage(virtualKey, kind));
    }

    // A tap as the window sees it: the raw key-down and key-up for the key
    // records, and the legacy key-down for the window procedure.
    static void TapKey(uint16_t virtualKey)
    {
        PostKey(virtualKey, WM_KEYDOWN);
        PostPlatformMessage(KeyDownMessage(virtualKey));
        RunFrame();
        PostKey(virtualKey, WM_KEYUP);
        RunFrame();
    }

    static void PostMouseMotion(int32_t dx)
    {
        Message msg;
        msg.message = WM_INPUT;
        msg.raw.type = RIM_TYPEMOUSE;
        msg.raw.mouse.lastX = dx;
        PostPlatformMessage(msg);
    }

    static void PostMouseButton(uint16_t buttonFlags)
    {
        Message msg;
        msg.message = WM_INPUT;
        msg.raw.type = RIM_TYPEMOUSE;
        msg.raw.mouse.buttonFlags = buttonFlags;
        PostPlatformMessage(msg);
    }

    // A left click held across a frame, as a player's click is.
    static void ClickLeft()
    {
        PostMouseButton(RI_MOUSE_LEFT_BUTTON_DOWN);
        RunFrame();
        PostMouseButton(RI_MOUSE_LEFT_BUTTON_UP);
        RunFrame();
    }

    // A cube standing on the ground 0.9 m in front of the player, along the
    // camera heading.
    static Entity* CubeInFront()
    {
        const float h = app.view.camera.heading;
        const btVector3 at = PlayerOrigin() + btVector3(0.9f * std::cos(h), 0.0f, 0.9f * std::sin(h));
        return CreateEntity(app.sim.world, Dynamic, Box, 10.0f, 0.3f, 0.3f, 0.3f,
                            CreateMotionState(at.x(), 0.3f, at.z()));
    }

    static float HorizontalSpeed(const Entity& entity)
    {
        const btVector3 v = entity.body->getLinearVelocity();
        return std::hypot(v.x(), v.z());
    }

    // The horizontal walk between two origins, and its angle in the x-z plane.
    static double WalkAngle(const btVector3& from, const btVector3& to)
    {
        return std::atan2(to.z() - from.z(), to.x() - from.x());
    }

    static double Distance2D(const btVector3& from, const btVector3& to)
    {
        return std::hypot(to.x() - from.x(), to.z() - from.z());
    }

    // No camera wobble: the view direction, and so the heading, follows the
    // orbit exactly. Ends in the [game] section.
    std::string config_ = "[display]\nWindowWidth=320\nWindowHeight=200\n[game]\nCameraWobble=0\n";
    std::filesystem::path home_;
    std::filesystem::path dir_;
};

// The same game in Debug mode, where the developer console can be opened.
class ConsolePlayTest : public PlayTest {
protected:
    ConsolePlayTest() { config_ += "Debug=1\n"; }

    // A key going down as the platform queues it: raw down, key-down, its
    // character if it has one (0: none).
    static void PostKeyDownWithCharacter(uint16_t virtualKey, wchar_t character)
    {
        PostKey(virtualKey, WM_KEYDOWN);
        Message msg;
        msg.message = WM_KEYDOWN;
        msg.wParam = virtualKey;
        PostPlatformMessage(msg);
        if (character != 0) {
            msg.message = WM_CHAR;
            msg.wParam = static_cast<uint64_t>(character);
            PostPlatformMessage(msg);
        }
    }

    // A quick stroke within one frame, as fast typing gives: down, then up.
    static void Stroke(uint16_t virtualKey, wchar_t character = 0)
    {
        PostKeyDownWithCharacter(virtualKey, character);
        PostKey(virtualKey, WM_KEYUP);
        Message msg;
        msg.message = WM_KEYUP;
        msg.wParam = virtualKey;
        PostPlatformMessage(msg);
    }

    static uint16_t VirtualKeyOf(wchar_t c)
    {
        return c >= L'a' && c <= L'z' ? static_cast<uint16_t>(c - L'a' + 0x41) : static_cast<uint16_t>(c);
    }
};

}  // namespace

TEST_F(PlayTest, HoldingForwardWalksAlongTheCameraHeading)
{
    // Turn the camera away from the axes first: 100 counts to the right at
    // the default sensitivity turn the orbit, and the heading, by -0.25 rad.
    PostMouseMotion(100);
    RunFor(1.0);
    const float heading = app.view.camera.heading;
    EXPECT_NEAR(heading, 1.5707964f - 0.25f, 1e-4f);

    const btVector3 start = PlayerOrigin();
    PostKey(VK_W, WM_KEYDOWN);
    RunFor(0.3);
    const btVector3 velocity = PlayerVelocity();
    PostKey(VK_W, WM_KEYUP);
    RunFrame();
    const btVector3 end = PlayerOrigin();

    EXPECT_NEAR(std::hypot(velocity.x(), velocity.z()), 2.0, 1e-3);  // walking speed
    EXPECT_NEAR(std::atan2(velocity.z(), velocity.x()), heading, 1e-3);
    EXPECT_GT(Distance2D(start, end), 0.1);
    EXPECT_NEAR(WalkAngle(start, end), heading, 0.05);
    EXPECT_NEAR(end.y(), 0.3, 0.05);  // still standing on the ground
}

TEST_F(PlayTest, VirtualGamepadWalksWithTheLeftStickAndJumpsWithA)
{
    VirtualGamepad* pad = AttachVirtualGamepad();
    ASSERT_NE(pad, nullptr);
    RunFor(1.0);
    ASSERT_TRUE(app.input.gamepads[0].connected);

    const float heading = app.view.camera.heading;
    const btVector3 start = PlayerOrigin();
    PadState state;
    state.thumbLY = 32767;  // stick fully up: forward at walking speed
    SetVirtualGamepadState(pad, state);
    RunFor(0.3);
    const btVector3 velocity = PlayerVelocity();
    state.thumbLY = 0;
    SetVirtualGamepadState(pad, state);
    RunFrame();
    const btVector3 walked = PlayerOrigin();

    // 32767 is a hair short of full deflection: 0.99997 of walking speed.
    EXPECT_NEAR(std::hypot(velocity.x(), velocity.z()), 2.0, 1e-3);
    EXPECT_NEAR(std::atan2(velocity.z(), velocity.x()), heading, 1e-3);
    EXPECT_GT(Distance2D(start, walked), 0.1);

    state.buttons = PAD_A;
    SetVirtualGamepadState(pad, state);
    float fastestRise = 0.0f;
    const double end = ClockMilliseconds() + 300.0;
    while (ClockMilliseconds() < end) {
        RunFrame();
        fastestRise = std::max(fastestRise, static_cast<float>(PlayerVelocity().y()));
    }
    EXPECT_GT(fastestRise, 4.5f);  // the jump sets 5 m/s upwards; gravity takes a little each sub-step
    EXPECT_GT(PlayerOrigin().y(), walked.y() + 0.05);
    state.buttons = 0;
    SetVirtualGamepadState(pad, state);
    DetachVirtualGamepad(pad);
}

TEST_F(PlayTest, GamepadXTakesHoldAndTheRightShoulderThrows)
{
    VirtualGamepad* pad = AttachVirtualGamepad();
    ASSERT_NE(pad, nullptr);
    RunFor(1.0);
    ASSERT_TRUE(app.input.gamepads[0].connected);
    Entity* cube = CubeInFront();
    PadState state;
    auto pressAndRelease = [&](uint16_t button) {
        state.buttons = button;
        SetVirtualGamepadState(pad, state);
        RunFrame();
        state.buttons = 0;
        SetVirtualGamepadState(pad, state);
        RunFrame();
    };

    pressAndRelease(PAD_A);  // a jump, nothing more
    EXPECT_EQ(HeldEntity(app.sim.world), nullptr);
    RunFor(1.0);
    pressAndRelease(PAD_X);
    ASSERT_EQ(HeldEntity(app.sim.world), cube);
    RunFor(0.3);
    pressAndRelease(PAD_RIGHT_SHOULDER);
    EXPECT_EQ(HeldEntity(app.sim.world), nullptr);
    EXPECT_GT(HorizontalSpeed(*cube), 6.0f);
    DetachVirtualGamepad(pad);
}

TEST_F(PlayTest, PausingShowsThePulsingBannerAndShutDownReleasesTheFonts)
{
    SetTextDrawRecorder([](const FontWrapper* font, std::wstring_view text, float size, float x, float y,
                           uint32_t color, uint32_t flags) {
        drawnTexts.push_back({font, std::wstring(text), size, x, y, color, flags});
    });
    RunFrame();
    EXPECT_TRUE(drawnTexts.empty());

    PostKey(VK_P, WM_KEYDOWN);
    RunFrame();
    PostKey(VK_P, WM_KEYUP);
    for (int frame = 0; frame < 5; ++frame) {
        drawnTexts.clear();
        RunFrame();
        ASSERT_EQ(app.sim.gameState, Paused);
        ASSERT_EQ(drawnTexts.size(), 1u);
        const DrawnText& banner = drawnTexts[0];
        EXPECT_EQ(banner.font, app.graphics.arialFont);
        EXPECT_EQ(banner.text, L"GAME PAUSED");
        EXPECT_EQ(banner.size, 30.0f);
        EXPECT_EQ(banner.x, app.settings.resolutionX * 0.5f);
        EXPECT_EQ(banner.y, 200.0f);
        EXPECT_EQ(banner.color, PausedTextColor(app.pausePulse));
        EXPECT_EQ(banner.flags, TEXT_CENTER);
    }

    // Escape from the pause asks first: the veil, no text.
    PostKey(VK_ESCAPE, WM_KEYDOWN);
    RunFrame();
    PostKey(VK_ESCAPE, WM_KEYUP);
    drawnTexts.clear();
    RunFrame();
    EXPECT_EQ(app.sim.gameState, QuitConfirm);
    EXPECT_TRUE(drawnTexts.empty());
    SetTextDrawRecorder(nullptr);

    ShutDownApplication();
    EXPECT_EQ(app.graphics.fontFactory, nullptr);
    EXPECT_EQ(app.graphics.arialFont, nullptr);
    EXPECT_EQ(app.graphics.consolasFont, nullptr);
    std::ifstream log("log.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Loading fonts... done!"), std::string::npos);
    EXPECT_NE(text.find("Releasing files... done!"), std::string::npos);
}

TEST_F(PlayTest, PlatformsKeepTheirPathSpeedAfterResetWhilePaused)
{
    RunFor(0.5);
    TapKey(VK_P);
    ASSERT_EQ(app.sim.gameState, Paused);
    TapKey(VK_R);
    const btRigidBody& turning = *app.sim.world.entities[3]->body;
    ASSERT_EQ(turning.getAngularVelocity(), btVector3(0, 0, 0)) << "R clears the velocities";
    // The velocities stay cleared until a running frame takes a sub-step;
    // the first one that does is the step to look at.
    PostKey(VK_P, WM_KEYDOWN);
    for (int frame = 0; frame < 100 && turning.getAngularVelocity().isZero(); ++frame) {
        RunFrame();
    }
    ASSERT_EQ(app.sim.gameState, Running);

    // The step's velocity is the frame's displacement over whole sub-steps,
    // so it may be off the path's speed by up to one sub-step's share; the
    // jump back from the start pose would be tens of m/s.
    const float maxPathSpeed = 1.5707964f;
    EXPECT_GT(turning.getAngularVelocity().y(), 0.0f);
    EXPECT_LT(turning.getAngularVelocity().length(), 2.0f * maxPathSpeed);
    EXPECT_LT(turning.getLinearVelocity().length(), 0.01f);
    for (size_t i = 4; i <= 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(app.sim.world.entities[i]->body->getLinearVelocity().length(), 2.0f * maxPathSpeed);
        EXPECT_LT(app.sim.world.entities[i]->body->getAngularVelocity().length(), 0.01f);
    }
}

TEST_F(ConsolePlayTest, TypingSpawnCube3AndEnterAddsThreeCubesAndEchoesTheLine)
{
    ASSERT_TRUE(app.devConsole.enabled);
    RunFor(0.2);
    const size_t before = app.sim.world.entities.size();

    PostKeyDownWithCharacter(0xC0, L'`');  // the console key, held across a frame
    RunFrame();
    PostKey(0xC0, WM_KEYUP);
    ASSERT_TRUE(app.devConsole.open);
    Stroke(0xA0);  // Left Shift (sprint) has no character: the next message is its raw key-up
    for (wchar_t c : std::wstring(L"spawn cube 3"))
        Stroke(VirtualKeyOf(c), c);
    Stroke(0x0D, L'\r');
    RunFrame();

    EXPECT_EQ(app.sim.world.entities.size(), before + 3);
    const std::vector<std::wstring>& lines = app.devConsole.lines;
    const auto echo = std::find(lines.begin(), lines.end(), L">> spawn cube 3");
    ASSERT_NE(echo, lines.end());
    ASSERT_NE(echo + 1, lines.end());
    EXPECT_EQ(*(echo + 1), L"Spawned 3 cubes at coordinates 0 0 0");
    EXPECT_EQ(app.devConsole.history.back(), L"spawn cube 3");
    EXPECT_TRUE(app.devConsole.input.empty());
    // Every raw key-up reached the key records: Shift, S and A (sprint,
    // backward and left) are up again one frame on (a stroke within one
    // frame reads Pressed, then Released), so closing the console moves nothing.
    RunFrame();
    EXPECT_EQ(app.input.keyboard.sprint.state, Up);
    EXPECT_EQ(app.input.keyboard.backward.state, Up);
    EXPECT_EQ(app.input.keyboard.left.state, Up);
    EXPECT_EQ(app.input.keyboard.devConsole.state, Up);
}

TEST_F(ConsolePlayTest, ActionKeyTakesHoldAndTheLeftButtonThrowsOnlyWhilePlaying)
{
    constexpr uint16_t VK_E = 0x45;
    RunFor(0.3);
    Entity* cube = CubeInFront();
    auto toggleConsole = [] {
        PostKeyDownWithCharacter(0xC0, L'`');
        RunFrame();
        PostKey(0xC0, WM_KEYUP);
        RunFrame();
    };

    // Neither in the console nor in the pause does E take hold.
    toggleConsole();
    ASSERT_TRUE(app.devConsole.open);
    TapKey(VK_E);
    EXPECT_EQ(HeldEntity(app.sim.world), nullptr);
    toggleConsole();
    TapKey(VK_P);
    ASSERT_EQ(app.sim.gameState, Paused);
    TapKey(VK_E);
    EXPECT_EQ(HeldEntity(app.sim.world), nullptr);
    TapKey(VK_P);
    ASSERT_EQ(app.sim.gameState, Running);
    ClickLeft();  // nothing held: the left button does nothing
    EXPECT_EQ(HeldEntity(app.sim.world), nullptr);

    TapKey(VK_E);
    ASSERT_EQ(HeldEntity(app.sim.world), cube);

    // In the console it stays held and carried: the world runs on.
    toggleConsole();
    RunFor(0.3);
    ClickLeft();
    TapKey(VK_E);
    EXPECT_EQ(HeldEntity(app.sim.world), cube);
    EXPECT_LT((cube->body->getWorldTransform().getOrigin() -
               HoldPoint(app.sim.world.players[0]->body->getWorldTransform().getOrigin(), app.view.camera.heading))
                  .length(),
              0.1f);
    toggleConsole();

    // In the pause it hangs where it is.
    TapKey(VK_P);
    const btVector3 hanging = cube->body->getWorldTransform().getOrigin();
    ClickLeft();
    TapKey(VK_E);
    RunFor(0.2);
    EXPECT_EQ(HeldEntity(app.sim.world), cube);
    EXPECT_EQ(cube->body->getWorldTransform().getOrigin(), hanging);
    TapKey(VK_P);

    ClickLeft();
    EXPECT_EQ(HeldEntity(app.sim.world), nullptr);
    EXPECT_GT(HorizontalSpeed(*cube), 6.0f);

    // R lets go before it puts everything back.
    Entity* second = CubeInFront();
    TapKey(VK_E);
    ASSERT_EQ(HeldEntity(app.sim.world), second);
    TapKey(VK_R);
    EXPECT_EQ(HeldEntity(app.sim.world), nullptr);
    EXPECT_TRUE(second->body->checkCollideWith(app.sim.world.players[0]->body));
}

// The cube E would take is drawn yellow while E would take it (not in the
// pause); once taken it is orange and nothing is yellow.
TEST_F(PlayTest, TheCubeTheActionKeyWouldTakeIsYellowAndTheHeldOneOrange)
{
    constexpr uint16_t VK_E = 0x45;
    RunFor(0.3);
    Entity* cube = CubeInFront();
    // Pixels of the last frame whose hue is the candidate's yellow or the
    // held body's orange (red over 200, blue far below green).
    auto count = [](double greenShare) {
        std::vector<uint8_t> rgba;
        int32_t width = 0, height = 0;
        EXPECT_GE(ReadBackBuffer(app.graphics.swapChain, rgba, width, height), 0);
        int found = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
            const double r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
            if (r > 100 && b < 0.4 * r && std::abs(g / r - greenShare) < 0.1)
                ++found;
        }
        return found;
    };
    constexpr double kYellow = 0.95, kOrange = 0.55;

    RunFrame();
    EXPECT_GT(count(kYellow), 100);
    EXPECT_EQ(count(kOrange), 0);
    TapKey(VK_P);
    EXPECT_EQ(count(kYellow), 0) << "paused, E takes nothing";
    TapKey(VK_P);

    TapKey(VK_E);
    ASSERT_EQ(HeldEntity(app.sim.world), cube);
    EXPECT_GT(count(kOrange), 100);
    EXPECT_EQ(count(kYellow), 0);
}

// Paused with the console open, the camera stands still; `loadmap course`
// still shows the course's camera behind the console at once (the map's
// eye, above the ground behind the player, looking at the player).
TEST_F(ConsolePlayTest, LoadmapUnderTheConsoleInThePauseShowsTheLoadedCamera)
{
    std::filesystem::create_directories(dir_ / "maps");
    std::filesystem::copy(home_ / "maps" / "course.json", dir_ / "maps" / "course.json");
    RunFor(0.2);
    TapKey(VK_P);
    ASSERT_EQ(app.sim.gameState, Paused);
    PostKeyDownWithCharacter(0xC0, L'`');
    RunFrame();
    PostKey(0xC0, WM_KEYUP);
    RunFrame();
    ASSERT_TRUE(app.devConsole.open);
    const Matrix4 before = app.graphics.cameraView;

    for (wchar_t c : std::wstring(L"loadmap course"))
        Stroke(VirtualKeyOf(c), c);
    Stroke(0x0D, L'\r');
    RunFrame();
    ASSERT_NE(std::find_if(app.devConsole.lines.begin(), app.devConsole.lines.end(),
                           [](const std::wstring& line) { return line.rfind(L"Loaded map course (", 0) == 0; }),
              app.devConsole.lines.end());
    RunFrame();

    EXPECT_NE(0, std::memcmp(&before, &app.graphics.cameraView, sizeof before));
    // Without wobble one step puts the eye where the map's orbit has it:
    // 1.6 x (1.6^2 + 1) = 5.696 m from the player, above and behind it.
    const btVector3 origin = PlayerOrigin();
    const Float3 player = {origin.x(), origin.y(), origin.z()};
    const Float3 eye = app.view.camera.eye;
    const Float3 away = Sub(eye, player);
    EXPECT_NEAR(std::sqrt(Dot(away, away)), 5.696f, 1e-3f);
    EXPECT_GT(eye.y, 2.0f);
    EXPECT_GT(eye.x, player.x);
    const Float3 seen = TransformPoint(player, app.graphics.cameraView);
    EXPECT_NEAR(seen.x, 0.0f, 1e-3f);
    EXPECT_NEAR(seen.y, 0.0f, 1e-3f);
    EXPECT_EQ(app.sim.gameState, Paused);
}
