// Saving and loading scenes: capture, build, and the files in between.
#include "world/scene_files.h"

#include <cassert>
#include <cstring>

#include "platform/files.h"
#include "platform/game_folders.h"
#include "platform/journal.h"
#include "world/camera.h"
#include "world/entity.h"
#include "world/grip.h"
#include "world/objects.h"
#include "world/player.h"
#include "world/simulation.h"
#include "world/world.h"

namespace {

// Compares the bytes rather than using operator==, so +0 and -0 differ and identical NaN bits
// match. inertiaGiven is therefore cleared only when recomputing from the mass reproduces the
// stored inertia exactly.
bool SameBits(const btVector3& a, const btVector3& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// This is a linear search of world.platformMotions and the first record for the entity wins. Null
// means no platform motion moves the entity, and CaptureEntity then leaves hasMotion false.
const PlatformMotion* MotionOf(const World& world, const Entity* entity)
{
    for (const PlatformMotion& motion : world.platformMotions) {
        if (motion.entity == entity)
            return &motion;
    }
    return nullptr;
}

// Records what BuildScene needs to recreate the entity through CreateEntity or
// CreateEntityWithInertia, plus the body's live state.
SceneEntity CaptureEntity(const World& world, const Entity& entity)
{
    SceneEntity out;
    out.kind = entity.kind;
    out.shape = entity.shapeKind;
    for (int i = 0; i < 3; ++i)
        out.params[i] = entity.shapeParams[i];
    out.mass = entity.mass;
    // The entity does not remember which constructor made it; an inertia
    // equal to the computed one builds the same body either way.
    btVector3 computed(0, 0, 0);
    entity.shape->calculateLocalInertia(entity.mass, computed);
    // Suppose a box's stored inertia came from calculateLocalInertia with the same mass. Then
    // inertiaGiven is false and the writer emits "computed". An inertia differing in any bit is
    // kept as three numbers.
    out.inertiaGiven = !SameBits(computed, entity.localInertia);
    out.inertia = entity.localInertia;
    out.start = entity.startTransform;

    const btRigidBody& body = *entity.body;
    // Every captured entity has a state, so a captured scene always makes BuildScene run its
    // collision pass.
    out.hasState = true;
    SceneBodyState& state = out.state;
    state.transform = body.getWorldTransform();
    // The motion state's own member, not getWorldTransform, which multiplies
    // by the (identity) centre-of-mass offset and may flip signs of zeros.
    state.drawn = entity.motionState->m_graphicsWorldTrans;
    state.linearVelocity = body.getLinearVelocity();
    state.angularVelocity = body.getAngularVelocity();
    // The activation state and deactivation time are saved so a sleeping body is still asleep
    // after loading, and one nearly still keeps its count towards sleep.
    state.activation = body.getActivationState();
    state.deactivationTime = body.getDeactivationTime();

    if (const PlatformMotion* motion = MotionOf(world, &entity)) {
        out.hasMotion = true;
        out.motion = *motion;
        // The pointer is cleared because it only names an entity of this world. BuildScene points
        // the copy at the entity it creates.
        out.motion.entity = nullptr;
    }
    out.spawned = entity.spawned;
    out.object = entity.object;
    return out;
}

// Puts a built body into the state the file recorded. The interpolation
// values are those a step leaves behind (they equal the body's own), so the
// next step and the drawing carry on from there.
void RestoreBodyState(Entity& entity, const SceneBodyState& state)
{
    // Both the body's transform and velocities and their interpolation copies are set, so nothing
    // is left from the start transform the motion state was constructed with.
    btRigidBody& body = *entity.body;
    body.setWorldTransform(state.transform);
    body.setInterpolationWorldTransform(state.transform);
    body.setLinearVelocity(state.linearVelocity);
    body.setAngularVelocity(state.angularVelocity);
    body.setInterpolationLinearVelocity(state.linearVelocity);
    body.setInterpolationAngularVelocity(state.angularVelocity);
    // This is forceActivationState rather than setActivationState, because Bullet's setter ignores
    // requests while a body is in DISABLE_DEACTIVATION or DISABLE_SIMULATION. Without it a
    // recorded state could be dropped.
    body.forceActivationState(state.activation);
    body.setDeactivationTime(state.deactivationTime);
    // Written straight into the member CaptureEntity read, so the first drawn frame shows the
    // saved pose bit for bit.
    entity.motionState->m_graphicsWorldTrans = state.drawn;
}

void PlaceCamera(const SceneFile& file, const World& world, LocalView& view)
{
    const SceneCamera& camera = file.camera;
    view.orbit.cameraYaw = camera.yaw;
    view.orbit.cameraPitch = camera.pitch;
    view.orbit.cameraZoom = camera.zoom;
    // A negative follow stands for player 1, whose record is first in file.players because the
    // list rises by number. Any other value is taken as an index into world.entities.
    const size_t follow = camera.follow < 0 ? file.players.front().entityIndex : static_cast<size_t>(camera.follow);
    view.target = world.entities[follow]->id;
    CameraController& controller = view.camera;
    // Resetting and seeding the controller drops the previous scene's camera. A map keeps the
    // seeded eye, lookAt and heading, while a save overwrites them below.
    controller = CameraController();
    SeedCamera(controller);
    if (camera.hasView) {
        controller.eye = camera.eye;
        controller.lookAt = camera.lookAt;
        controller.heading = camera.heading;
    }
    view.placed = true;
}

}  // namespace

// Entities are captured in world.entities order, and every index a player or the camera stores
// refers to that order. BuildScene recreates them in the same order, so the indices resolve to the
// same bodies.
SceneFile CaptureScene(const Simulation& sim, const LocalView& view)
{
    const World& world = sim.world;
    SceneFile file;
    file.platformPhase = world.platformPhase;
    file.entities.reserve(world.entities.size());
    for (const Entity* entity : world.entities)
        file.entities.push_back(CaptureEntity(world, *entity));

    // The players present, by number, each with its body's place in the list.
    file.hasPlayerState = true;
    // Empty slots are skipped, so numbers rise but may have gaps. For example, bodies in slots 0
    // and 2 are written as players 1 and 3.
    for (int p = 0; p < kMaxPlayers; ++p) {
        const Entity* body = world.players[size_t(p)];
        if (body == nullptr)
            continue;
        const PlayerController& controller = sim.players[size_t(p)];
        const Grip& grip = world.grips[size_t(p)];
        const Entity* held = HeldEntity(world, p);
        ScenePlayer player;
        player.number = p + 1;
        player.entityIndex = IndexOfEntity(world, body->id);
        player.airborne = controller.airborne;
        player.groundVelocity = controller.groundVelocity;
        player.groundSpin = controller.groundSpin;
        player.holding = held != nullptr;
        // With holding false the index is a placeholder 0 and is not used by BuildScene.
        player.heldIndex = held != nullptr ? IndexOfEntity(world, held->id) : 0;
        player.gripHeading = grip.heading;
        player.stuckSeconds = grip.stuckSeconds;
        const Entity* parting = FindEntity(world, grip.parting);
        player.parting = parting != nullptr;
        player.partingIndex = parting != nullptr ? IndexOfEntity(world, parting->id) : 0;
        file.players.push_back(player);
    }

    SceneCamera& camera = file.camera;
    camera.yaw = view.orbit.cameraYaw;
    camera.pitch = view.orbit.cameraPitch;
    camera.zoom = view.orbit.cameraZoom;
    // The entity the camera really follows.
    const Entity* followed = FollowedEntity(world, view.target);
    // A capture always stores a non-negative follow; when view.target resolves to no entity it
    // stores 0.
    camera.follow = followed == nullptr ? 0 : static_cast<int32_t>(IndexOfEntity(world, followed->id));
    camera.hasView = true;
    camera.eye = view.camera.eye;
    camera.lookAt = view.camera.lookAt;
    camera.heading = view.camera.heading;

    // Only Running and Paused are saved. Any other state leaves hasGameState false, and BuildScene
    // then keeps the simulation's current game state.
    file.hasGameState = sim.gameState == Running || sim.gameState == Paused;
    file.gameState = sim.gameState;
    // pausedBy is kept only while paused; otherwise it is 0, which the writer leaves out.
    file.pausedBy = sim.gameState == Paused ? sim.pausedBy : 0;
    return file;
}

void BuildScene(const SceneFile& file, Simulation& sim, LocalView& view)
{
    World& world = sim.world;
    // The old entities are freed here, so every index in the file counts from 0 in the new
    // world.entities.
    RebuildPhysicsWorld(world);
    bool hasStates = false;
    for (const SceneEntity& e : file.entities) {
        // The identity centre-of-mass offset matches what CaptureEntity assumes when it reads
        // m_graphicsWorldTrans directly.
        auto* motionState = new btDefaultMotionState(e.start, btTransform::getIdentity());
        Entity* entity =
            e.inertiaGiven
                ? CreateEntityWithInertia(world, e.kind, e.shape, e.mass, e.params[0], e.params[1], e.params[2],
                                          motionState, e.inertia)
                : CreateEntity(world, e.kind, e.shape, e.mass, e.params[0], e.params[1], e.params[2], motionState);
        assert(entity && "a checked scene file names known shapes only");
        entity->spawned = e.spawned;
        SetObjectKind(*entity, e.object);
        if (e.hasState) {
            // State is restored after creation, overriding the start transform, so e.start stays
            // the pose a reset returns to.
            RestoreBodyState(*entity, e.state);
            hasStates = true;
        }
        if (e.hasMotion) {
            PlatformMotion motion = e.motion;
            // The motion is relinked to the new entity, whose address the file could not hold.
            motion.entity = entity;
            world.platformMotions.push_back(motion);
        }
    }
    world.platformPhase = file.platformPhase;

    // The players of the file by their numbers; the others are absent.
    for (PlayerController& controller : sim.players)
        controller = PlayerController();
    for (const ScenePlayer& player : file.players) {
        // Player numbers run from 1 while slots run from 0; player 3, for example, lands in slot
        // 2.
        const size_t p = size_t(player.number - 1);
        world.players[p] = world.entities[player.entityIndex];
        PlayerController& controller = sim.players[p];
        controller.entity = world.players[p];
        controller.airborne = player.airborne;
        controller.groundVelocity = player.groundVelocity;
        controller.groundSpin = player.groundSpin;
    }
    // Holds are taken in a pass of their own, after every player slot and controller above is set.
    for (const ScenePlayer& player : file.players) {
        if (!player.holding)
            continue;
        const int p = player.number - 1;
        TakeHold(world, *world.entities[player.heldIndex], player.gripHeading, p);
        // stuckSeconds is set after TakeHold so the grip ends with the saved value.
        world.grips[size_t(p)].stuckSeconds = player.stuckSeconds;
    }
    // Partings start last, once all holds exist.
    for (const ScenePlayer& player : file.players) {
        if (player.parting)
            StartParting(world, *world.entities[player.partingIndex], player.number - 1);
    }

    PlaceCamera(file, world, view);
    if (file.hasGameState) {
        sim.gameState = file.gameState;
        sim.pausedBy = file.pausedBy;
    }

    // The contacts the saved world had are gone with its dynamics world; a
    // collision pass finds those of the restored poses (without their solver
    // history) and the tables list them, as after a step.
    if (hasStates) {
        world.physicsWorld->performDiscreteCollisionDetection();
        CollectContacts(world.physicsWorld, 0.0f);
    }
}

// Each step runs only after the previous one succeeds: capture, format and check, make the folder,
// then replace the file. Any failure returns before ReplaceFile and leaves entityCount untouched.
bool SaveScene(const Simulation& sim, const LocalView& view, const std::string& folder, const std::string& path,
               size_t& entityCount, std::string& error)
{
    const SceneFile file = CaptureScene(sim, view);
    // A save that could not be loaded again is never written.
    std::string text;
    if (!FormatCheckedSceneFile(file, path, text, error))
        return false;
    const FileResult made = CreateGameFolder(GameFolderPaths(), folder);
    if (made.error != 0) {
        error = folder + ": " + made.reason;
        return false;
    }
    const FileResult written = ReplaceFile(path, text.data(), text.size());
    if (written.error != 0) {
        error = path + ": " + written.reason;
        return false;
    }
    entityCount = file.entities.size();
    return true;
}

// A read or parse failure returns before BuildScene, so the world, view and entityCount stay as
// they were.
bool LoadScene(Simulation& sim, LocalView& view, const std::string& path, size_t& entityCount,
               std::string& error)
{
    std::string bytes;
    // Through the journal: a replay reads the bytes the recorded run read.
    const FileResult read = JournalReadWholeFile(path, kMaxSceneFileBytes, bytes);
    if (read.error != 0) {
        error = path + ": " + read.reason;
        return false;
    }
    SceneFile file;
    if (!ParseSceneFile(bytes, path, file, error))
        return false;
    BuildScene(file, sim, view);
    entityCount = file.entities.size();
    return true;
}
