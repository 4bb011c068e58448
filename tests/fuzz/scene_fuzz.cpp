// libFuzzer target for the scene reader: any bytes as a scene file. A file it
// accepts must pass the save's check and be written back to a text that reads
// back the same (written again, the same text), and a small one (at most 64
// entities, so that the input's time stays bounded) is built into a fresh
// world, whose bodies must all stand at finite places, with the player, the
// camera and a held body among the entities. Refusals must come with a
// message naming the file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "world/camera.h"
#include "world/player.h"
#include "world/scene_files.h"
#include "world/simulation.h"
#include "world/scene_format.h"
#include "world/world.h"

namespace {

constexpr size_t kMaxBuiltEntities = 64;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Finite(const btVector3& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

void Build(const SceneFile& file)
{
    Simulation sim;
    sim.gameState = Running;
    World& world = sim.world;
    InitPhysics(world, nullptr);
    LocalView view;
    BuildScene(file, sim, view);

    Check(world.entities.size() == file.entities.size());
    for (const ScenePlayer& player : file.players) {
        const size_t p = size_t(player.number - 1);
        Check(world.players[p] == world.entities[player.entityIndex] && sim.players[p].entity == world.players[p]);
        Check(HeldEntity(world, int(p)) == (player.holding ? world.entities[player.heldIndex] : nullptr));
    }
    Check(FindEntity(world, view.target) != nullptr);
    for (const Entity* entity : world.entities)
        Check(Finite(entity->body->getWorldTransform().getOrigin()));
    AnimatePlatforms(world, 1.0 / 60.0);
    StepPhysics(world, 1.0f / 60.0f);
    ReleaseWorld(world);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    SceneFile file;
    std::string error;
    if (!ParseSceneFile(bytes, "fuzz.json", file, error)) {
        Check(error.rfind("fuzz.json: ", 0) == 0);
        return 0;
    }
    const std::string text = FormatSceneFile(file);
    std::string checked;
    Check(FormatCheckedSceneFile(file, "saved.json", checked, error) && checked == text);
    SceneFile again;
    Check(ParseSceneFile(text, "written.json", again, error));
    Check(FormatSceneFile(again) == text);
    if (file.entities.size() <= kMaxBuiltEntities)
        Build(file);
    return 0;
}
