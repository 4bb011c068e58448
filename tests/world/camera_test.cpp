// Camera control: orbit and zoom input, clamps, smoothing, heading, view matrix,
// target stepping, and hostile input that must never reach the view as NaN.
#include "world/camera.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "world/world.h"
#include "world_fixture.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Entities with only a motion state and an id: the camera reads nothing else.
struct CameraFixture : ::testing::Test {
    World world;
    std::vector<Entity> storage = std::vector<Entity>(12);
    std::vector<btDefaultMotionState> states = std::vector<btDefaultMotionState>(12);
    LocalView local;
    CameraController& camera = local.camera;
    CameraOrbit& orbit = local.orbit;
    Settings settings;
    Intent intent;
    Matrix4 view;

    void SetUp() override
    {
        AddEntity(0.0f, 0.0f, 0.0f);   // 0
        AddEntity(1.0f, 0.3f, -1.0f);  // 1: the player
        AddEntity(-2.0f, 4.0f, 6.0f);  // 2
        world.players[0] = world.entities[1];
        SeedCamera(camera);
    }

    void AddEntity(float x, float y, float z)
    {
        const size_t i = world.entities.size();
        states[i].setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(x, y, z)));
        storage[i].motionState = &states[i];
        storage[i].id = TakeEntitySlot(world, storage[i]);
        world.entities.push_back(&storage[i]);
    }

    // A frame following entity target.
    void Update(double dt, size_t target = 0)
    {
        local.target = world.entities[target]->id;
        UpdateCamera(local, intent, dt, settings, world, view);
    }

    void ExpectViewFinite() const
    {
        for (const auto& row : view.m) {
            for (float value : row)
                EXPECT_TRUE(std::isfinite(value));
        }
    }
};

TEST_F(CameraFixture, SeedSetsStartingGoals)
{
    EXPECT_EQ(camera.eyeGoal.z, -1.0f);
    EXPECT_EQ(camera.lookAtGoal.x, 0.0f);
    EXPECT_EQ(camera.eyeSmoothing, 1.0);
    EXPECT_EQ(camera.lookAtSmoothing, 1.0);
}

// Start: yaw = pitch = 1.5707964, zoom 1.2; mSensibility 0.5 -> kMouse 0.0025;
// xSensibility 0.5 and dt 0.1 -> kPad 0.3. Which buttons make a zoom drag is
// the intent's business (tests/input).
struct InputCase {
    const char* name;
    bool zoomDrag;
    bool inverted;
    float mx, my, wheel, rx, ry;
    float yaw, pitch, zoom;
};

TEST_F(CameraFixture, OrbitZoomAndWheelFollowTheDragMode)
{
    const InputCase cases[] = {
        {"mouse orbits", false, false, 100, 40, 0, 0, 0, 1.3207964f, 1.6707964f, 1.2f},
        {"stick orbits", false, false, 0, 0, 0, 0.5f, 0.5f, 1.4207964f, 1.4207964f, 1.2f},
        {"inverted axes", false, true, 100, 40, 0, 0.5f, 0.5f, 1.9707964f, 1.6207964f, 1.2f},
        {"mouse drag zooms", true, false, 100, 100, 0, 0, 0, 1.5707964f, 1.5707964f, 1.7f},
        {"mouse drag zooms out", true, false, 0, -40, 0, 0, 0, 1.5707964f, 1.5707964f, 1.0f},
        {"stick drag zooms", true, false, 0, 0, 0, 0.3f, 0.5f, 1.5707964f, 1.5707964f, 1.195f},
        {"wheel in orbit", false, false, 0, 0, 120, 0, 0, 1.5707964f, 1.5707964f, 0.6f},
        {"wheel while dragging", true, false, 0, 0, 120, 0, 0, 1.5707964f, 1.5707964f, 0.6f},
        {"wheel out", true, false, 0, 0, -240, 0, 0, 1.5707964f, 1.5707964f, 2.4f},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        orbit = CameraOrbit();
        camera.inputEnabled = true;
        settings.invertMouseXAxis = settings.invertMouseYAxis = c.inverted;
        settings.invertControllerXAxis = settings.invertControllerYAxis = c.inverted;
        intent = Intent{};
        intent.buttons = c.zoomDrag ? IntentZoomDrag : 0;
        intent.lookX = c.mx;
        intent.lookY = c.my;
        intent.zoomWheel = c.wheel;
        intent.padLookX = c.rx;
        intent.padLookY = c.ry;
        Update(0.1);
        EXPECT_NEAR(orbit.cameraYaw, c.yaw, 1e-6);
        EXPECT_NEAR(orbit.cameraPitch, c.pitch, 1e-6);
        EXPECT_NEAR(orbit.cameraZoom, c.zoom, 1e-6);
    }
}

TEST_F(CameraFixture, InputIsIgnoredWhileDisabledAndReenabledAfter)
{
    camera.inputEnabled = false;
    intent.lookX = 100;
    intent.zoomWheel = 120;
    Update(0.1);
    EXPECT_EQ(orbit.cameraYaw, 1.5707964f);
    EXPECT_EQ(orbit.cameraZoom, 1.2f);
    EXPECT_TRUE(camera.inputEnabled);
}

// Pitch limits and zoom floor, and deltas no mouse can send: every result stays
// finite and in range, and a value that would turn non-finite keeps its old one.
struct LimitCase {
    const char* name;
    bool zoomDrag;
    float mx, my, wheel;
    float pitch, zoom;  // expected; NaN: only the range is checked
};

TEST_F(CameraFixture, PitchAndZoomStayInRangeUnderAnyDelta)
{
    const LimitCase cases[] = {
        {"pitch above the top", false, 0, 1e6f, 0, 3.0415926f, 1.2f},
        {"pitch below the bottom", false, 0, -1e6f, 0, 0.1f, 1.2f},
        {"pitch just past the top", false, 0, 589.0f, 0, 3.0415926f, 1.2f},
        {"zoom below zero", false, 0, 0, 1e6f, 1.5707964f, 0.0f},
        {"drag below zero", true, 0, -1e6f, 0, 1.5707964f, 0.0f},
        {"infinite pitch delta", false, 0, kInf, 0, 1.5707964f, 1.2f},
        {"NaN pitch delta", false, kNaN, kNaN, 0, 1.5707964f, 1.2f},
        {"NaN wheel", false, 0, 0, kNaN, 1.5707964f, 1.2f},
        {"infinite drag", true, 0, kInf, 0, 1.5707964f, 1.2f},
        {"huge yaw", false, 3e38f, 0, 0, 1.5707964f, 1.2f},
        {"huge drag", true, 0, 3e38f, 0, 1.5707964f, kNaN},
        {"opposite infinities", false, kInf, -kInf, -kInf, 1.5707964f, 1.2f},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        orbit = CameraOrbit();
        settings.cameraWobble = false;
        intent = Intent{};
        intent.buttons = c.zoomDrag ? IntentZoomDrag : 0;
        intent.lookX = c.mx;
        intent.lookY = c.my;
        intent.zoomWheel = c.wheel;
        Update(1.0 / 60.0);
        if (!std::isnan(c.zoom)) {
            EXPECT_EQ(orbit.cameraZoom, c.zoom);
        }
        EXPECT_EQ(orbit.cameraPitch, c.pitch);
        EXPECT_TRUE(std::isfinite(orbit.cameraYaw));
        EXPECT_GE(orbit.cameraZoom, 0.0f);
        EXPECT_TRUE(std::isfinite(orbit.cameraZoom));
        EXPECT_TRUE(std::isfinite(camera.heading));
        ExpectViewFinite();
    }
}

// Target at the origin, yaw = pitch = pi/2: u = (0, 0, 1), zoom 1.2, r = 2.44,
// so eyeGoal = (0, 0, -2.928) and lookAtGoal = (0, 0, 2.44).
struct SmoothCase {
    const char* name;
    bool wobble;
    double dt;
    double eyeShare;  // share of the way to the goal covered in this frame
    double lookAtShare;
};

TEST_F(CameraFixture, EyeAndLookAtCoverTheirShareOfTheWay)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const SmoothCase cases[] = {
        {"wobble at 60 fps", true, 1.0 / 60.0, 0.235578, 0.264358},
        {"no wobble jumps", false, 1.0 / 60.0, 1.0, 1.0},
        {"no wobble, long frame", false, 2.5, 1.0, 1.0},
        {"zero frame, wobble", true, 0.0, 0.0, 0.0},
        {"zero frame, no wobble", false, 0.0, 0.0, 0.0},
        {"NaN frame", false, nan, 0.0, 0.0},
        {"infinite frame", true, std::numeric_limits<double>::infinity(), 0.0, 0.0},
        {"negative frame", false, -1.0, 0.0, 0.0},
    };
    const Float3 eyeStart = {1.0f, 2.0f, 3.0f};
    const Float3 lookAtStart = {-1.0f, 2.0f, 4.0f};
    for (const SmoothCase& c : cases) {
        SCOPED_TRACE(c.name);
        settings.cameraWobble = c.wobble;
        camera.eye = eyeStart;
        camera.lookAt = lookAtStart;
        Update(c.dt);
        EXPECT_NEAR(camera.eye.x, 1.0 - 1.0 * c.eyeShare, 1e-4);
        EXPECT_NEAR(camera.eye.y, 2.0 - 2.0 * c.eyeShare, 1e-4);
        EXPECT_NEAR(camera.eye.z, 3.0 + (-2.928 - 3.0) * c.eyeShare, 1e-4);
        EXPECT_NEAR(camera.lookAt.x, -1.0 + 1.0 * c.lookAtShare, 1e-4);
        EXPECT_NEAR(camera.lookAt.y, 2.0 - 2.0 * c.lookAtShare, 1e-4);
        EXPECT_NEAR(camera.lookAt.z, 4.0 + (2.44 - 4.0) * c.lookAtShare, 1e-4);
        EXPECT_EQ(camera.eyeSmoothing, c.wobble ? 0.9999999 : 1.0);
        EXPECT_EQ(camera.lookAtSmoothing, c.wobble ? 0.99999999 : 1.0);
        ExpectViewFinite();
    }
}

// Without wobble the eye lands on its goal; the view then maps the eye to the
// view-space origin and the target straight ahead at distance zoom x r, and
// the heading is the yaw.
TEST_F(CameraFixture, ViewLooksThroughTheTargetAlongTheYaw)
{
    settings.cameraWobble = false;
    const float yaws[] = {0.0f, 1.5707964f, 2.5f, -2.0f};
    for (float yaw : yaws) {
        SCOPED_TRACE(yaw);
        orbit.cameraYaw = yaw;
        orbit.cameraPitch = 1.2f;
        Update(1.0 / 60.0, 2);
        EXPECT_EQ(camera.eye.x, camera.eyeGoal.x);
        EXPECT_EQ(camera.eye.z, camera.eyeGoal.z);
        EXPECT_NEAR(camera.heading, yaw, 1e-5);

        const Float3 eyeInView = TransformPoint(camera.eye, view);
        EXPECT_NEAR(eyeInView.x, 0.0f, 1e-4);
        EXPECT_NEAR(eyeInView.y, 0.0f, 1e-4);
        EXPECT_NEAR(eyeInView.z, 0.0f, 1e-4);
        const Float3 target = TransformPoint({-2.0f, 4.0f, 6.0f}, view);
        EXPECT_NEAR(target.x, 0.0f, 1e-4);
        EXPECT_NEAR(target.y, 0.0f, 1e-4);
        EXPECT_NEAR(target.z, 1.2f * 2.44f, 1e-4);
    }
}

TEST_F(CameraFixture, ZoomZeroPutsTheEyeOnTheTarget)
{
    settings.cameraWobble = false;
    orbit.cameraZoom = 0.0f;
    orbit.cameraYaw = 0.0f;
    Update(1.0 / 60.0, 2);
    EXPECT_EQ(camera.eye.x, -2.0f);
    EXPECT_EQ(camera.eye.y, 4.0f);
    EXPECT_EQ(camera.eye.z, 6.0f);
    // r = 1: the look-at point is one unit along u = (1, 0, 0).
    EXPECT_NEAR(camera.lookAt.x, -1.0f, 1e-6);
    EXPECT_NEAR(camera.lookAt.z, 6.0f, 1e-6);
    EXPECT_NEAR(camera.heading, 0.0f, 1e-6);
    const Float3 ahead = TransformPoint({0.0f, 4.0f, 6.0f}, view);
    EXPECT_NEAR(ahead.x, 0.0f, 1e-5);
    EXPECT_NEAR(ahead.z, 2.0f, 1e-5);
}

TEST_F(CameraFixture, DegenerateViewKeepsThePreviousMatrix)
{
    Matrix4 previous;
    for (int i = 0; i < 4; ++i)
        previous.m[i][i] = 2.0f;
    previous.m[3][0] = 7.0f;

    // Eye on the look-at point and a zero frame: the direction is zero.
    view = previous;
    camera.eye = camera.lookAt = {1.0f, 1.0f, 1.0f};
    camera.heading = 0.7f;
    Update(0.0);
    EXPECT_EQ(0, std::memcmp(&view, &previous, sizeof view));
    EXPECT_EQ(camera.heading, 0.0f);  // a zero direction has heading atan2(0, 0)

    // A tiny direction whose squared length is subnormal still has a heading.
    camera.eye = {0.0f, 0.0f, 0.0f};
    camera.lookAt = {0.0f, 0.0f, 1e-20f};
    Update(0.0);
    EXPECT_NEAR(camera.heading, 1.5707964f, 1e-6);
    ExpectViewFinite();

    // A target that is not finite (a body that blew up): no NaN in the view or
    // the heading; the next sane frame recovers.
    settings.cameraWobble = true;
    Update(1.0 / 60.0);
    camera.heading = 0.5f;
    states[2].setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(kNaN, 0, 0)));
    const Matrix4 before = view;
    Update(1.0 / 60.0, 2);
    EXPECT_EQ(0, std::memcmp(&view, &before, sizeof view));
    EXPECT_EQ(camera.heading, 0.5f);
    Update(1.0 / 60.0, 0);
    EXPECT_TRUE(std::isfinite(camera.eye.x));
    EXPECT_TRUE(std::isfinite(camera.lookAt.x));
    ExpectViewFinite();
}

// The camera follows its target by id; once the target is gone, the player,
// and without a player entry 0. Comma and period step through the list from
// the entity really followed.
TEST_F(CameraFixture, FollowsItsTargetAndThePlayerOnceItIsGone)
{
    const EntityId gone{2, 99};
    EXPECT_EQ(FollowedEntity(world, world.entities[2]->id), world.entities[2]);
    EXPECT_EQ(FollowedEntity(world, gone), world.entities[1]);
    EXPECT_EQ(FollowedEntity(world, EntityId{}), world.entities[1]);
    world.players[0] = nullptr;
    EXPECT_EQ(FollowedEntity(world, gone), world.entities[0]);
    EXPECT_EQ(FollowedEntity(World{}, gone), nullptr);
    world.players[0] = world.entities[1];

    const struct {
        EntityId from;
        int32_t steps;
        size_t to;
    } cases[] = {
        {world.entities[0]->id, -1, 2}, {world.entities[2]->id, 1, 0}, {world.entities[0]->id, 4, 1},
        {gone, 1, 2},                   {gone, -3, 1},                 {world.entities[1]->id, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.slot << "." << c.from.generation << " by " << c.steps);
        local.target = c.from;
        StepFollowedEntity(local, world, c.steps);
        EXPECT_EQ(FollowedEntity(world, local.target), world.entities[c.to]);
    }
}

TEST_F(CameraFixture, AimingLooksAtThePlayerAndTakesTheInputUntilReleased)
{
    for (const bool aims : {true, false}) {
        SCOPED_TRACE(aims);
        camera.inputEnabled = true;
        orbit.cameraZoom = 3.0f;
        intent.buttons = aims ? IntentAim : 0;
        Update(1.0 / 60.0, 2);
        EXPECT_EQ(camera.inputEnabled, !aims);
        if (aims) {
            EXPECT_EQ(camera.lookAtGoal.x, 1.0f);
            EXPECT_EQ(camera.lookAtGoal.y, 0.3f);
            EXPECT_EQ(camera.lookAtGoal.z, -1.0f);
            EXPECT_EQ(orbit.cameraZoom, 1.2f);
            EXPECT_EQ(camera.lookAtSmoothing, 0.99999);
        } else {
            EXPECT_EQ(orbit.cameraZoom, 3.0f);
        }
    }
}

// Zoom stops with the eye 30 m out: 3 x (3^2 + 1).
TEST_F(CameraFixture, ZoomStopsWithTheEyeThirtyMetresOut)
{
    settings.cameraWobble = false;
    for (const float wheel : {-120.0f * 10, -120.0f * 1000, -3e38f}) {
        SCOPED_TRACE(wheel);
        orbit = CameraOrbit();
        intent.zoomWheel = wheel;
        Update(1.0 / 60.0, 1);
        EXPECT_EQ(orbit.cameraZoom, 3.0f);
        const Float3 away = Sub(camera.eye, {1.0f, 0.3f, -1.0f});
        EXPECT_NEAR(std::sqrt(Dot(away, away)), 30.0f, 1e-3);
    }
}

// The initial scene's physics world around the camera: the wall (x from -3.3
// to -2.7, z from -6 to 4), the ground plane at y = 0 and platform 3 (x and
// z within 0.45 of 0, y from 0.35 to 0.65).
struct WorldCamera : ::testing::Test {
    TestWorld test{true};
    Settings settings;
    Matrix4 view;

    void SetUp() override { settings.cameraWobble = false; }

    void PlacePlayer(float x, float y, float z)
    {
        const btTransform at(btQuaternion::getIdentity(), btVector3(x, y, z));
        test.world.players[0]->body->setWorldTransform(at);
        test.world.players[0]->motionState->setWorldTransform(at);
    }

    void Look(float yaw, float pitch, size_t target = 1)
    {
        test.orbit.cameraYaw = yaw;
        test.orbit.cameraPitch = pitch;
        test.view.target = test.world.entities[target]->id;
        UpdateCamera(test.view, Intent{}, 1.0 / 60.0, settings, test.world, view);
    }
};

// The picture is drawn from in front of what hides the target; the orbit's
// eye, the heading and the view direction stay as the orbit gives them.
TEST_F(WorldCamera, TheEyeIsPulledInFrontOfStaticBodiesOnly)
{
    const struct {
        const char* name;
        Float3 player;
        float yaw, pitch;
        size_t target;
        bool pulled;
        Float3 shownEye;  // expected when pulled; checked within 1 mm
    } cases[] = {
        // Back to the wall, 1.1 m from it: the eye (2.928 m behind) stands
        // 0.1 m in front of the wall's face at x = -2.7.
        {"wall behind", {-1.6f, 0.3f, -1.0f}, 0.0f, 1.5707964f, 1, true, {-2.6f, 0.3f, -1.0f}},
        // Nothing in the way.
        {"open field", {1.0f, 0.3f, -1.0f}, 1.5707964f, 1.5707964f, 1, false, {}},
        // Looking up: the eye would stand 2.6 m below the ground; it stops
        // 0.1 m short of the ground plane along the line (0.3015 m long).
        {"looking up", {1.0f, 0.3f, -1.0f}, 1.5707964f, 0.1f, 1, true, {1.0f, 0.0995f, -1.0201f}},
        // A platform between: the line to the eye (0, 0.677, -0.904) passes
        // through platform 3; its place is checked below.
        {"platform between", {0.0f, 0.3f, 2.0f}, 1.5707964f, 1.7f, 1, true, {}},
        // Following the platform itself: its own body hides nothing.
        {"following a platform", {1.0f, 0.3f, -1.0f}, 1.5707964f, 1.5707964f, 3, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlacePlayer(c.player.x, c.player.y, c.player.z);
        Look(c.yaw, c.pitch, c.target);
        const CameraController& camera = test.camera;
        EXPECT_EQ(camera.eye.x, camera.eyeGoal.x);
        EXPECT_EQ(camera.eye.y, camera.eyeGoal.y);
        EXPECT_EQ(camera.eye.z, camera.eyeGoal.z);
        EXPECT_NEAR(camera.heading, std::atan2(std::sin(c.yaw), std::cos(c.yaw)), 1e-5);
        if (!c.pulled) {
            EXPECT_EQ(camera.shownEye.x, camera.eye.x);
            EXPECT_EQ(camera.shownEye.y, camera.eye.y);
            EXPECT_EQ(camera.shownEye.z, camera.eye.z);
            continue;
        }
        // On the line from the target to the orbit's eye, nearer the target.
        const Float3 target = c.player;
        const Float3 full = Sub(camera.eye, target);
        const Float3 shown = Sub(camera.shownEye, target);
        const float fullLength = std::sqrt(Dot(full, full));
        const float shownLength = std::sqrt(Dot(shown, shown));
        EXPECT_LT(shownLength, fullLength);
        EXPECT_NEAR(Dot(full, shown), fullLength * shownLength, 1e-4);
        // The view looks from the shown eye, along the orbit's direction.
        const Float3 eyeInView = TransformPoint(camera.shownEye, view);
        EXPECT_NEAR(eyeInView.x, 0.0f, 1e-4);
        EXPECT_NEAR(eyeInView.z, 0.0f, 1e-4);
        const Float3 targetInView = TransformPoint(target, view);
        EXPECT_NEAR(targetInView.x, 0.0f, 1e-4);
        EXPECT_NEAR(targetInView.y, 0.0f, 1e-4);
        EXPECT_NEAR(targetInView.z, shownLength, 1e-4);
        if (std::string(c.name) == "platform between") {
            // In front of the platform's near face (z = 0.45), 0.1 m back along the line.
            EXPECT_GT(camera.shownEye.z, 0.45f);
            EXPECT_LT(camera.shownEye.z, 0.6f);
        } else {
            EXPECT_NEAR(camera.shownEye.x, c.shownEye.x, 1e-3);
            EXPECT_NEAR(camera.shownEye.y, c.shownEye.y, 1e-3);
            EXPECT_NEAR(camera.shownEye.z, c.shownEye.z, 1e-3);
        }
    }
}

// Whatever the orbit, the eye the picture is drawn from stays above the
// ground around a player standing on it.
TEST_F(WorldCamera, TheShownEyeStaysAboveTheGroundAtEveryPitch)
{
    PlacePlayer(1.0f, 0.3f, 1.5f);
    for (float pitch = 0.1f; pitch <= 3.0415926f; pitch += 0.05f) {
        for (float yaw = -3.0f; yaw <= 3.2f; yaw += 0.75f) {
            SCOPED_TRACE(testing::Message() << "pitch " << pitch << " yaw " << yaw);
            Look(yaw, pitch);
            EXPECT_GT(test.camera.shownEye.y, 0.0f);
        }
    }
}

TEST(CameraTarget, CommaAndPeriodWrapAroundTheList)
{
    const struct {
        int32_t index;
        size_t count;
        int32_t previous, next;
    } cases[] = {
        {0, 10, 9, 1},   {5, 10, 4, 6},
        {9, 10, 8, 0},   {9, 12, 8, 10},  // entities added later extend the cycle
        {11, 12, 10, 0}, {0, 1, 0, 0},
        {-1, 10, 9, 0},  // below 0 compared unsigned on the way up
        {0, 0, 0, 0},    {INT32_MAX, 10, INT32_MAX - 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " of " << c.count);
        EXPECT_EQ(PreviousCameraTarget(c.index, c.count), c.previous);
        EXPECT_EQ(NextCameraTarget(c.index, c.count), c.next);
    }
}

}  // namespace
