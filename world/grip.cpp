// The grip: choosing the body to take hold of, the velocity drive towards the
// hold point, letting go and throwing.
#include "world/grip.h"

#include <cassert>
#include <cmath>
#include <limits>

#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <btBulletDynamicsCommon.h>

#include "world/entity.h"
#include "world/world.h"

namespace {

// The drive: the velocity towards the hold point is the distance left times
// this rate (per second), on top of the player's own velocity, at most
// kMaxCarrySpeed. At 1/240 s sub-steps a rate of 20 closes 8% of the gap each
// sub-step: a time constant of 50 ms, well inside the solver's stable range.
constexpr float kDriveRate = 20.0f;
constexpr float kMaxCarrySpeed = 12.0f;  // m/s
constexpr float kSpinDamping = 10.0f;    // share of a held body's spin taken off per second

// Distance between the convex shapes of two bodies and the point on b
// nearest to a, world metres; false when no answer came.
bool ClosestPoint(const btRigidBody& a, const btRigidBody& b, float& distance, btVector3& pointOnB)
{
    const auto* shapeA = static_cast<const btConvexShape*>(a.getCollisionShape());
    const auto* shapeB = static_cast<const btConvexShape*>(b.getCollisionShape());
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver penetration;
    btGjkPairDetector detector(shapeA, shapeB, &simplex, &penetration);
    btGjkPairDetector::ClosestPointInput input;
    input.m_transformA = a.getWorldTransform();
    input.m_transformB = b.getWorldTransform();
    btPointCollector result;
    detector.getClosestPoints(input, result, nullptr);
    if (!result.m_hasResult || !std::isfinite(result.m_distance))
        return false;
    distance = result.m_distance;
    pointOnB = result.m_pointInWorld;
    return true;
}

// True when the segment from the player's centre to the target's centre
// meets no static body (the wall, the ground) before it meets the target:
// nothing is taken through the wall. Platforms and other cubes hide nothing:
// a cube on a platform at chest height can be taken, and a cube in front of
// another is the nearer one anyway.
bool InClearSight(const World& world, const btVector3& from, const Entity& target)
{
    const btVector3 to = target.body->getWorldTransform().getOrigin();
    btCollisionWorld::AllHitsRayResultCallback hits(from, to);
    world.physicsWorld->rayTest(from, to, hits);
    float targetFraction = 1.0f;
    for (int i = 0; i < hits.m_collisionObjects.size(); ++i) {
        if (hits.m_collisionObjects[i] == target.body)
            targetFraction = std::fmin(targetFraction, hits.m_hitFractions[i]);
    }
    for (int i = 0; i < hits.m_collisionObjects.size(); ++i) {
        const btCollisionObject* hit = hits.m_collisionObjects[i];
        if (hit->isStaticObject() && hits.m_hitFractions[i] < targetFraction)
            return false;
    }
    return true;
}

bool CanBeHeld(const World& world, const Entity& entity)
{
    return entity.kind == Dynamic && PlayerOf(world, &entity) < 0 && !entity.body->isStaticOrKinematicObject() &&
           entity.shape->isConvex();
}

Grip& GripOf(World& world, int player)
{
    assert(player >= 0 && player < kMaxPlayers && "players are numbered 0 to 3");
    return world.grips[size_t(player)];
}

// The hold point and drive for one player's grip, within a sub-step.
void DriveGrip(World& world, int player, btScalar subStep);

}  // namespace

btVector3 HoldPoint(const btVector3& playerCentre, float heading)
{
    const double h = heading;
    return playerCentre + btVector3(static_cast<float>(kHoldDistance * std::cos(h)), kHoldHeight,
                                    static_cast<float>(kHoldDistance * std::sin(h)));
}

Entity* FindGrabTarget(const World& world, float heading, int holder)
{
    const Entity* playerBody = world.players[size_t(holder)];
    if (playerBody == nullptr || !std::isfinite(heading))
        return nullptr;
    const btRigidBody& player = *playerBody->body;
    if (!player.getCollisionShape()->isConvex())
        return nullptr;
    const btVector3 centre = player.getWorldTransform().getOrigin();
    const btVector3 facing(std::cos(heading), 0.0f, std::sin(heading));
    const float cosHalfAngle = std::cos(kGripHalfAngle);
    btVector3 playerSphereCentre;
    btScalar playerRadius = 0;
    player.getCollisionShape()->getBoundingSphere(playerSphereCentre, playerRadius);

    Entity* nearest = nullptr;
    float nearestDistance = std::numeric_limits<float>::infinity();
    for (Entity* entity : world.entities) {
        if (!CanBeHeld(world, *entity) || HolderOf(world, entity) >= 0)
            continue;
        // Bodies whose bounding spheres lie further apart than the reach
        // cannot be in reach; the exact test is for the few that are close.
        btVector3 sphereCentre;
        btScalar radius = 0;
        entity->shape->getBoundingSphere(sphereCentre, radius);
        const btVector3 origin = entity->body->getWorldTransform().getOrigin();
        if ((origin - centre).length() > radius + playerRadius + kGripReach)
            continue;

        float distance = 0.0f;
        btVector3 point;
        if (!ClosestPoint(player, *entity->body, distance, point) || distance > kGripReach ||
            !(distance < nearestDistance))
            continue;
        // Seen from the player's centre, horizontally. A point straight above
        // or below the centre touches the player and counts as in front.
        btVector3 across = point - centre;
        across.setY(0.0f);
        const float length = across.length();
        if (length > 1e-4f && across.dot(facing) < cosHalfAngle * length)
            continue;
        if (!InClearSight(world, centre, *entity))
            continue;
        nearest = entity;
        nearestDistance = distance;
    }
    return nearest;
}

void TakeHold(World& world, Entity& entity, float heading, int holder)
{
    assert(world.players[size_t(holder)] && CanBeHeld(world, entity) &&
           (HolderOf(world, &entity) < 0 || HolderOf(world, &entity) == holder) &&
           "only a movable body that is no player's and nobody else holds is held");
    LetGo(world, holder);
    btRigidBody& body = *entity.body;
    btRigidBody& player = *world.players[size_t(holder)]->body;
    body.setIgnoreCollisionCheck(&player, true);
    // A manifold the two already have would keep feeding its old points to
    // the solver: it goes now, and the contact tables are built without it.
    btBroadphaseProxy* bodyProxy = body.getBroadphaseHandle();
    btBroadphaseProxy* playerProxy = player.getBroadphaseHandle();
    if (bodyProxy != nullptr && playerProxy != nullptr) {
        btOverlappingPairCache* pairs = world.physicsWorld->getBroadphase()->getOverlappingPairCache();
        if (btBroadphasePair* pair = pairs->findPair(bodyProxy, playerProxy)) {
            pairs->cleanOverlappingPair(*pair, world.physicsWorld->getDispatcher());
            CollectContacts(world.physicsWorld, 0.0f);
        }
    }
    body.forceActivationState(DISABLE_DEACTIVATION);

    Grip& grip = GripOf(world, holder);
    grip.held = entity.id;
    grip.spared = &player;
    if (std::isfinite(heading))
        grip.heading = heading;
    grip.stuckSeconds = 0.0f;
}

Entity* HeldEntity(const World& world, int player)
{
    assert(player >= 0 && player < kMaxPlayers && "players are numbered 0 to 3");
    return FindEntity(world, world.grips[size_t(player)].held);
}

int HolderOf(const World& world, const Entity* entity)
{
    for (int player = 0; player < kMaxPlayers; ++player) {
        if (entity != nullptr && HeldEntity(world, player) == entity)
            return player;
    }
    return -1;
}

void LetGo(World& world, int player)
{
    Grip& grip = GripOf(world, player);
    Entity* held = HeldEntity(world, player);
    if (held != nullptr) {
        btRigidBody& body = *held->body;
        body.setIgnoreCollisionCheck(grip.spared, false);
        body.forceActivationState(ACTIVE_TAG);
        body.setDeactivationTime(0.0f);
    }
    grip.held = EntityId{};
    grip.spared = nullptr;
    grip.stuckSeconds = 0.0f;
}

void LetGoAll(World& world)
{
    for (int player = 0; player < kMaxPlayers; ++player)
        LetGo(world, player);
}

void ThrowHeld(World& world, int player)
{
    Grip& grip = GripOf(world, player);
    Entity* held = HeldEntity(world, player);
    if (held == nullptr)
        return;
    const Entity* body = world.players[size_t(player)];
    const btVector3 playerVelocity = body ? body->body->getLinearVelocity() : btVector3(0, 0, 0);
    const double h = grip.heading;
    const double level = std::cos(static_cast<double>(kThrowTilt));
    const btVector3 direction(static_cast<float>(level * std::cos(h)), std::sin(kThrowTilt),
                              static_cast<float>(level * std::sin(h)));
    held->body->setLinearVelocity(playerVelocity + direction * kThrowSpeed);
    LetGo(world, player);
}

void UpdateGrip(World& world, const Intent& intent, int player)
{
    Grip& grip = GripOf(world, player);
    if (std::isfinite(intent.heading))
        grip.heading = intent.heading;
    if (Has(intent, IntentGrab)) {
        if (HeldEntity(world, player) != nullptr) {
            LetGo(world, player);
        } else if (Entity* target = FindGrabTarget(world, grip.heading, player)) {
            TakeHold(world, *target, grip.heading, player);
        }
    } else if (Has(intent, IntentThrow)) {
        ThrowHeld(world, player);
    }
}

void DriveHeldBody(btDynamicsWorld* dynamicsWorld, btScalar subStep)
{
    World* world = static_cast<World*>(dynamicsWorld->getWorldUserInfo());
    assert(world && "the pre-tick callback needs its World as world user info");
    for (int player = 0; player < kMaxPlayers; ++player)
        DriveGrip(*world, player, subStep);
}

namespace {

void DriveGrip(World& world, int holder, btScalar subStep)
{
    Grip& grip = GripOf(world, holder);
    Entity* held = HeldEntity(world, holder);
    const Entity* holderBody = world.players[size_t(holder)];
    if (held == nullptr || holderBody == nullptr)
        return;
    btRigidBody& body = *held->body;
    const btRigidBody& player = *holderBody->body;

    const btVector3 error = HoldPoint(player.getWorldTransform().getOrigin(), grip.heading) -
                            body.getWorldTransform().getOrigin();
    if (error.length() > kLetGoDistance) {
        grip.stuckSeconds += subStep;
        if (grip.stuckSeconds >= kStuckSeconds) {
            LetGo(world, holder);
            return;
        }
    } else {
        grip.stuckSeconds = 0.0f;
    }

    btVector3 velocity = error * kDriveRate + player.getLinearVelocity();
    const float speed = velocity.length();
    if (!std::isfinite(speed))
        return;
    if (speed > kMaxCarrySpeed)
        velocity *= kMaxCarrySpeed / speed;
    // The solver adds this sub-step's gravity after the callback; taking it
    // off here lets the body move at the drive's velocity instead of sagging.
    body.setLinearVelocity(velocity - body.getGravity() * subStep);
    body.setAngularVelocity(body.getAngularVelocity() * std::fmax(0.0f, 1.0f - kSpinDamping * subStep));
}

}  // namespace
