// The sandbox's objects: cubes, balls, planks and barrels, the things the
// console's spawn, give and remove name. Each is a Dynamic entity of one
// shape, size and mass; balls, planks and barrels also have a material of
// their own. This module holds their table and makes them; what it makes
// belongs to the World like any other entity.
#pragma once

#include <cstddef>
#include <string_view>

#include <btBulletDynamicsCommon.h>

#include "world/entity.h"

struct World;

struct ObjectType {
    const char* name;  // as typed at the console and written in scene files
    ObjectKind kind;
    ShapeKind shape;
    float params[3];  // shape parameters, m, as ShapeKind says
    float mass;       // kg
    // The material. A contact between two bodies uses the product of their
    // frictions, each body's rolling (spinning) friction times the other's
    // friction, summed, and the larger of their restitutions.
    float friction;          // Coulomb coefficient
    float rollingFriction;   // m: the lever arm of the torque that resists rolling
    float spinningFriction;  // m: likewise about the contact normal
    float restitution;       // share of the approach speed a bounce gives back
};

// Sets Bullet's process-wide contact rules the materials need (every world
// the game makes uses them): a contact's restitution is the larger of the
// two bodies' (Bullet's own rule, the product, would let no ball bounce on
// the ground, whose restitution is 0 like every body the scene is made of;
// between two bodies of restitution 0 both give 0), a bouncing body keeps
// its whole bounce, and a held body does not bounce (see objects.cpp).
void SetObjectContactRules();

// cube, ball, plank, barrel: the order the console lists them in. The cube
// is a plain body: its material is the physics library's default.
extern const ObjectType kObjectTypes[4];

// The type named exactly name (case-sensitive), or null.
const ObjectType* FindObjectType(std::string_view name);
const ObjectType* FindObjectType(std::wstring_view name);

// The type of an object kind; a plain body's is the cube's.
const ObjectType& ObjectTypeOf(ObjectKind kind);

// Makes entity an object of kind: sets entity.object and gives the body the
// material of kind's type (a body that bounces also gets Bullet's custom
// material flag, for the contact rule). A plain body keeps the material it
// has.
void SetObjectKind(Entity& entity, ObjectKind kind);

// A new object of type, spawned (remove may take it), at start: a Dynamic
// entity of the type's shape, parameters and mass, with its material.
Entity* CreateObject(World& world, const ObjectType& type, const btTransform& start);

// give: a new object of type, spawned, in player's hands (0..3), held as if
// taken with the action key (TakeHold). It is made at the hold point for
// the grip's heading, turned about y so that its x axis lies across the
// heading (a plank is carried crosswise), or nearer the player's centre when
// a static body (the wall) lies between the two: then it stands its
// bounding radius short of that body. The caller makes sure there is a
// player, nothing is held and the world has room for one more entity.
Entity* GiveObject(World& world, const ObjectType& type, int player = 0);
