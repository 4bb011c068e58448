// The physics debug drawer and the debug view on a real offscreen device:
// opaque wireframe lines over the scene, the round objects' outlines,
// velocity and contact lines a tenth of their vectors long, the calls that
// draw nothing, the overlay pages and their texts, and the input diagram's
// keys, buttons and stick knobs.
#include "render_fixture.h"

#include <limits>

#include "core/log.h"
#include "core/system_stats.h"
#include "debug_view_fixture.h"
#include "input/gamepad.h"
#include "input/input.h"
#include "render/debug_drawer.h"
#include "render/debug_view.h"
#include "render/input_diagram.h"
#include "world/simulation.h"
#include "world/entity.h"
#include "world/grip.h"
#include "world/initial_scene.h"
#include "world/objects.h"
#include "world/world.h"

namespace {

bool IsMagenta(const Rgba& c)
{
    return c.r > 200 && c.g < 40 && c.b > 200;
}

// Every pixel of the last read-back is the clear colour.
bool NothingDrawn(const RenderDevice& device)
{
    for (int y = 0; y < device.height; ++y)
        for (int x = 0; x < device.width; ++x)
            if (!IsClearColourPixel(device.At(x, y)))
                return false;
    return true;
}

class DebugViewTest : public RenderTest {
protected:
    DXDebugDrawer drawer{graphics};
    Simulation sim;
    World& world = sim.world;
    Input input;
    SystemStats stats;
    StartupFonts font{graphics};
    TextLog texts;

    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_EQ(InitPhysics(world, &drawer), 0);
        PrefillCpuHistory(stats);
    }

    void TearDown() override { ReleaseWorld(world); }

    void Draw(DebugToggles toggles)
    {
        DrawDebugView(graphics, device.settings, toggles, world, input, stats, FrameRates{});
        device.ReadBack();
    }

    // Moves the ground and the player out of sight behind the camera.
    void HideGroundAndPlayer()
    {
        for (Entity* entity : {world.entities[0], world.entities[1]}) {
            btTransform far = btTransform::getIdentity();
            far.setOrigin(btVector3(0, 0, -50));
            entity->body->setWorldTransform(far);
            entity->motionState->setWorldTransform(far);
        }
    }
};

}  // namespace

TEST_F(DebugViewTest, PhysicsStartUpSetsTheWireframeModeOnTheDrawer)
{
    EXPECT_EQ(drawer.getDebugMode(), btIDebugDraw::DBG_DrawWireframe);
    EXPECT_EQ(world.physicsWorld->getDebugDrawer(), &drawer);
    DXDebugDrawer fresh(graphics);
    EXPECT_EQ(fresh.getDebugMode(), 0);
}

TEST_F(DebugViewTest, DrawerLinesAreOpaqueWhateverTheColoursFourthComponent)
{
    device.BeginOverlayPass();
    // btVector3(r, g, b) carries 0 as its fourth component: with alpha
    // blending on, taking it would make every line invisible.
    const btVector3 red(1, 0, 0), blue(0, 0, 1);
    ASSERT_EQ(red.w(), 0.0f);
    drawer.drawLine(btVector3(-1, 0.2f, 4), btVector3(1, 0.2f, 4), red);
    drawer.drawLine(btVector3(-1, -0.2f, 4), btVector3(1, -0.2f, 4), blue, blue);
    device.ReadBack();
    // y 0.2 at depth 5 lies 0.2 x 2.414 / 5 x 120 = 11.6 pixels above the centre.
    EXPECT_TRUE(Near(device.At(160, 108), 255, 0, 0, 255, 2) || Near(device.At(160, 109), 255, 0, 0, 255, 2));
    EXPECT_TRUE(Near(device.At(160, 131), 0, 0, 255, 255, 2) || Near(device.At(160, 132), 0, 0, 255, 255, 2));
}

TEST_F(DebugViewTest, TrianglesContactPointsSpheresTextAndWarningsDrawAndLogNothing)
{
    debugLog.mirror = [](const std::wstring& text) { TextLog::Texts().push_back({text, 0, 0, 0, 0, 0}); };
    device.BeginOverlayPass();
    const btVector3 a(-1, -1, 4), b(1, -1, 4), c(0, 1, 4), red(1, 0, 0);
    drawer.drawTriangle(a, b, c, red, 1.0f);
    drawer.drawTriangle(a, b, c, btVector3(0, 0, -1), btVector3(0, 0, -1), btVector3(0, 0, -1), red, 1.0f);
    drawer.drawContactPoint(c, btVector3(0, 0, -1), 0.5f, 1, red);
    drawer.drawSphere(c, 0.5f, red);
    drawer.draw3dText(c, "text");
    drawer.reportErrorWarning("warning");
    device.ReadBack();
    debugLog.mirror = nullptr;
    EXPECT_TRUE(NothingDrawn(device));
    EXPECT_TRUE(TextLog::Texts().empty());
}

TEST_F(DebugViewTest, WireframeShowsThroughTheSceneWithoutDepthTesting)
{
    HideGroundAndPlayer();
    // A box at depth 7 behind a wide wall at depth 4: only its wireframe can be seen.
    Entity* hidden = CreateEntity(world, Dynamic, Box, 1.0f, 0.5f, 0.5f, 0.5f, CreateMotionState(0, 0, 6));
    hidden->body->setCustomDebugColor(btVector3(1, 0, 1));
    CreateEntity(world, Wall, Box, 0.0f, 3.0f, 3.0f, 0.1f, CreateMotionState(0, 0, 3));
    DrawEntities(graphics, sim);
    Draw(DebugToggles{false, 0, true});

    // The hidden box's near face (depth 6.5) has its sides 0.5 x 1.81 / 6.5
    // x 160 = 22.3 columns from the centre, its far face (depth 7.5) 19.3.
    const int row = 105;
    auto magentaNear = [&](double column) {
        for (int x = static_cast<int>(column) - 1; x <= static_cast<int>(column) + 1; ++x)
            if (IsMagenta(device.At(x, row)))
                return true;
        return false;
    };
    EXPECT_TRUE(magentaNear(160 - 22.3));
    EXPECT_TRUE(magentaNear(160 - 19.3));
    EXPECT_TRUE(magentaNear(160 + 19.3));
    EXPECT_TRUE(magentaNear(160 + 22.3));
    // Between the edges: the wall, lit white, not filled in.
    const Rgba wall = device.At(160, row);
    EXPECT_FALSE(IsMagenta(wall)) << wall;
    EXPECT_GT(wall.g, 60) << wall;
}

TEST_F(DebugViewTest, VelocityLinesAreATenthOfTheVelocityLongAndLeaveTheContactTablesAlone)
{
    // Looking straight down from 8 units up: world x to the right, z up
    // the screen. At height 1 (depth 7) a metre is 2.414 / 7 x 120 = 41.4
    // pixels on both axes.
    graphics.cameraView = LookToLH({0.0f, 8.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    Entity* mover =
        CreateEntity(world, Dynamic, Box, 1.0f, 0.05f, 0.05f, 0.05f, CreateMotionState(-1.5f, 1.0f, 1.0f));
    mover->body->setLinearVelocity(btVector3(10, 0, 0));    // 1 m to the right
    mover->body->setAngularVelocity(btVector3(0, 0, -20));  // 2 m down the screen
    world.contacts.contactPointsByBody.MarkUnmodified();
    Draw(DebugToggles{false, 0, true});

    const double metre = 2.414213562373095 / 7.0 * 120.0;
    const int originColumn = static_cast<int>(160 - 1.5 * metre), originRow = static_cast<int>(120 - metre);
    auto green = [&](int x, int y) {
        const Rgba c = device.At(x, y);
        return c.g > 200 && c.r < 30 && c.b < 30;
    };
    auto red = [&](int x, int y) {
        const Rgba c = device.At(x, y);
        return c.r > 200 && c.g < 30 && c.b < 30;
    };
    auto greenInRow = [&](int x) {
        return green(x, originRow - 1) || green(x, originRow) || green(x, originRow + 1);
    };
    auto redInColumn = [&](int y) {
        return red(originColumn - 1, y) || red(originColumn, y) || red(originColumn + 1, y);
    };
    EXPECT_TRUE(greenInRow(originColumn + 5));
    EXPECT_TRUE(greenInRow(static_cast<int>(originColumn + metre) - 2));
    EXPECT_FALSE(greenInRow(static_cast<int>(originColumn + metre) + 3));
    EXPECT_TRUE(redInColumn(originRow + 5));
    EXPECT_TRUE(redInColumn(static_cast<int>(originRow + 2 * metre) - 2));
    EXPECT_FALSE(redInColumn(static_cast<int>(originRow + 2 * metre) + 3));

    EXPECT_FALSE(world.contacts.contactPointsByBody.Modified());
}

TEST_F(DebugViewTest, PlayerContactLinesRunBlackToRedATenthOfTheNormalLong)
{
    // Straight down from 8 units up, as above: at height 1 a metre is 41.4
    // pixels. Two contacts made by hand: the player's with a normal of 20
    // along x (a 2 m line to the right), and one of another body, which is
    // not drawn.
    graphics.cameraView = LookToLH({0.0f, 8.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    HideGroundAndPlayer();
    btManifoldPoint playerContact, otherContact;
    playerContact.m_positionWorldOnB = btVector3(-1.5f, 1.0f, 0.0f);
    playerContact.m_normalWorldOnB = btVector3(20.0f, 0.0f, 0.0f);
    otherContact.m_positionWorldOnB = btVector3(1.5f, 1.0f, 0.0f);
    otherContact.m_normalWorldOnB = btVector3(0.0f, 0.0f, 20.0f);
    Entity* other = world.entities[0];
    ASSERT_NE(other, world.players[0]);
    world.contacts.contactPointsByBody[world.players[0]->body].push_back(&playerContact);
    world.contacts.contactPointsByBody[other->body].push_back(&otherContact);
    Draw(DebugToggles{false, 0, true});

    const double metre = 2.414213562373095 / 7.0 * 120.0;
    // The line's pixel in the column at world x, or the clear colour.
    auto lineAt = [&](double x) {
        const int column = static_cast<int>(std::lround(160 + x * metre));
        for (int row = 119; row <= 121; ++row)
            if (!IsClearColourPixel(device.At(column, row)))
                return device.At(column, row);
        return device.At(column, 120);
    };
    for (double along : {0.05, 0.25, 0.5, 0.75, 0.95}) {
        const Rgba c = lineAt(-1.5 + 2.0 * along);
        EXPECT_TRUE(Near(c, ToByte(along), 0, 0, c.a, 8)) << "a " << along << " of the way: " << c;
    }
    EXPECT_TRUE(IsClearColourPixel(lineAt(-1.6))) << "nothing before the contact";
    EXPECT_TRUE(IsClearColourPixel(lineAt(0.6))) << "a tenth of the normal, no longer";
    for (int row = 90; row <= 115; ++row)
        EXPECT_TRUE(IsClearColourPixel(device.At(static_cast<int>(160 + 1.5 * metre), row))) << row;
}

TEST_F(DebugViewTest, GripLineRunsFromTheHoldPointToTheHeldBody)
{
    // Straight down from 8 units up, as above: at height 1 a metre is 41.4
    // pixels. The player at x = -1.5 facing +x holds a cube at x = 1.5: the
    // hold point is 1.2 m ahead of it and 0.3 m up, at (-0.3, 1, 0).
    graphics.cameraView = LookToLH({0.0f, 8.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    const btTransform playerAt(btQuaternion::getIdentity(), btVector3(-1.5f, 0.7f, 0.0f));
    world.players[0]->body->setWorldTransform(playerAt);
    world.players[0]->motionState->setWorldTransform(playerAt);
    Entity* cube =
        CreateEntity(world, Dynamic, Box, 10.0f, 0.05f, 0.05f, 0.05f, CreateMotionState(1.5f, 1.0f, 0.0f));
    TakeHold(world, *cube, 0.0f);
    Draw(DebugToggles{false, 0, true});

    const double metre = 2.414213562373095 / 7.0 * 120.0;
    auto yellowAt = [&](double x) {
        const int column = static_cast<int>(160 + x * metre);
        for (int row = 119; row <= 121; ++row) {
            const Rgba c = device.At(column, row);
            if (c.r > 200 && c.g > 200 && c.b < 40)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(yellowAt(-0.2));
    EXPECT_TRUE(yellowAt(0.6));
    EXPECT_TRUE(yellowAt(1.4));
    EXPECT_FALSE(yellowAt(-0.45));
    EXPECT_FALSE(yellowAt(1.65));

    LetGo(world);
    Draw(DebugToggles{false, 0, true});
    EXPECT_FALSE(yellowAt(0.6));
}

TEST_F(DebugViewTest, WireframeOutlinesBallsAndBarrelsAtTheirSize)
{
    HideGroundAndPlayer();
    // A ball (radius 0.25) and a standing barrel (radius 0.3, half height
    // 0.45) 5 m from the eye, left and right of the middle.
    for (const auto& [name, x] : {std::pair{"ball", -0.6f}, std::pair{"barrel", 0.6f}}) {
        const btTransform at(btQuaternion::getIdentity(), btVector3(x, 0, 4));
        CreateObject(world, *FindObjectType(std::string_view(name)), at)
            ->body->setCustomDebugColor(btVector3(1, 0, 1));
    }
    Draw(DebugToggles{false, 0, true});

    // The magenta pixels' extent in the half of the screen given.
    struct Extent {
        int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    };
    auto extentOf = [&](int fromColumn, int toColumn) {
        Extent e;
        for (int y = 0; y < kHeight; ++y)
            for (int x = fromColumn; x < toColumn; ++x)
                if (IsMagenta(device.At(x, y))) {
                    e.left = std::min(e.left, x), e.right = std::max(e.right, x);
                    e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
                }
        return e;
    };
    const double focal = 2.414213562373095 * 120.0;  // pixels at 1 m
    // The ball: its outline's widest circles, about its centre at depth 5,
    // reach r / 5 out in every direction (0.13 pixels less for the tangent).
    const Extent ball = extentOf(0, kWidth / 2);
    const double ballColumn = 160 - 0.6 * focal / 5, ballReach = 0.25 * focal / 5;
    EXPECT_NEAR(ball.left, ballColumn - ballReach, 1.5);
    EXPECT_NEAR(ball.right, ballColumn + ballReach, 1.5);
    EXPECT_NEAR(ball.top, 120 - ballReach, 1.5);
    EXPECT_NEAR(ball.bottom, 120 + ballReach, 1.5);
    // The barrel: its sides at x +- 0.3 at depth 5, its end circles' near
    // points 0.45 up and down at depth 4.7.
    const Extent barrel = extentOf(kWidth / 2, kWidth);
    const double barrelColumn = 160 + 0.6 * focal / 5;
    EXPECT_NEAR(barrel.left, barrelColumn - 0.3 * focal / 5, 1.5);
    EXPECT_NEAR(barrel.right, barrelColumn + 0.3 * focal / 5, 1.5);
    EXPECT_NEAR(barrel.top, 120 - 0.45 * focal / 4.7, 1.5);
    EXPECT_NEAR(barrel.bottom, 120 + 0.45 * focal / 4.7, 1.5);
}

TEST_F(DebugViewTest, OnlyTheChosenPageIsDrawn)
{
    input.mouse.x.total = 12.5f;
    input.mouse.y.total = -3.0f;
    struct Case {
        const char* name;
        DebugToggles toggles;
        int drawsShapes;  // 1 yes, 0 no, -1 not looked at
        std::vector<std::wstring> texts;
    };
    const Case cases[] = {
        {"everything off", {false, 0, false}, 0, {}},
        {"overlay off, any page", {false, 2, false}, 0, {}},
        {"page 1 draws nothing", {true, 1, false}, 0, {}},
        {"page 0: the statistics panel",
         {true, 0, false},
         true,
         {L"Total entities: 2", L"FPS: 0.00 (0)", L"Max: 0.00", L"CPU usage: -1%", L"RAM usage: 0.00%",
          L"Alloc.: "}},
        {"page 2: the input diagram and the mouse totals", {true, 2, false}, true, {L"12.500", L"-3.000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(graphics);
        TextLog::Texts().clear();
        Draw(c.toggles);
        if (c.drawsShapes >= 0) {
            EXPECT_EQ(!NothingDrawn(device), c.drawsShapes == 1);
        }
        ASSERT_EQ(TextLog::Texts().size(), c.texts.size());
        for (size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_EQ(TextLog::Texts()[i].text.substr(0, c.texts[i].size()), c.texts[i]);
    }
    // The mouse totals' places: from the top-left corner, (W/2 + 260, H/2 - 180)
    // and (W/2 + 320, H/2 - 150) as the diagram is laid out, where its
    // placement puts them on this small frame.
    const DiagramPlacement placement = PlaceInputDiagram(160.0f, 120.0f);
    const Float2 first = PlacedPoint(placement, 260.0f, -180.0f);
    const Float2 second = PlacedPoint(placement, 320.0f, -150.0f);
    EXPECT_EQ(TextLog::Texts()[0], (DrawnText{L"12.500", 10, 160 + first.x, 120 + first.y, 0xFFFFFFFF, 0}));
    EXPECT_EQ(TextLog::Texts()[1], (DrawnText{L"-3.000", 10, 160 + second.x, 120 + second.y, 0xFFFFFFFF, 0}));
}

// The input diagram on a 1280 x 640 frame, wide enough for the pad's
// buttons: the keyboard's anchor is 300 pixels above the centre, and
// a diagram unit is 2200 pixels.
class InputDiagramTest : public testing::Test {
protected:
    RenderDevice device{1280, 640, 1280, 640};
    GraphicsContext& graphics = device.graphics;
    Input input;

    void SetUp() override
    {
        ASSERT_TRUE(device.ready);
        BeginFrame(graphics);
    }

    // The layout's own positions, as on a screen it fits.
    void DrawDiagram()
    {
        device.BeginOverlayPass();
        DrawInputDiagram(graphics, input, DiagramPlacement{});
        device.ReadBack();
    }

    // Pixel of diagram point (u, v) of a part anchored at (anchorX, anchorY).
    Rgba At(double anchorX, double anchorY, double u, double v) const
    {
        return device.At(static_cast<int>(640 + anchorX + 2200 * u),
                         static_cast<int>(320 + anchorY - 2200 * v));
    }
};

// An 8-bit colour of the diagram, alpha aside.
bool Shows(const Rgba& c, Float4 colour)
{
    return std::abs(c.r - ToByte(colour.x)) <= 2 && std::abs(c.g - ToByte(colour.y)) <= 2 &&
           std::abs(c.b - ToByte(colour.z)) <= 2;
}

TEST_F(InputDiagramTest, KeysAtTheMovementPlacesShowTheirRecordsWhateverTheBindings)
{
    // Bound far away from W, A, S, D, Shift, Space and E.
    Keyboard& keys = input.keyboard;
    uint32_t code = 0x70;
    for (InputButton* record :
         {&keys.forward, &keys.left, &keys.backward, &keys.right, &keys.sprint, &keys.jump, &keys.action})
        BindButton(*record, code++, "F-key");
    keys.forward.state = Pressed;
    keys.left.state = Held;
    keys.backward.state = Released;
    keys.right.state = Up;
    keys.sprint.state = Held;
    keys.jump.state = Pressed;
    keys.action.state = Released;
    keys.leftShift.state = Pressed;  // the fixed record is not what the Shift place shows
    keys.space.state = Released;
    DrawDiagram();

    struct Place {
        const char* key;
        double u, v;  // the key's centre
        KeyState state;
    };
    const Place places[] = {
        {"W", 0.1475, -0.115, Pressed},    {"E", 0.1625, -0.115, Released},
        {"A", 0.135, -0.13, Held},         {"S", 0.15, -0.13, Released},
        {"D", 0.165, -0.13, Up},           {"left Shift", 0.11, -0.145, Held},
        {"Space", 0.1978, -0.16, Pressed}, {"Space's left end", 0.1978 - 0.03, -0.16, Pressed},
    };
    for (const Place& place : places) {
        const Rgba pixel = At(0, -300, place.u, place.v);
        EXPECT_TRUE(Shows(pixel, KeyStateColour(place.state))) << place.key << " " << pixel;
    }
    const Float4 grey = {0.4f, 0.4f, 0.4f, 1.0f};
    EXPECT_TRUE(Shows(At(0, -300, 0.1325, -0.115), grey)) << "Q";
    EXPECT_TRUE(Shows(At(0, -300, 0.1078, -0.1005), grey)) << "the first digit";
    EXPECT_TRUE(IsClearColourPixel(At(0, -300, 0.1475 + 0.0075, -0.115))) << "the gap after W";
}

TEST_F(InputDiagramTest, KeyStateColours)
{
    EXPECT_TRUE(Shows(Rgba{77, 77, 77, 255}, KeyStateColour(Unavailable)));
    EXPECT_TRUE(Shows(Rgba{255, 255, 255, 255}, KeyStateColour(Up)));
    EXPECT_TRUE(Shows(Rgba{0, 255, 0, 255}, KeyStateColour(Pressed)));
    EXPECT_TRUE(Shows(Rgba{0, 0, 255, 255}, KeyStateColour(Held)));
    EXPECT_TRUE(Shows(Rgba{255, 0, 0, 255}, KeyStateColour(Released)));
    EXPECT_TRUE(Shows(Rgba{77, 77, 77, 255}, KeyStateColour(static_cast<KeyState>(9))));
}

TEST_F(InputDiagramTest, MouseButtonsAndPadButtonsShowTheirStates)
{
    input.mouse.leftButton.state = Pressed;
    input.mouse.rightButton.state = Held;
    Gamepad& pad = input.gamepads[0];
    MarkConnected(pad);
    pad.buttonA.state = Pressed;
    pad.start.state = Released;
    pad.leftTrigger.state = Held;
    DrawDiagram();

    EXPECT_TRUE(Shows(At(90, -330, 0.1, -0.045), KeyStateColour(Pressed))) << "left mouse button";
    EXPECT_TRUE(Shows(At(90, -330, 0.11, -0.045), KeyStateColour(Up))) << "middle mouse button";
    EXPECT_TRUE(Shows(At(90, -330, 0.12, -0.045), KeyStateColour(Held))) << "right mouse button";
    EXPECT_TRUE(Shows(At(0, -300, 0.2475, -0.05), KeyStateColour(Pressed))) << "A, below the centre of four";
    EXPECT_TRUE(Shows(At(0, -300, 0.2475, -0.04), KeyStateColour(Up))) << "Y, above it";
    EXPECT_TRUE(Shows(At(0, -300, 0.235, -0.043), KeyStateColour(Released))) << "start";
    EXPECT_TRUE(Shows(At(0, -300, 0.2125, -0.027), KeyStateColour(Held))) << "left trigger above its bumper";
    EXPECT_TRUE(Shows(At(0, -300, 0.2125, -0.0315), KeyStateColour(Up))) << "left bumper";
}

TEST_F(InputDiagramTest, StickKnobMovesWithTheDeflectionAndShowsTheClick)
{
    Gamepad& pad = input.gamepads[0];
    MarkConnected(pad);
    pad.leftStick.state = Held;
    const Float4 knob = KeyStateColour(Held), well = {0.4f, 0.4f, 0.4f, 1.0f};
    // The left well's centre: (487.3, -183.4) from the screen's centre.
    const int cx = 640 + 487, cy = 320 - 183;
    struct Case {
        const char* name;
        float x, y;  // deflection
        int dx, dy;  // a pixel inside the moved knob and outside the centred one
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"right", 1.0f, 0.0f, 12, 0},
        {"left", -1.0f, 0.0f, -12, 0},
        {"up: stick y grows upwards", 0.0f, 1.0f, 0, -12},
        {"down", 0.0f, -1.0f, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(graphics);
        pad.leftStickX.delta = c.x;
        pad.leftStickY.delta = c.y;
        DrawDiagram();
        EXPECT_TRUE(Shows(device.At(cx + c.dx, cy + c.dy), knob)) << device.At(cx + c.dx, cy + c.dy);
        EXPECT_TRUE(Shows(device.At(cx - c.dx * 2 / 3, cy - c.dy * 2 / 3), well))
            << "the other side of the well is uncovered";
    }
    // A value that is not finite shows the stick centred.
    BeginFrame(graphics);
    pad.leftStickX.delta = nan;
    pad.leftStickY.delta = nan;
    DrawDiagram();
    for (int d : {-8, 8}) {
        EXPECT_TRUE(Shows(device.At(cx + d, cy), knob)) << d;
        EXPECT_TRUE(Shows(device.At(cx, cy + d), knob)) << d;
        EXPECT_TRUE(Shows(device.At(cx + d + d / 2, cy), well)) << d;
    }
}

TEST(InputDiagramPlacement, AllOfTheDiagramIsOnScreenAtEverySize)
{
    // Marked in colours only one element each has: the W place (green), the
    // right stick's knob (blue, the diagram's rightmost round part) and the
    // right mouse button (red); the rest is grey or white.
    Input input;
    input.keyboard.forward.state = Pressed;
    input.mouse.rightButton.state = Released;
    Gamepad& pad = input.gamepads[0];
    MarkConnected(pad);
    pad.rightStick.state = Held;
    input.mouse.x.total = 12.5f;
    input.mouse.y.total = -3.0f;
    const struct {
        int32_t width, height;
        bool asLaidOut;  // the layout fits: its positions are kept
    } screens[] = {{640, 480, false}, {1024, 768, false}, {1600, 900, true}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(testing::Message() << screen.width << " x " << screen.height);
        RenderDevice device(screen.width, screen.height, screen.width, screen.height);
        ASSERT_TRUE(device.ready);
        World world;
        SystemStats stats;
        StartupFonts font{device.graphics};
        TextLog texts;
        BeginFrame(device.graphics);
        DrawDebugView(device.graphics, device.settings, DebugToggles{true, 2, false}, world, input, stats,
                      FrameRates{});
        device.ReadBack();

        size_t green = 0, blue = 0, red = 0;
        for (int y = 0; y < device.height; ++y) {
            for (int x = 0; x < device.width; ++x) {
                const Rgba c = device.At(x, y);
                green += Shows(c, KeyStateColour(Pressed)) ? 1 : 0;
                blue += Shows(c, KeyStateColour(Held)) ? 1 : 0;
                red += Shows(c, KeyStateColour(Released)) ? 1 : 0;
            }
        }
        // The knob, a circle of radius 9.9 scaled with the diagram, in full.
        const double scale = PlaceInputDiagram(screen.width * 0.5f, screen.height * 0.5f).scale;
        EXPECT_GT(double(blue), 0.8 * 3.14159 * (9.9 * scale) * (9.9 * scale)) << "the right stick's knob";
        EXPECT_GT(green, 0u) << "the W place";
        EXPECT_GT(red, 0u) << "the right mouse button";
        // The mouse totals beside it, on screen too.
        ASSERT_EQ(TextLog::Texts().size(), 2u);
        for (const DrawnText& text : TextLog::Texts()) {
            EXPECT_GE(text.x, 0.0f) << text;
            EXPECT_LE(text.x + 60.0f, float(screen.width)) << text;
            EXPECT_GE(text.y, 0.0f) << text;
            EXPECT_LE(text.y + 12.0f, float(screen.height)) << text;
        }
        if (screen.asLaidOut) {
            // The W key's centre where the layout has it: (0.1475, -0.115)
            // of the keyboard anchored 300 pixels above the centre.
            EXPECT_TRUE(Shows(device.At(800 + int(2200 * 0.1475), 450 - 300 + int(2200 * 0.115)),
                              KeyStateColour(Pressed)));
            EXPECT_EQ(TextLog::Texts()[0], (DrawnText{L"12.500", 10, 800 + 260, 450 - 180, 0xFFFFFFFF, 0}));
        } else {
            EXPECT_LT(scale, 1.0);
        }
    }
}

TEST_F(DebugViewTest, MergedAndUnmergedFramesArePixelForPixelTheSame)
{
    BuildInitialScene(world);
    for (int i = 0; i < 6; ++i)
        CreateEntity(world, Dynamic, Box, 1.0f, 0.2f, 0.2f, 0.2f,
                     CreateMotionState(-1.0f + 0.4f * i, 0.2f + 0.1f * i, 3.0f + i));
    for (int step = 0; step < 30; ++step)
        StepPhysics(world, 1.0f / 60.0f);
    // Every sample gated and the same memory figures: the same panel twice.
    stats.source.tickCount = [] { return uint64_t(0); };
    stats.source.workingSet = [] { return uint64_t(256) << 20; };
    stats.cpuHistory.assign(100, 0);
    for (size_t k = 0; k < 100; ++k)
        stats.cpuHistory[k] = static_cast<uint16_t>(k * 37 % 101);
    input.keyboard.forward.state = Held;

    for (int page : {0, 2}) {
        SCOPED_TRACE(page);
        std::vector<uint8_t> pictures[2];
        uint64_t draws[2] = {};
        for (bool merging : {true, false}) {
            SetDrawMerging(graphics.device, merging);
            const uint64_t before = IssuedDrawCalls(graphics.device);
            BeginFrame(graphics);
            DrawGrid(graphics);
            DrawEntities(graphics, sim);
            Draw(DebugToggles{true, page, true});
            draws[merging ? 0 : 1] = IssuedDrawCalls(graphics.device) - before;
            pictures[merging ? 0 : 1] = device.pixels;
        }
        EXPECT_TRUE(pictures[0] == pictures[1]);
        EXPECT_FALSE(NothingDrawn(device));
        // The grid, the wireframe and the velocity lines, and the processor
        // graph: hundreds of lines in a handful of draws.
        EXPECT_LT(draws[0] * 3, draws[1]) << draws[0] << " merged, " << draws[1] << " one by one";
    }
}
