/*
 * Builds entities from a shape kind, three shape parameters, a mass and the caller's motion state,
 * then turns each into a rigid body with per-kind settings, registered in both the physics world
 * and the World's entity list. CreateEntity and CreateEntityWithInertia both go through
 * BuildEntity; they differ only in whether the local inertia is computed from the shape or
 * supplied. ResetEntity restores the start pose that CreateBody recorded. SetKinematicTransform
 * places a body from a row-vector Matrix4 using the two conversion helpers at the end.
 * world.physicsWorld must exist before any entity is built.
 */
#include "world/entity.h"

#include <cassert>
#include <cmath>

#include "world/world.h"

namespace {

// The settings of one EntityKind, applied in this order. Collision flags
// replace the whole flag word; the activation state goes through
// setActivationState, which keeps a body already in state 4 or 5.
void ApplyKindSettings(btRigidBody& body, EntityKind kind)
{
    // Ground and Wall become static and Platform kinematic, while Dynamic keeps Bullet's defaults;
    // the flag word is replaced rather than OR-ed.
    switch (kind) {
    case Ground:
        body.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        break;
    case Wall:
        body.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        body.setCcdMotionThreshold(0.15f);
        body.setCcdSweptSphereRadius(0.03f);
        break;
    case Platform:
        body.setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
        body.setActivationState(DISABLE_DEACTIVATION);
        break;
    case Dynamic:
        break;
    case Player:
        body.setFriction(0.0f);
        body.setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
        body.setActivationState(DISABLE_DEACTIVATION);
        // An angular factor of (0, 1, 0) lets a player turn only about y, so contacts never tip it
        // over.
        body.setAngularFactor(btVector3(0, 1, 0));
        break;
    }
}

Entity* BuildEntity(World& world, EntityKind kind, ShapeKind shapeKind, float mass, float x, float y, float z,
                    btDefaultMotionState* motionState, const btVector3* inertia)
{
    assert(world.physicsWorld && "entities need a physics world: run InitPhysics first");
    assert(motionState && "an entity needs the caller's motion state");
    btCollisionShape* shape = CreateShape(shapeKind, x, y, z);
    assert(shape && "shape kind outside 0..4");
    // Even with asserts compiled out, a bad kind returns here before the Entity is allocated, so
    // the motion state is not taken over.
    if (!shape) {
        return nullptr;
    }

    Entity* entity = new Entity();
    entity->world = world.physicsWorld;
    entity->motionState = motionState;
    entity->kind = kind;
    entity->shapeKind = shapeKind;
    entity->mass = mass;
    entity->shapeParams[0] = x;
    entity->shapeParams[1] = y;
    entity->shapeParams[2] = z;
    entity->shape = shape;
    // localInertia must be final before CreateBody, which copies it into the construction info.
    if (inertia) {
        entity->localInertia = *inertia;
    } else {
        shape->calculateLocalInertia(mass, entity->localInertia);
    }
    // After this call the entity has its id and is reachable through world.entities.
    CreateBody(world, *entity);
    return entity;
}

bool IsFinite(const Matrix4& m)
{
    // All 16 elements are checked, including the fourth column that TransformFromMatrix never
    // reads.
    for (const auto& row : m.m) {
        for (float v : row) {
            if (!std::isfinite(v)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

btCollisionShape* CreateShape(ShapeKind kind, float x, float y, float z)
{
    switch (kind) {
    case Plane:
        return new btStaticPlaneShape(btVector3(x, y, z), 1.0f);
    case Box:
        return new btBoxShape(btVector3(x, y, z));
    case Sphere:
        return new btSphereShape(x);
    case Cylinder:
        return new btCylinderShape(btVector3(x, y, z));
    case Capsule:
        // The y value is the straight part only, so radius 0.5 and y 1 give a capsule 2 m tall.
        return new btCapsuleShape(x, y);
    }
    // This point is reached only for a value outside the five enumerators.
    return nullptr;
}

btDefaultMotionState* CreateMotionState(float x, float y, float z)
{
    btTransform start(btQuaternion(0, 0, 0, 1), btVector3(x, y, z));
    return new btDefaultMotionState(start, btTransform::getIdentity());
}

Entity* CreateEntity(World& world, EntityKind kind, ShapeKind shapeKind, float mass, float x, float y,
                     float z, btDefaultMotionState* motionState)
{
    return BuildEntity(world, kind, shapeKind, mass, x, y, z, motionState, nullptr);
}

Entity* CreateEntityWithInertia(World& world, EntityKind kind, ShapeKind shapeKind, float mass, float x,
                                float y, float z, btDefaultMotionState* motionState, const btVector3& inertia)
{
    return BuildEntity(world, kind, shapeKind, mass, x, y, z, motionState, &inertia);
}

void CreateBody(World& world, Entity& entity)
{
    assert(entity.shape && entity.motionState && !entity.body && "CreateBody once, on a shaped entity");
    btRigidBody::btRigidBodyConstructionInfo info(entity.mass, entity.motionState, entity.shape,
                                                  entity.localInertia);
    entity.body = new btRigidBody(info);
    entity.body->setUserPointer(&entity);
    // The kind settings are applied before addRigidBody, so Bullet files static and kinematic
    // bodies under its static filter group. The grip's carry sweep masks on that group.
    ApplyKindSettings(*entity.body, entity.kind);
    // The start pose is read back from the motion state, which is the pose the caller created it
    // with.
    entity.motionState->getWorldTransform(entity.startTransform);
    world.physicsWorld->addRigidBody(entity.body);
    entity.id = TakeEntitySlot(world, entity);
    world.entities.push_back(&entity);
}

void ResetEntity(Entity& entity)
{
    assert(entity.body && "ResetEntity on an entity without a body");
    btRigidBody& body = *entity.body;
    const btVector3 zero(0, 0, 0);
    // Forces and velocities are cleared first so that nothing carried over acts on the body at its
    // start pose.
    body.clearForces();
    body.setLinearVelocity(zero);
    body.setAngularVelocity(zero);
    body.setWorldTransform(entity.startTransform);
    // A simulated body is drawn from its interpolation state: without these a
    // frame that runs no sub-step would draw it where it was before the reset.
    // A kinematic body is drawn from its motion state, and the step derives its
    // velocity from the interpolation transform (the pose of the last step) to
    // the pose it is given next; keeping that pose lets the step after a reset
    // see the path's own motion instead of a jump from the start pose.
    if (!body.isKinematicObject()) {
        body.setInterpolationWorldTransform(entity.startTransform);
        body.setInterpolationLinearVelocity(zero);
        body.setInterpolationAngularVelocity(zero);
    }
    entity.motionState->setWorldTransform(entity.startTransform);
    body.activate(false);
}

void ResetAllEntities(World& world)
{
    for (Entity* entity : world.entities) {
        ResetEntity(*entity);
    }
}

void SetKinematicTransform(Entity& entity, const Matrix4& m)
{
    assert(entity.body && "SetKinematicTransform on an entity without a body");
    if (!IsFinite(m)) {
        return;
    }
    btTransform transform = TransformFromMatrix(m);
    // Both the body and its motion state are set, so the body's pose and the pose read from the
    // motion state agree from this call on.
    entity.body->setWorldTransform(transform);
    entity.motionState->setWorldTransform(transform);
}

Matrix4 MatrixFromTransform(const btTransform& transform)
{
    const btMatrix3x3& basis = transform.getBasis();
    const btVector3& origin = transform.getOrigin();
    Matrix4 m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Row r holds column r of the basis, which is the image of axis r. For a 90° turn
            // about y, row 0 becomes (0, 0, -1).
            m.m[r][c] = basis[c][r];
        }
    }
    m.m[3][0] = origin.x();
    m.m[3][1] = origin.y();
    m.m[3][2] = origin.z();
    m.m[3][3] = 1.0f;
    return m;
}

btTransform TransformFromMatrix(const Matrix4& m)
{
    // This is the exact inverse of MatrixFromTransform: the arguments pass the matrix columns as
    // basis rows.
    btMatrix3x3 basis(m.m[0][0], m.m[1][0], m.m[2][0], m.m[0][1], m.m[1][1], m.m[2][1], m.m[0][2], m.m[1][2],
                      m.m[2][2]);
    return btTransform(basis, btVector3(m.m[3][0], m.m[3][1], m.m[3][2]));
}
