// Player movement: walking, sprinting and jumping relative to the camera heading,
// the ground test over the player's contact manifolds and riding moving bodies.
// Owns no body: it steers the player entity's rigid body through its setters.
// One controller lives for the whole run.
#pragma once

#include <LinearMath/btVector3.h>

#include "core/intent.h"

struct Entity;
struct World;

struct PlayerController {
    Entity* entity = nullptr;                       // the player's entity; not owned
    bool airborne = false;                          // last ground test found no supporting contact
    float walkSpeed = 0.5f;                         // base speed, m/s; walking uses 4x, sprinting 8x
    float jumpSpeed = 5.0f;                         // upward velocity of a jump, m/s
    btVector3 groundVelocity = btVector3(0, 0, 0);  // supporting body's velocity here, y = 0
    btVector3 groundSpin = btVector3(0, 0, 0);      // (0, supporting body's spin about y, 0)
};

// One movement frame: the intent's forward and right amounts turned by its
// heading (radians; a non-finite heading counts as 0) into a direction, at
// walking or sprinting speed; then CheckGround, ApplyMovement and, when the
// intent holds jump, the jump.
void UpdatePlayer(PlayerController& player, const Intent& intent, const World& world);

// Ground test over the player's manifolds in world.contacts: sets airborne,
// groundVelocity and groundSpin, and stops the body's rotation.
void CheckGround(PlayerController& player, const World& world);

// On the ground: velocity := direction x speed + groundVelocity, spin := groundSpin.
// In the air: central force direction x 500 (velocity untouched).
void ApplyMovement(PlayerController& player, float speed, const btVector3& direction);
