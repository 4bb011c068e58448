// The objects' table, their materials, and making them: spawned where the
// console says, or in the player's hands.
#include "world/objects.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>

#include "world/grip.h"
#include "world/world.h"

const ObjectType kObjectTypes[4] = {
    // name, kind, shape, params, mass, friction, rolling, spinning, restitution
    {"cube", PlainBody, Box, {0.3f, 0.3f, 0.3f}, 10.0f, 0.5f, 0.0f, 0.0f, 0.0f},
    {"ball", Ball, Sphere, {0.25f, 0.25f, 0.25f}, 5.0f, 0.5f, 0.02f, 0.02f, 0.6f},
    {"plank", Plank, Box, {0.8f, 0.05f, 0.2f}, 6.0f, 0.8f, 0.0f, 0.0f, 0.1f},
    {"barrel", Barrel, Cylinder, {0.3f, 0.45f, 0.3f}, 20.0f, 0.6f, 0.03f, 0.03f, 0.1f},
};

namespace {

// Closing speed, m/s, from which Bullet's solver gives a contact its
// restitution (btContactSolverInfo's restitution velocity threshold).
constexpr float kBounceSpeed = 0.2f;

btScalar CombinedRestitution(const btCollisionObject* body0, const btCollisionObject* body1)
{
    return std::max(body0->getRestitution(), body1->getRestitution());
}

btVector3 VelocityAt(const btCollisionObject* object, const btVector3& point)
{
    const btRigidBody* body = btRigidBody::upcast(object);
    return body != nullptr ? body->getVelocityInLocalPoint(point - body->getCenterOfMassPosition())
                           : btVector3(0, 0, 0);
}

// True when object is the body a World's grip holds.
bool IsHeld(const btCollisionObject* object)
{
    const auto* entity = static_cast<const Entity*>(object->getUserPointer());
    if (entity == nullptr || entity->world == nullptr)
        return false;
    const auto* world = static_cast<const World*>(entity->world->getWorldUserInfo());
    return world != nullptr && HeldEntity(*world) == entity;
}

// Called for every contact point a bouncing body's collisions report (the
// returned value is not used):
// - a held body neither bounces nor is bounced off: the grip's drive presses
//   it against what it touches every sub-step, and a bounce each time would
//   shake it;
// - Bullet finds contacts a few millimetres before two bodies touch and asks
//   its solver to close that gap d within the sub-step, which it takes off
//   the bounce: d / (1/240 s), up to 2 m/s of a ball's 6 m/s fall from 2 m,
//   so how high a ball bounced would hang on where the sub-step happened to
//   fall. A contact that closes fast enough to bounce is counted as
//   touching: its point on the first body is moved onto the second's along
//   the normal (the manifold recomputes the gap from the two points right
//   after this call, and replaces the point with the next one the collision
//   reports), so the whole bounce is kept and the body turns back those few
//   millimetres early.
bool ObjectContact(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                   const btCollisionObjectWrapper* wrap1, int, int)
{
    const btCollisionObject* object0 = wrap0->getCollisionObject();
    const btCollisionObject* object1 = wrap1->getCollisionObject();
    if (IsHeld(object0) || IsHeld(object1)) {
        point.m_combinedRestitution = 0.0f;
        return false;
    }
    if (point.getDistance() <= 0.0f)
        return false;
    const btVector3 relative = VelocityAt(object0, point.getPositionWorldOnA()) -
                               VelocityAt(object1, point.getPositionWorldOnB());
    if (point.m_normalWorldOnB.dot(relative) >= -kBounceSpeed)
        return false;
    point.m_positionWorldOnA -= point.m_normalWorldOnB * point.getDistance();
    point.m_localPointA = wrap0->getWorldTransform().invXform(point.m_positionWorldOnA);
    point.m_distance1 = 0.0f;
    return false;
}

template <typename Char>
const ObjectType* FindByName(std::basic_string_view<Char> name)
{
    for (const ObjectType& type : kObjectTypes) {
        const std::string_view known = type.name;
        if (std::equal(name.begin(), name.end(), known.begin(), known.end(),
                       [](Char a, char b) { return a == static_cast<Char>(b); }))
            return &type;
    }
    return nullptr;
}

}  // namespace

void SetObjectContactRules()
{
    gCalculateCombinedRestitutionCallback = CombinedRestitution;
    gContactAddedCallback = ObjectContact;
}

const ObjectType* FindObjectType(std::string_view name)
{
    return FindByName(name);
}

const ObjectType* FindObjectType(std::wstring_view name)
{
    return FindByName(name);
}

const ObjectType& ObjectTypeOf(ObjectKind kind)
{
    for (const ObjectType& type : kObjectTypes) {
        if (type.kind == kind)
            return type;
    }
    assert(false && "every object kind has a type");
    return kObjectTypes[0];
}

void SetObjectKind(Entity& entity, ObjectKind kind)
{
    assert(entity.body && "an object is an entity with a body");
    entity.object = kind;
    if (kind == PlainBody)
        return;
    const ObjectType& type = ObjectTypeOf(kind);
    btRigidBody& body = *entity.body;
    body.setFriction(type.friction);
    body.setRollingFriction(type.rollingFriction);
    body.setSpinningFriction(type.spinningFriction);
    body.setRestitution(type.restitution);
    if (type.restitution > 0.0f)
        body.setCollisionFlags(body.getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
}

Entity* CreateObject(World& world, const ObjectType& type, const btTransform& start)
{
    auto* motionState = new btDefaultMotionState(start, btTransform::getIdentity());
    Entity* entity = CreateEntity(world, Dynamic, type.shape, type.mass, type.params[0], type.params[1],
                                  type.params[2], motionState);
    SetObjectKind(*entity, type.kind);
    entity->spawned = true;
    return entity;
}

Entity* GiveObject(World& world, const ObjectType& type, int player)
{
    assert(world.players[size_t(player)] && !HeldEntity(world, player) &&
           world.entities.size() < kMaxWorldEntities && "give needs a player with empty hands and room in the world");
    const float heading = world.grips[size_t(player)].heading;
    const btVector3 centre = world.players[size_t(player)]->body->getWorldTransform().getOrigin();
    const btVector3 hold = HoldPoint(centre, heading);

    // The nearest static body on the way from the player's centre to the
    // hold point, if any.
    btCollisionWorld::AllHitsRayResultCallback hits(centre, hold);
    world.physicsWorld->rayTest(centre, hold, hits);
    float blocked = 1.0f;
    for (int i = 0; i < hits.m_collisionObjects.size(); ++i) {
        if (hits.m_collisionObjects[i]->isStaticObject())
            blocked = std::min(blocked, float(hits.m_hitFractions[i]));
    }
    btVector3 place = hold;
    if (blocked < 1.0f) {
        btCollisionShape* shape = CreateShape(type.shape, type.params[0], type.params[1], type.params[2]);
        btVector3 sphereCentre;
        btScalar radius = 0;
        shape->getBoundingSphere(sphereCentre, radius);
        delete shape;
        const float length = (hold - centre).length();
        const float fraction = std::max(0.0f, blocked - radius / length);
        place = centre + (hold - centre) * fraction;
    }

    // Local x across the heading (1, 0, 0) -> (-sin h, 0, cos h): a turn of
    // -(h + pi/2) about y.
    const float turn = -(heading + 1.5707964f);
    const btTransform start(btQuaternion(btVector3(0, 1, 0), std::isfinite(turn) ? turn : 0.0f), place);
    Entity* entity = CreateObject(world, type, start);
    TakeHold(world, *entity, heading, player);
    return entity;
}
