// What the camera shows, read back from an offscreen frame of the initial
// scene: with the player's back to the wall and with the wheel turned far
// out, the player is still on screen and the picture is not one colour.
#include "render_fixture.h"

#include <cmath>

#include "core/intent.h"
#include "world/camera.h"
#include "world/entity.h"
#include "world/initial_scene.h"
#include "world/simulation.h"
#include "world/world.h"

namespace {

bool IsPlayerGreen(const Rgba& c)
{
    return c.g > 60 && c.r < c.g / 4 && c.b < c.g / 4;
}

// The lit white of the wall: grey, neither the clear colour nor the black
// grid lines.
bool IsWallGrey(const Rgba& c)
{
    return c.r > 60 && std::abs(c.r - c.g) < 8 && std::abs(c.g - c.b) < 8;
}

class CameraViewTest : public RenderTest {
protected:
    Simulation sim;
    World& world = sim.world;
    LocalView view;
    Settings settings;

    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_EQ(InitPhysics(world, nullptr), 0);
        BuildInitialScene(world);
        sim.players[0].entity = world.players[0];
        view.target = world.players[0]->id;
        SeedCamera(view.camera);
        settings.cameraWobble = false;
    }

    void TearDown() override { ReleaseWorld(world); }

    void PlacePlayer(float x, float y, float z)
    {
        const btTransform at(btQuaternion::getIdentity(), btVector3(x, y, z));
        world.players[0]->body->setWorldTransform(at);
        world.players[0]->motionState->setWorldTransform(at);
    }

    // One camera frame with intent, then the scene drawn as the game draws it.
    void Show(const Intent& intent)
    {
        UpdateCamera(view, intent, 1.0 / 60.0, settings, world, graphics.cameraView);
        BeginFrame(graphics);
        DrawGrid(graphics);
        DrawEntities(graphics, sim);
        device.ReadBack();
    }

    int Count(bool (*test)(const Rgba&)) const
    {
        int count = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                count += test(device.At(x, y)) ? 1 : 0;
        return count;
    }
};

// Back to the wall, 1.1 m from it, looking away: the orbit's eye stands
// behind the wall, whose back face would fill the picture. The eye drawn
// from is in front of the wall: the player in the middle, the scene around.
TEST_F(CameraViewTest, WithTheBackToTheWallThePlayerIsInTheMiddleOfTheScene)
{
    PlacePlayer(-1.6f, 0.3f, -1.0f);
    view.orbit.cameraYaw = 0.0f;
    Show(Intent{});
    ASSERT_LT(view.camera.eye.x, -3.3f) << "the orbit's eye is behind the wall";

    EXPECT_TRUE(IsPlayerGreen(device.At(kWidth / 2, kHeight / 2))) << device.At(kWidth / 2, kHeight / 2);
    EXPECT_LT(Count(IsWallGrey), kWidth * kHeight / 10);
    EXPECT_GT(Count(IsClearColourPixel), kWidth * kHeight / 4);
}

// The wheel turned out a thousand notches, seen from above: zoom stops at 3
// (the eye 30 m out), where the player is a few pixels in the middle and the
// wall is drawn too.
TEST_F(CameraViewTest, ZoomingFarOutKeepsThePlayerAndTheWallInThePicture)
{
    PlacePlayer(1.0f, 0.3f, -1.0f);
    view.orbit.cameraPitch = 1.9f;
    Intent wheelOut;
    wheelOut.zoomWheel = -120.0f * 1000.0f;
    Show(wheelOut);
    ASSERT_EQ(view.orbit.cameraZoom, 3.0f);

    int greenNearMiddle = 0;
    for (int y = kHeight / 2 - 6; y <= kHeight / 2 + 6; ++y)
        for (int x = kWidth / 2 - 6; x <= kWidth / 2 + 6; ++x)
            greenNearMiddle += IsPlayerGreen(device.At(x, y)) ? 1 : 0;
    EXPECT_GE(greenNearMiddle, 4);
    EXPECT_GE(Count(IsWallGrey), 40);
}

}  // namespace
