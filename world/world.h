// The physics world: the Bullet dynamics world with its collaborators, the
// entity list, the per-sub-step contact tables, the player entity, the
// player's grip, the platform motions and their phase. Draws nothing; the
// debug drawer belongs to the caller. A World lives until ReleaseWorld (the
// game never calls it); loading a scene rebuilds its contents in place.
// Several may coexist.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "world/body_table.h"
#include "world/entity.h"
#include "world/grip.h"
#include "world/platforms.h"

struct WorldEvents;

// One manifold as the contact tables saw it: the tables are a function of the
// sequence of these records in dispatcher order.
struct ManifoldRecord {
    const btPersistentManifold* manifold = nullptr;
    const btCollisionObject* body0 = nullptr;
    const btCollisionObject* body1 = nullptr;
    int pointCount = 0;
};

inline bool operator==(const ManifoldRecord& a, const ManifoldRecord& b)
{
    return a.manifold == b.manifold && a.body0 == b.body0 && a.body1 == b.body1 &&
           a.pointCount == b.pointCount;
}

// Contacts of the last simulation sub-step. The pointers point into Bullet's
// own manifolds: valid until the next sub-step, never freed here. Looking a
// body up gives its list in manifold order; a body with nothing listed is
// absent (subscripting inserts an empty list, which the next sub-step drops).
struct ContactTables {
    // Each manifold listed under its first body (getBody0) only, in dispatcher order.
    BodyTable<btPersistentManifold> manifoldsByBody;
    // Each cached point listed under both bodies of its manifold, in dispatcher order.
    BodyTable<btManifoldPoint> contactPointsByBody;
    // The manifolds the tables were last built from. A sub-step that leaves
    // them as they were, with neither table modified since, keeps the tables:
    // resting and sleeping bodies then cost one comparison per manifold.
    std::vector<ManifoldRecord> builtFrom;
};

// One slot of a World's id table: the entity that holds it and the
// generation it was given, or no entity for a free slot.
struct EntitySlot {
    Entity* entity = nullptr;
    uint32_t generation = 0;
};

struct World {
    ContactTables contacts;                           // rebuilt after every sub-step
    std::vector<Entity*> entities;                    // owned, creation order: drawing, stepping and hashing order
    btDiscreteDynamicsWorld* physicsWorld = nullptr;  // owned; null until InitPhysics
    std::array<Entity*, kMaxPlayers> players{};       // each player's body, null when absent;
                                                      // players[0] is entities[1] after InitPhysics
    double platformPhase = 0.0;                       // radians in [0, 2 pi); set only by loading a scene
    std::vector<PlatformMotion> platformMotions;      // the paths AnimatePlatforms drives, in entity order
    std::array<Grip, kMaxPlayers> grips;              // what each player holds, if anything
    std::vector<EntitySlot> slots;                    // id table: EntityId::slot indexes it
    std::vector<uint32_t> freeSlots;                  // slots to give again, the last freed first
    uint32_t nextGeneration = 1;                      // the generation the next entity gets; never goes back
    WorldEvents* events = nullptr;  // not owned; when set, every sub-step's contacts are reported to it
};

// The entity id names, or null when it is gone (or never was).
Entity* FindEntity(const World& world, EntityId id);
// Where the entity id names stands in world.entities; entities.size() when
// it is gone.
size_t IndexOfEntity(const World& world, EntityId id);
// A slot and a new generation for entity (CreateBody's part).
EntityId TakeEntitySlot(World& world, Entity& entity);

// Entities a world may hold: the start-up scene's ten and a thousand cubes.
// The spawn command and scene files stop there. Cubes spawned at one point
// overlap pairwise, so memory and the first step after the spawn grow with
// the square of their number; a thousand at one point take about 1.3 GB and 5
// to 15 seconds, and a few more (1,100) cross a doubling of Bullet's pair
// storage to 2.3 GB.
constexpr size_t kMaxWorldEntities = 1010;
// Largest coordinate, in metres, anything is placed at by the spawn command
// or a scene file (which bounds sizes and speeds by it too). Further out
// single precision loses the motion: at 1e7 m a falling cube stands still,
// below -1e7 m the ground no longer catches it. These are the world's
// bounds: a body that leaves them in a step does not stay (see
// StepSimulation).
constexpr double kMaxWorldCoordinate = 1.0e6;

// Whether entity's body is within the world's bounds, as a scene file holds
// a body: its place and its drawn place at most kMaxWorldCoordinate from the
// origin on each axis, its velocities (m/s, rad/s) at most
// kMaxWorldCoordinate on each axis, and its rotation made of numbers. A
// value that is no number is outside, and so is a body the physics has
// stopped simulating (its bounding box grew too large to hold).
bool BodyWithinWorldBounds(const Entity& entity);
// Whether each coordinate of v is at most kMaxWorldCoordinate from 0 (and a
// number).
bool WithinWorldBounds(const btVector3& v);

constexpr int kMaxSubSteps = 10;                // sub-steps per StepPhysics at most
constexpr float kFixedSubStep = 1.0f / 240.0f;  // seconds per sub-step

// Where a player's body starts: player 1 where the scene puts it, the others
// beside it (0.6 m apart along x), facing the same way; one that would stand
// past the world's bound stands on the other side of player 1 instead.
btVector3 PlayerStart(const World& world, int player);
// Makes player's body (a capsule-less cylinder like player 1's, kind Player)
// at PlayerStart and appends it to the entities. player is 1..3 and has no
// body yet; player 1 must exist.
Entity* AddPlayer(World& world, int player);
// Takes player's body out of the world (RemoveEntities), letting go of what
// it holds. Nothing when the player has no body.
void RemovePlayer(World& world, int player);
// Which player body entity is: 0..3, or -1 for none.
int PlayerOf(const World& world, const Entity* entity);

// Builds the dynamics world (gravity (0, -10, 0), CollectContacts as the
// internal tick callback, DriveHeldBody as the pre-tick callback), the ground
// (entry 0) and the player (entry 1, the last entity made, which the camera
// follows first). debugDrawer may be null; when given, its debug mode
// becomes 1 and the world draws through it. Logs the step. Returns 0.
int32_t InitPhysics(World& world, btIDebugDraw* debugDrawer);

// One frame of simulation: stepSimulation(timeStep, 10, 1/240). A time step
// that is not finite or is negative does nothing.
void StepPhysics(World& world, float timeStep);

// Internal tick callback: rebuilds the contact tables of the World stored as
// the dynamics world's user info, and first reports the sub-step's contacts
// to the World's events when it has them. The tables do not use the
// sub-step length.
void CollectContacts(btDynamicsWorld* dynamicsWorld, btScalar subStep);

// Removes the entities at indices (each below entities.size(), no index twice,
// any order) from a running world, all in one pass:
// - bodies that touched a removed one are woken, so nothing is left resting
//   on a body that is gone;
// - each body leaves the dynamics world, and with it every contact manifold
//   it had; the contact tables are rebuilt from the manifolds that remain,
//   so no table (nor a reader of them, such as the debug view) keeps a
//   pointer into a freed manifold;
// - a held body that is removed, or held by a player that is removed, is
//   let go first, and one parting from the player (see Grip) parts no more;
// - each entity is freed with its body, motion state and shape, and its id
//   names nothing from then on;
// - the remaining entities keep their order and ids and move down over the
//   gaps;
// - removing a player's body clears its entry in world.players (a
//   controller that points at it must be pointed elsewhere by the caller).
// - a removed platform's motion goes with it.
// Costs one pass over the manifolds and the broadphase pairs, one pass over
// the pairs that remain per removed body and one contact-table rebuild.
void RemoveEntities(World& world, std::vector<size_t> indices);
// RemoveEntities of one index.
void RemoveEntity(World& world, size_t index);
// RemoveEntities of every entry: the dynamics world stays, empty, with its
// settings and the platform phase. A scene can then be built into it again
// with the entity constructors.
void RemoveAllEntities(World& world);

// Frees the entities, their Bullet objects and the dynamics world with its
// collaborators (not the debug drawer) and empties the World.
void ReleaseWorld(World& world);

// Frees every entity, motion, the grip and the dynamics world as ReleaseWorld
// does and makes a new, empty dynamics world with InitPhysics's settings and the old
// debug drawer: nothing of the old bodies survives (contact caches,
// broadphase pairs, the sub-step clock, the id slots), so what is built next
// behaves as in a world that has just started. platformPhase is kept, and
// so are the generations already given (no old id names a new entity);
// players[0] is null until the caller makes a player.
void RebuildPhysicsWorld(World& world);
