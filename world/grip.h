// The players' grips: taking hold of the dynamic body a player faces,
// carrying it at a hold point in front of the player with a velocity drive
// that runs every simulation sub-step (so it still collides with everything
// but the player), dropping and throwing it. Owns no entity: the held one
// belongs to the World, whose record holds the grip for the World's life.
#pragma once

#include <LinearMath/btVector3.h>

#include "core/intent.h"
#include "world/entity.h"

class btCollisionObject;
class btDynamicsWorld;
struct World;

constexpr float kGripReach = 1.5f;            // m from the player's body to a body's closest point
constexpr float kGripHalfAngle = 1.0471976f;  // rad (60 degrees) either side of the heading
constexpr float kHoldDistance = 1.2f;         // m in front of the player's centre along the heading
constexpr float kHoldHeight = 0.3f;           // m above the player's centre
constexpr float kLetGoDistance = 2.5f;        // m from the hold point a held body may be stuck at
constexpr float kStuckSeconds = 0.25f;        // simulated s beyond kLetGoDistance before letting go
constexpr float kThrowSpeed = 8.0f;           // m/s added to the player's velocity by a throw
constexpr float kThrowTilt = 0.2617994f;      // rad (15 degrees) above the heading

struct Grip {
    EntityId held;                              // the carried entity; no entity when nothing is held
    const btCollisionObject* spared = nullptr;  // the player's body the held and parting ones do not collide with
    EntityId parting;  // let go of while inside the player's shape: passes through the player until
                       // the two are apart (then collides again); no entity when none is
    float heading = 0.0f;       // camera heading the hold point lies along, radians; set by UpdateGrip
    float stuckSeconds = 0.0f;  // simulated time the held body has spent beyond kLetGoDistance
};

// Each function acts on one player's grip, player 0 to 3 (player 1 is 0).

// One frame, before the physics step, in the Running state: keeps the
// intent's heading (radians; a non-finite one keeps the last) for the hold
// point, then a grab press lets go of a held body or takes hold of
// FindGrabTarget, and otherwise a throw press throws a held body. Touches
// nothing when nothing is held and nothing pressed.
void UpdateGrip(World& world, const Intent& intent, int player = 0);

// The entity player holds, or null when nothing is held.
Entity* HeldEntity(const World& world, int player = 0);
// The player holding entity, or -1 when nobody does.
int HolderOf(const World& world, const Entity* entity);

// The Dynamic, movable entity the action key takes for player, looking
// along heading: of those whose closest point lies within kGripReach of the
// player's body, within kGripHalfAngle of the heading (horizontally, seen
// from the player's centre) and with no static body (the wall, the ground)
// between the player's centre and theirs, the one nearest the middle of the
// view: the smallest horizontal angle between the heading and the body's
// centre, each metre between the two bodies counting as 10 degrees more (so
// of two in a line the nearer; the lower index on a tie). A body another
// player holds or a player's own body is never one. Null when none is, or
// when the player has no body.
Entity* FindGrabTarget(const World& world, float heading, int player = 0);

// Takes hold of entity (a movable body that is no player's and that no other
// player holds) with the given heading, letting go of what was held before.
// The body stops sleeping and stops colliding with the player, so the player
// can neither stand on it nor be pushed by it.
void TakeHold(World& world, Entity& entity, float heading, int player = 0);

// Lets go of the held body, if any: it keeps its velocity and may fall
// asleep again. It collides with the player again at once, or, when it is
// inside the player's shape (pressed into the player against a wall), once
// the two are apart: it becomes the player's parting body (a body still
// parting from an earlier let-go collides again now). Callers that move or
// replace the world's bodies (R, loading a scene) let go first (LetGoAll);
// RemoveEntities lets go of a body it removes.
void LetGo(World& world, int player = 0);
// LetGo for every player.
void LetGoAll(World& world);

// Makes entity (a movable body the player does not hold) the player's
// parting body: it passes through the player until the two are apart, and a
// body parting from an earlier let-go collides again now. LetGo starts one;
// a loaded scene restores one.
void StartParting(World& world, Entity& entity, int player = 0);
// Ends player's parting, if any: the parting body collides with the player
// again.
void EndParting(World& world, int player = 0);

// Gives the held body the player's velocity plus kThrowSpeed along the
// heading tilted kThrowTilt upwards, then lets go. Nothing when nothing is held.
void ThrowHeld(World& world, int player = 0);

// Where a body is carried on open ground: kHoldDistance along heading from
// the player's centre and kHoldHeight above it.
btVector3 HoldPoint(const btVector3& playerCentre, float heading);

// Where held is carried by player (centred at playerCentre): HoldPoint, or
// nearer along the same line when a static or kinematic body (the wall, a
// platform, a ramp) is in the way of held's shape, but never so near that
// held's bounding sphere reaches into the player's side (a body too big for
// kHoldDistance is carried just beyond that). Other movable bodies are not
// in the way: they are pushed aside.
btVector3 CarryPoint(const World& world, const Entity& player, const Entity& held, const btVector3& playerCentre,
                     float heading);

// Pre-tick callback of the dynamics world (world user info: the World): for
// each player in turn, ends a parting once the parting body is clear of the
// player, drives the held body towards the carry point of the player's
// current place with the player's velocity added (the drive's own part at
// most kThrowSpeed, so carrying never gives a body more than a throw does),
// keeps it from spinning, and lets go of it once it has been stuck beyond
// kLetGoDistance for kStuckSeconds.
void DriveHeldBody(btDynamicsWorld* dynamicsWorld, btScalar subStep);
