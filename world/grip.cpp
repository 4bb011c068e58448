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
// this rate (per second), at most kThrowSpeed, on top of the player's own
// velocity. At 1/240 s sub-steps a rate of 20 closes 8% of the gap each
// sub-step: a time constant of 50 ms, well inside the solver's stable range.
constexpr float kDriveRate = 20.0f;
constexpr float kSpinDamping = 10.0f;  // share of a held body's spin taken off per second
// Choosing what to take: one metre of distance weighs as much as this angle
// off the heading, radians (10 degrees).
constexpr float kAnglePerMetre = 0.17453293f;
// Room left between the player's side and a held body's bounding sphere at
// the nearest carry point, m.
constexpr float kHoldGap = 0.02f;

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

// Nearest distance from the player's centre, along the ground, at which held
// is carried: the player's half width, held's bounding radius and kHoldGap.
float NearestHoldDistance(const Entity& player, const Entity& held)
{
    btVector3 low, high;
    player.shape->getAabb(btTransform::getIdentity(), low, high);
    const float halfWidth = std::fmax(high.x(), high.z());
    btVector3 centre;
    btScalar radius = 0;
    held.shape->getBoundingSphere(centre, radius);
    return halfWidth + centre.length() + radius + kHoldGap;
}

// True when the two bodies' shapes overlap.
bool Overlap(const btRigidBody& a, const btRigidBody& b)
{
    float distance = 0.0f;
    btVector3 point;
    return ClosestPoint(a, b, distance, point) && distance < 0.0f;
}

// Ends player's parting once the parting body is gone or clear of the player.
void ReleaseParted(World& world, int player)
{
    const Grip& grip = GripOf(world, player);
    if (grip.parting == EntityId{})
        return;
    const Entity* parting = FindEntity(world, grip.parting);
    const Entity* own = world.players[size_t(player)];
    if (parting == nullptr || own == nullptr || !Overlap(*own->body, *parting->body))
        EndParting(world, player);
}

// The carry point and drive for one player's grip, within a sub-step.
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

    Entity* best = nullptr;
    float bestScore = std::numeric_limits<float>::infinity();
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
        if (!ClosestPoint(player, *entity->body, distance, point) || distance > kGripReach)
            continue;
        // Seen from the player's centre, horizontally. A point straight above
        // or below the centre touches the player and counts as in front.
        btVector3 across = point - centre;
        across.setY(0.0f);
        const float length = across.length();
        if (length > 1e-4f && across.dot(facing) < cosHalfAngle * length)
            continue;
        // How far from the middle of the view the body's centre is; one
        // straight above or below the player's centre is in the middle.
        btVector3 toCentre = origin - centre;
        toCentre.setY(0.0f);
        const float off = toCentre.length() > 1e-4f ? facing.angle(toCentre.normalized()) : 0.0f;
        const float score = off + kAnglePerMetre * std::fmax(distance, 0.0f);
        if (!(score < bestScore) || !InClearSight(world, centre, *entity))
            continue;
        best = entity;
        bestScore = score;
    }
    return best;
}

void TakeHold(World& world, Entity& entity, float heading, int holder)
{
    assert(world.players[size_t(holder)] && CanBeHeld(world, entity) &&
           (HolderOf(world, &entity) < 0 || HolderOf(world, &entity) == holder) &&
           "only a movable body that is no player's and nobody else holds is held");
    LetGo(world, holder);
    Grip& grip = GripOf(world, holder);
    // A body still parting from the player is simply held again.
    if (grip.parting == entity.id)
        grip.parting = EntityId{};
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

    grip.held = entity.id;
    grip.spared = &player;
    if (std::isfinite(heading))
        grip.heading = heading;
    grip.stuckSeconds = 0.0f;
}

btVector3 CarryPoint(const World& world, const Entity& player, const Entity& held, const btVector3& playerCentre,
                     float heading)
{
    const float nearest = NearestHoldDistance(player, held);
    const double h = heading;
    const btVector3 along(static_cast<float>(std::cos(h)), 0.0f, static_cast<float>(std::sin(h)));
    const btVector3 base = playerCentre + btVector3(0.0f, kHoldHeight, 0.0f);
    const float farthest = std::fmax(nearest, kHoldDistance);
    if (world.physicsWorld == nullptr || !held.shape->isConvex())
        return base + along * farthest;

    // held's shape, as it is turned now, swept out from the nearest carry
    // point: only static and kinematic bodies stop it.
    btTransform from = held.body->getWorldTransform();
    btTransform to = from;
    from.setOrigin(base + along * nearest);
    to.setOrigin(base + along * farthest);
    btCollisionWorld::ClosestConvexResultCallback hit(from.getOrigin(), to.getOrigin());
    hit.m_collisionFilterGroup = btBroadphaseProxy::DefaultFilter;
    hit.m_collisionFilterMask = btBroadphaseProxy::StaticFilter;
    world.physicsWorld->convexSweepTest(static_cast<const btConvexShape*>(held.shape), from, to, hit);
    if (!hit.hasHit())
        return farthest == kHoldDistance ? HoldPoint(playerCentre, heading) : to.getOrigin();
    return base + along * (nearest + hit.m_closestHitFraction * (farthest - nearest));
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
    grip.held = EntityId{};
    grip.stuckSeconds = 0.0f;
    if (held == nullptr) {
        if (grip.parting == EntityId{})
            grip.spared = nullptr;
        return;
    }
    btRigidBody& body = *held->body;
    body.forceActivationState(ACTIVE_TAG);
    body.setDeactivationTime(0.0f);
    body.setIgnoreCollisionCheck(grip.spared, false);
    // Inside the player, the two would be pushed apart at once, the body
    // shot out through the player: it passes through until they are apart.
    const Entity* own = world.players[size_t(player)];
    if (own != nullptr && Overlap(*own->body, body)) {
        StartParting(world, *held, player);
        return;
    }
    if (grip.parting == EntityId{})
        grip.spared = nullptr;
}

void LetGoAll(World& world)
{
    for (int player = 0; player < kMaxPlayers; ++player)
        LetGo(world, player);
}

void StartParting(World& world, Entity& entity, int player)
{
    assert(HeldEntity(world, player) != &entity && "a held body is not parting");
    EndParting(world, player);
    Grip& grip = GripOf(world, player);
    btRigidBody* own = world.players[size_t(player)]->body;
    entity.body->setIgnoreCollisionCheck(own, true);
    grip.parting = entity.id;
    grip.spared = own;
}

void EndParting(World& world, int player)
{
    Grip& grip = GripOf(world, player);
    if (Entity* parting = FindEntity(world, grip.parting))
        parting->body->setIgnoreCollisionCheck(grip.spared, false);
    grip.parting = EntityId{};
    if (HeldEntity(world, player) == nullptr)
        grip.spared = nullptr;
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
    ReleaseParted(world, holder);
    Grip& grip = GripOf(world, holder);
    Entity* held = HeldEntity(world, holder);
    const Entity* holderBody = world.players[size_t(holder)];
    if (held == nullptr || holderBody == nullptr)
        return;
    btRigidBody& body = *held->body;
    const btRigidBody& player = *holderBody->body;

    const btVector3 error =
        CarryPoint(world, *holderBody, *held, player.getWorldTransform().getOrigin(), grip.heading) -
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

    btVector3 drive = error * kDriveRate;
    const float speed = drive.length();
    if (!std::isfinite(speed))
        return;
    if (speed > kThrowSpeed)
        drive *= kThrowSpeed / speed;
    const btVector3 velocity = drive + player.getLinearVelocity();
    // The solver adds this sub-step's gravity after the callback; taking it
    // off here lets the body move at the drive's velocity instead of sagging.
    body.setLinearVelocity(velocity - body.getGravity() * subStep);
    body.setAngularVelocity(body.getAngularVelocity() * std::fmax(0.0f, 1.0f - kSpinDamping * subStep));
}

}  // namespace
