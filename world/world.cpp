#include "world/world.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "core/log.h"
#include "world/world_events.h"
#include "world/objects.h"

namespace {

// Beyond this a step would only lose precision in Bullet's time accumulator
// (and past ~8.9e6 s overflow its sub-step count); the result, 10 sub-steps,
// is the same for every frame longer than 10 sub-steps.
constexpr float kLongestStep = 60.0f;

// True when the dispatcher holds exactly the manifolds of records, in order,
// with the same bodies and point counts.
bool SameManifolds(btDispatcher& dispatcher, const std::vector<ManifoldRecord>& records)
{
    const int count = dispatcher.getNumManifolds();
    if (static_cast<size_t>(count) != records.size()) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const ManifoldRecord seen{m, m->getBody0(), m->getBody1(), m->getNumContacts()};
        if (!(seen == records[static_cast<size_t>(i)])) {
            return false;
        }
    }
    return true;
}

// The dynamics world and its collaborators, set up as the game needs them.
void CreatePhysicsObjects(World& world, btIDebugDraw* debugDrawer)
{
    SetObjectContactRules();
    btDefaultCollisionConstructionInfo info;
    info.m_persistentManifoldPool = nullptr;
    info.m_collisionAlgorithmPool = nullptr;
    info.m_defaultMaxPersistentManifoldPoolSize = 4096;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
    info.m_customCollisionAlgorithmMaxElementSize = 0;
    info.m_useEpaPenetrationAlgorithm = true;
    auto* configuration = new btDefaultCollisionConfiguration(info);
    auto* dispatcher = new btCollisionDispatcher(configuration);
    auto* broadphase = new btDbvtBroadphase();
    auto* solver = new btSequentialImpulseConstraintSolver();
    if (debugDrawer) {
        debugDrawer->setDebugMode(btIDebugDraw::DBG_DrawWireframe);
    }

    world.physicsWorld = new btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration);
    world.physicsWorld->setGravity(btVector3(0, -10, 0));
    world.physicsWorld->setDebugDrawer(debugDrawer);
    world.physicsWorld->setInternalTickCallback(CollectContacts, &world, false);
    world.physicsWorld->setInternalTickCallback(DriveHeldBody, &world, true);
}

// Frees an entity with its body, motion state and shape; the body has left
// its world.
void FreeEntity(Entity* entity)
{
    delete entity->body;
    delete entity->motionState;
    delete entity->shape;
    delete entity;
}

// Frees the entities with their Bullet objects, the motions that moved them,
// the grip on them and the dynamics world with its collaborators (not the
// debug drawer).
void FreePhysics(World& world)
{
    btDiscreteDynamicsWorld* physicsWorld = world.physicsWorld;
    for (Entity* entity : world.entities) {
        if (physicsWorld) {
            physicsWorld->removeRigidBody(entity->body);
        }
        FreeEntity(entity);
    }
    world.entities.clear();
    world.slots.clear();
    world.freeSlots.clear();
    world.platformMotions.clear();
    world.players = {};
    world.grips = {};
    world.contacts = ContactTables();
    if (!physicsWorld) {
        return;
    }
    auto* dispatcher = static_cast<btCollisionDispatcher*>(physicsWorld->getDispatcher());
    btBroadphaseInterface* broadphase = physicsWorld->getBroadphase();
    btConstraintSolver* solver = physicsWorld->getConstraintSolver();
    btCollisionConfiguration* configuration = dispatcher->getCollisionConfiguration();
    delete physicsWorld;
    delete solver;
    delete broadphase;
    delete dispatcher;
    delete configuration;
    world.physicsWorld = nullptr;
}

}  // namespace

Entity* FindEntity(const World& world, EntityId id)
{
    if (id.generation == 0 || id.slot >= world.slots.size())
        return nullptr;
    const EntitySlot& slot = world.slots[id.slot];
    return slot.generation == id.generation ? slot.entity : nullptr;
}

size_t IndexOfEntity(const World& world, EntityId id)
{
    const Entity* entity = FindEntity(world, id);
    const auto found = std::find(world.entities.begin(), world.entities.end(), entity);
    return entity == nullptr ? world.entities.size() : static_cast<size_t>(found - world.entities.begin());
}

EntityId TakeEntitySlot(World& world, Entity& entity)
{
    uint32_t slot = 0;
    if (world.freeSlots.empty()) {
        slot = static_cast<uint32_t>(world.slots.size());
        world.slots.emplace_back();
    } else {
        slot = world.freeSlots.back();
        world.freeSlots.pop_back();
    }
    const uint32_t generation = world.nextGeneration;
    // Four billion entities made in one world: the generations start again
    // rather than wrap to 0, which names no entity.
    world.nextGeneration = generation == UINT32_MAX ? 1 : generation + 1;
    world.slots[slot] = EntitySlot{&entity, generation};
    return EntityId{slot, generation};
}

int32_t InitPhysics(World& world, btIDebugDraw* debugDrawer)
{
    assert(!world.physicsWorld && "InitPhysics runs once per World");
    WriteLog(true, L"Initializing physics... ");
    CreatePhysicsObjects(world, debugDrawer);

    CreateEntityWithInertia(world, Ground, Plane, 0.0f, 0.0f, 1.0f, 0.0f,
                            CreateMotionState(0.0f, -1.0f, 0.0f), btVector3(0, 0, 0));
    world.players[0] = CreateEntity(world, Player, Cylinder, 100.0f, 0.15f, 0.3f, 0.15f,
                                      CreateMotionState(1.0f, 0.3f, -1.0f));

    WriteLog(false, L"done!\n");
    return 0;
}

void StepPhysics(World& world, float timeStep)
{
    assert(world.physicsWorld && "StepPhysics before InitPhysics");
    if (!std::isfinite(timeStep) || timeStep < 0.0f) {
        return;
    }
    if (timeStep > kLongestStep) {
        timeStep = kLongestStep;
    }
    world.physicsWorld->stepSimulation(timeStep, kMaxSubSteps, kFixedSubStep);
}

void CollectContacts(btDynamicsWorld* dynamicsWorld, btScalar subStep)
{
    World* world = static_cast<World*>(dynamicsWorld->getWorldUserInfo());
    assert(world && "the tick callback needs its World as world user info");
    if (world->events != nullptr) {
        ScanSubStepContacts(*world->events, *dynamicsWorld, subStep);
    }
    ContactTables& tables = world->contacts;
    btDispatcher* dispatcher = dynamicsWorld->getDispatcher();
    const int manifoldCount = dispatcher->getNumManifolds();
    if (!tables.manifoldsByBody.Modified() && !tables.contactPointsByBody.Modified() &&
        SameManifolds(*dispatcher, tables.builtFrom)) {
        return;
    }

    tables.manifoldsByBody.clear();
    tables.contactPointsByBody.clear();
    tables.builtFrom.resize(static_cast<size_t>(manifoldCount));
    for (int i = 0; i < manifoldCount; ++i) {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        const btCollisionObject* body0 = manifold->getBody0();
        const btCollisionObject* body1 = manifold->getBody1();
        const int pointCount = manifold->getNumContacts();
        tables.builtFrom[static_cast<size_t>(i)] = ManifoldRecord{manifold, body0, body1, pointCount};
        tables.manifoldsByBody[body0].push_back(manifold);
        if (pointCount == 0) {
            continue;
        }
        // Both lists once per manifold. Inserting a body can move the other
        // lists, so body1 is made present first and fetched again last.
        tables.contactPointsByBody[body1];
        std::vector<btManifoldPoint*>& points0 = tables.contactPointsByBody[body0];
        std::vector<btManifoldPoint*>& points1 = tables.contactPointsByBody[body1];
        for (int j = 0; j < pointCount; ++j) {
            btManifoldPoint* point = &manifold->getContactPoint(j);
            points0.push_back(point);
            points1.push_back(point);
        }
    }
    tables.manifoldsByBody.MarkUnmodified();
    tables.contactPointsByBody.MarkUnmodified();
}

namespace {

// Wakes every body that shares a contact manifold with a body of removed and
// is not itself removed. Bullet does not wake the neighbours of a body that
// leaves the world: a cube resting on a removed one would hang in the air.
void WakeNeighbours(btDispatcher& dispatcher, const std::unordered_set<const btCollisionObject*>& removed)
{
    const int manifoldCount = dispatcher.getNumManifolds();
    for (int i = 0; i < manifoldCount; ++i) {
        const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
        const btCollisionObject* body0 = manifold->getBody0();
        const btCollisionObject* body1 = manifold->getBody1();
        const bool removed0 = removed.count(body0) != 0;
        const bool removed1 = removed.count(body1) != 0;
        if (removed0 && !removed1) {
            const_cast<btCollisionObject*>(body1)->activate();
        } else if (removed1 && !removed0) {
            const_cast<btCollisionObject*>(body0)->activate();
        }
    }
}

// Drops every broadphase pair that involves a body of removed, in one pass
// over the pair cache. Left to removeRigidBody, each body would pass over all
// the pairs twice: a thousand cubes spawned at one point have half a million
// pairs, and taking them away one by one took seconds.
void DropPairs(btDynamicsWorld& dynamicsWorld, const std::unordered_set<const btCollisionObject*>& removed)
{
    btOverlappingPairCache* cache = dynamicsWorld.getBroadphase()->getOverlappingPairCache();
    const btBroadphasePairArray& pairs = cache->getOverlappingPairArray();
    std::vector<std::pair<btBroadphaseProxy*, btBroadphaseProxy*>> dropped;
    for (int i = 0; i < pairs.size(); ++i) {
        const btBroadphasePair& pair = pairs[i];
        if (removed.count(static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject)) != 0 ||
            removed.count(static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject)) != 0) {
            dropped.emplace_back(pair.m_pProxy0, pair.m_pProxy1);
        }
    }
    for (const auto& [proxy0, proxy1] : dropped) {
        cache->removeOverlappingPair(proxy0, proxy1, dynamicsWorld.getDispatcher());
    }
}

}  // namespace

void RemoveEntities(World& world, std::vector<size_t> indices)
{
    assert(world.physicsWorld && "RemoveEntities needs a built world");
    const size_t count = world.entities.size();
    std::vector<bool> removing(count, false);
    std::unordered_set<const btCollisionObject*> removedBodies;
    for (size_t index : indices) {
        assert(index < count && !removing[index] && "RemoveEntities takes existing indices, each once");
        if (index >= count || removing[index]) {
            continue;
        }
        removing[index] = true;
        removedBodies.insert(world.entities[index]->body);
    }
    if (removedBodies.empty()) {
        return;
    }

    for (int player = 0; player < kMaxPlayers; ++player) {
        const Entity* holder = world.players[size_t(player)];
        const bool holderRemoved = holder != nullptr && removedBodies.count(holder->body) != 0;
        const Entity* held = HeldEntity(world, player);
        if (held != nullptr && (removedBodies.count(held->body) != 0 || holderRemoved))
            LetGo(world, player);
        // A body parting from a removed player, or removed itself, parts no more.
        const Entity* parting = FindEntity(world, world.grips[size_t(player)].parting);
        if (parting != nullptr && (removedBodies.count(parting->body) != 0 || holderRemoved))
            EndParting(world, player);
    }
    WakeNeighbours(*world.physicsWorld->getDispatcher(), removedBodies);
    DropPairs(*world.physicsWorld, removedBodies);

    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        Entity* entity = world.entities[i];
        if (!removing[i]) {
            world.entities[kept++] = entity;
            continue;
        }
        for (Entity*& player : world.players) {
            if (entity == player)
                player = nullptr;
        }
        std::vector<PlatformMotion>& motions = world.platformMotions;
        motions.erase(std::remove_if(motions.begin(), motions.end(),
                                     [entity](const PlatformMotion& motion) { return motion.entity == entity; }),
                      motions.end());
        world.physicsWorld->removeRigidBody(entity->body);
        world.slots[entity->id.slot] = EntitySlot{};
        world.freeSlots.push_back(entity->id.slot);
        FreeEntity(entity);
    }
    world.entities.resize(kept);

    // The removed bodies' manifolds are gone from the dispatcher; the tables
    // are built again from the ones that remain.
    CollectContacts(world.physicsWorld, 0.0f);
}

btVector3 PlayerStart(const World& world, int player)
{
    assert(player >= 0 && player < kMaxPlayers && "players are numbered 0 to 3");
    const Entity* first = world.players[0];
    const btVector3 start = first != nullptr ? first->startTransform.getOrigin() : btVector3(1.0f, 0.3f, -1.0f);
    // Beside player 1: right, left, then two to the right.
    constexpr float kSide[kMaxPlayers] = {0.0f, 0.6f, -0.6f, 1.2f};
    const btVector3 beside = start + btVector3(kSide[player], 0.0f, 0.0f);
    return WithinWorldBounds(beside) ? beside : start - btVector3(kSide[player], 0.0f, 0.0f);
}

bool WithinWorldBounds(const btVector3& v)
{
    constexpr float kBound = static_cast<float>(kMaxWorldCoordinate);
    for (int axis = 0; axis < 3; ++axis) {
        if (!(std::fabs(v[axis]) <= kBound))
            return false;
    }
    return true;
}

bool BodyWithinWorldBounds(const Entity& entity)
{
    const btRigidBody& body = *entity.body;
    const auto within = [](const btTransform& transform) {
        const btMatrix3x3& basis = transform.getBasis();
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                if (!std::isfinite(basis[row][column]))
                    return false;
            }
        }
        return WithinWorldBounds(transform.getOrigin());
    };
    // The physics stops simulating a body whose bounding box it cannot hold.
    return body.getActivationState() != DISABLE_SIMULATION && within(body.getWorldTransform()) &&
           within(entity.motionState->m_graphicsWorldTrans) &&
           WithinWorldBounds(body.getLinearVelocity()) && WithinWorldBounds(body.getAngularVelocity());
}

Entity* AddPlayer(World& world, int player)
{
    assert(player > 0 && player < kMaxPlayers && !world.players[size_t(player)] &&
           "AddPlayer makes players 2 to 4, each once");
    const btVector3 at = PlayerStart(world, player);
    const Entity* first = world.players[0];
    Entity* body = first != nullptr ? CreateEntity(world, Player, first->shapeKind, first->mass, first->shapeParams[0],
                                                   first->shapeParams[1], first->shapeParams[2],
                                                   CreateMotionState(at.x(), at.y(), at.z()))
                                    : CreateEntity(world, Player, Cylinder, 100.0f, 0.15f, 0.3f, 0.15f,
                                                   CreateMotionState(at.x(), at.y(), at.z()));
    world.players[size_t(player)] = body;
    return body;
}

void RemovePlayer(World& world, int player)
{
    const Entity* body = world.players[size_t(player)];
    if (body == nullptr)
        return;
    RemoveEntity(world, IndexOfEntity(world, body->id));
}

int PlayerOf(const World& world, const Entity* entity)
{
    for (int player = 0; player < kMaxPlayers; ++player) {
        if (entity != nullptr && world.players[size_t(player)] == entity)
            return player;
    }
    return -1;
}

void RemoveEntity(World& world, size_t index)
{
    RemoveEntities(world, {index});
}

void RemoveAllEntities(World& world)
{
    std::vector<size_t> every(world.entities.size());
    for (size_t i = 0; i < every.size(); ++i) {
        every[i] = i;
    }
    RemoveEntities(world, std::move(every));
}

void ReleaseWorld(World& world)
{
    FreePhysics(world);
    world.platformPhase = 0.0;
}

void RebuildPhysicsWorld(World& world)
{
    assert(world.physicsWorld && "RebuildPhysicsWorld replaces a built world");
    btIDebugDraw* debugDrawer = world.physicsWorld->getDebugDrawer();
    FreePhysics(world);
    CreatePhysicsObjects(world, debugDrawer);
}
