// The maps the game ships, loaded as `loadmap` loads them: each starts with
// the camera above the ground looking at the player with nothing in between,
// and the course can be walked from its start to the top of its ramp with
// the forward key alone.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "world/camera.h"
#include "world/scene_files.h"
#include "world_fixture.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

std::vector<std::string> ShippedMaps()
{
    std::vector<std::string> maps;
    for (const auto& entry : std::filesystem::directory_iterator("maps")) {
        if (entry.path().extension() == ".json")
            maps.push_back(entry.path().string());
    }
    std::sort(maps.begin(), maps.end());
    return maps;
}

// A shipped map loaded into a running world, the camera with the game's
// default settings.
struct LoadedMap {
    TestWorld test{true};
    Settings settings;
    Matrix4 view;

    explicit LoadedMap(const std::string& path)
    {
        size_t count = 0;
        std::string error;
        EXPECT_TRUE(LoadScene(test.sim, test.view, path, count, error)) << error;
    }

    btVector3 PlayerOrigin() const { return OriginOf(*test.world.players[0]); }

    void UpdateView(const Intent& intent) { UpdateCamera(test.view, intent, kFrame, settings, test.world, view); }
};

// Height of p above the map's ground planes (the lowest when there are
// several); a plane lies one unit along its normal from its position.
float HeightAboveGround(const World& world, Float3 p)
{
    float height = 1e30f;
    for (const Entity* entity : world.entities) {
        if (entity->shapeKind != Plane)
            continue;
        const btVector3 normal =
            btVector3(entity->shapeParams[0], entity->shapeParams[1], entity->shapeParams[2]).normalized();
        const float plane = OriginOf(*entity).dot(normal) + 1.0f;
        height = std::min(height, btVector3(p.x, p.y, p.z).dot(normal) - plane);
    }
    return height;
}

TEST(ShippedMaps, EachStartsWithTheEyeAboveTheGroundLookingAtThePlayer)
{
    const std::vector<std::string> maps = ShippedMaps();
    EXPECT_GE(maps.size(), 2u);
    for (const std::string& path : maps) {
        SCOPED_TRACE(path);
        LoadedMap map(path);
        // Without wobble the first update puts the eye where the map's orbit
        // has it; with it the camera gets there within a second.
        map.settings.cameraWobble = false;
        map.UpdateView(Intent{});
        const CameraController& camera = map.test.camera;
        EXPECT_GT(HeightAboveGround(map.test.world, camera.eye), 0.2f);
        EXPECT_EQ(camera.shownEye.x, camera.eye.x) << "nothing stands between the eye and the player";
        EXPECT_EQ(camera.shownEye.y, camera.eye.y);
        EXPECT_EQ(camera.shownEye.z, camera.eye.z);
        const btVector3 player = map.PlayerOrigin();
        const Float3 seen = TransformPoint({player.x(), player.y(), player.z()}, map.view);
        EXPECT_NEAR(seen.x, 0.0f, 1e-3f);
        EXPECT_NEAR(seen.y, 0.0f, 1e-3f);
        EXPECT_GT(seen.z, 1.0f) << "the player ahead of the eye";
    }
}

// The forward key alone, the heading following the camera as in the game:
// the player walks from the start onto the ramp and up it without a jump,
// to its top (y 0.8 at x 0.88, the player's centre 0.3 above).
TEST(ShippedMaps, TheCourseIsWalkedUpTheRampWithTheForwardKeyAlone)
{
    LoadedMap map("maps/course.json");
    map.UpdateView(Intent{});
    float highest = 0.0f;
    float leftmost = map.PlayerOrigin().x();
    for (int frame = 0; frame < 4 * 60; ++frame) {
        Intent walk;
        walk.moveForward = 1.0f;
        walk.heading = map.test.camera.heading;
        StepSimulation(map.test.sim, walk, kFrame);
        map.UpdateView(walk);
        const btVector3 at = map.PlayerOrigin();
        if (at.x() < 1.0f)
            highest = std::max(highest, at.y());
        leftmost = std::min(leftmost, at.x());
    }
    EXPECT_LT(leftmost, 1.0f) << "walked past the ramp's foot (x 3.5) to its top";
    EXPECT_GT(highest, 0.8f + 0.3f - 0.05f) << "on top of the ramp";
}

}  // namespace
