// Entities: one simulated object each (collision shape, motion state, rigid
// body) with the values the game needs to draw and reset it. Does not step the
// simulation or draw. Every Entity and its Bullet objects are allocated 16-byte
// aligned, owned by the World they were added to and never freed while it runs.
#pragma once

#include <cstdint>

#include <btBulletDynamicsCommon.h>

#include "core/matrix.h"

struct World;

// Selects the collision shape and the meaning of the three shape parameters.
enum ShapeKind : int32_t {
    Plane = 0,     // btStaticPlaneShape: normal (x, y, z), plane constant 1
    Box = 1,       // btBoxShape: half extents (x, y, z)
    Sphere = 2,    // btSphereShape: radius x
    Cylinder = 3,  // btCylinderShape about y: half extents (x, y, z)
    Capsule = 4,   // btCapsuleShape about y: radius x, straight length y
};

// Selects the settings applied to a new body (see CreateBody).
enum EntityKind : int32_t {
    Ground = 1,
    Wall = 2,
    Platform = 3,
    Dynamic = 4,
    Player = 20,
};

// Players one world holds: player 1 (the host's in a shared world) and three
// more.
constexpr int kMaxPlayers = 4;

// What a body is in the sandbox, beyond its kind and shape: the objects the
// console spawns, gives and removes by name. A plain body (the scene's
// bodies and the cubes) keeps the physics library's default material and is
// drawn as a box; the others have a material of their own and balls and
// barrels are drawn round (world/objects.h has their table).
enum ObjectKind : int32_t {
    PlainBody = 0,
    Ball = 1,    // a sphere that rolls and bounces
    Plank = 2,   // a long flat box for ramps and bridges
    Barrel = 3,  // a cylinder about y that rolls on its side and stands on its end
};

// Names one entity for as long as it lives: the slot it holds in its World's
// table and the generation the World gave it when it was made. Generations
// are never given twice in a World (not even after the world is rebuilt), so
// an id of an entity that is gone never names another one.
struct EntityId {
    uint32_t slot = 0;
    uint32_t generation = 0;  // 0: no entity
};

inline bool operator==(EntityId a, EntityId b)
{
    return a.slot == b.slot && a.generation == b.generation;
}
inline bool operator!=(EntityId a, EntityId b)
{
    return !(a == b);
}

// alignas: Bullet's vector and transform members need 16-byte alignment.
struct alignas(16) Entity {
    btDiscreteDynamicsWorld* world = nullptr;     // world the body was added to
    btCollisionShape* shape = nullptr;            // owned; made by CreateShape
    btDefaultMotionState* motionState = nullptr;  // owned after construction
    btVector3 localInertia = btVector3(0, 0, 0);  // passed to the body; read only while constructing
    btRigidBody* body = nullptr;                  // owned; made by CreateBody
    btTransform startTransform = btTransform::getIdentity();  // restored by ResetEntity
    EntityKind kind = Dynamic;
    ShapeKind shapeKind = Box;
    float mass = 0.0f;                          // kg; 0 makes a static body
    float shapeParams[3] = {0.0f, 0.0f, 0.0f};  // x, y, z as ShapeKind says; drawn as half extents
    bool spawned = false;                       // made by spawn or give: remove takes only these
    ObjectKind object = PlainBody;              // set by SetObjectKind
    EntityId id;                                // given by CreateBody
};

// A new shape for kind with parameters (x, y, z); null for a kind outside 0..4.
btCollisionShape* CreateShape(ShapeKind kind, float x, float y, float z);

// A motion state at origin (x, y, z) with the identity rotation and the
// identity centre-of-mass offset.
btDefaultMotionState* CreateMotionState(float x, float y, float z);

// Builds an entity whose local inertia is computed from mass and the shape,
// adds its body to world.physicsWorld and appends it to world.entities.
// Takes ownership of motionState. Returns the new entity; null (and nothing
// created or owned) only for a shape kind outside 0..4, a programming error.
Entity* CreateEntity(World& world, EntityKind kind, ShapeKind shapeKind, float mass, float x, float y,
                     float z, btDefaultMotionState* motionState);

// The same with the caller's local inertia instead of a computed one.
Entity* CreateEntityWithInertia(World& world, EntityKind kind, ShapeKind shapeKind, float mass, float x,
                                float y, float z, btDefaultMotionState* motionState,
                                const btVector3& inertia);

// Creates entity.body from its mass, motion state, shape and local inertia
// (the body's user pointer is the entity), applies the settings of
// entity.kind, records startTransform, adds the body to the world, gives the
// entity its id and appends it to world.entities.
void CreateBody(World& world, Entity& entity);

// Back to startTransform at rest (forces, velocities, and for bodies the
// simulation moves the interpolation state too); wakes a dynamic body, leaves
// static and kinematic ones as they are. A kinematic body keeps the pose the
// last step saw, so the next step derives its velocity from its true motion.
void ResetEntity(Entity& entity);
// ResetEntity for every entry of world.entities, from index 0 upwards.
void ResetAllEntities(World& world);

// Places the body at m (row vectors: rows 0-2 the rotated axes, row 3 the
// translation) through the body and its motion state. Sets no velocity and
// wakes nothing. A matrix with a non-finite element is ignored.
void SetKinematicTransform(Entity& entity, const Matrix4& m);

// Bullet transform (column basis + origin) <-> row-vector matrix: the basis is
// transposed and the origin is row 3.
Matrix4 MatrixFromTransform(const btTransform& transform);
btTransform TransformFromMatrix(const Matrix4& m);
