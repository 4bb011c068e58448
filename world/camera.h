// Camera control: the local view of the simulation. The orbit around the
// followed entity (yaw, pitch, zoom), the smoothed eye and look-at points, the
// horizontal heading player movement reads, and the comma / period target
// stepping, all steered by the intent's look values. Owns no entity; it only
// reads the World. One view lives for the whole run; nothing of it is part of
// the simulation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/intent.h"
#include "core/matrix.h"
#include "world/entity.h"

struct Settings;
struct World;

// Program-wide orbit parameters; nothing resets them.
struct CameraOrbit {
    float cameraYaw = 1.5707964f;    // radians, unbounded
    float cameraPitch = 1.5707964f;  // radians from +y, kept in [0.1, 3.0415926]
    float cameraZoom = 1.2f;         // orbit size; eye distance is zoom x (zoom^2 + 1); >= 0
};

struct CameraController {
    bool inputEnabled = true;    // orbit and zoom input applied only when true
    Float3 eye;                  // current eye position, world units
    Float3 eyeGoal;              // where eye moves towards; recomputed every update
    double eyeSmoothing = 0;     // smoothing constant k of eye, in (0, 1]
    Float3 lookAt;               // current point looked at
    Float3 lookAtGoal;           // where lookAt moves towards; recomputed every update
    double lookAtSmoothing = 0;  // smoothing constant k of lookAt, in (0, 1]
    float heading = 0;           // atan2(z, x) of the view direction, radians; always finite
    Float3 shownEye;             // where the picture is drawn from: eye, pulled in front of static
                                 // bodies that hide the followed entity; set by every update
};

// What this machine sees of the simulation: the camera, its orbit and the
// entity it follows.
struct LocalView {
    CameraController camera;
    CameraOrbit orbit;
    EntityId target;      // the followed entity (see FollowedEntity)
    int player = 0;       // this machine's player, 0..3: aimed at, and followed when the target is gone
    bool placed = false;  // a scene file placed the camera since the last update that moved it: the
                          // frame updates it even where the camera stands still (paused under the console)
};

// Start-of-run goals: eyeGoal (0, 0, -1), lookAtGoal (0, 0, 0), both constants 1.0.
void SeedCamera(CameraController& camera);

// One camera frame: orbit / zoom input from the intent's look values (when
// camera.inputEnabled; zoom stops at 3, the eye 30 m out), goals around
// FollowedEntity, aiming at the player while the intent holds aim, smoothing
// over dt seconds, heading, and cameraView. cameraView looks from shownEye:
// the smoothed eye pulled in front of the first static or kinematic body
// (ground, wall, platform) between it and the followed entity, which keeps
// it above the ground too; the heading and eye are not changed by that.
// cameraView keeps its previous value when the new view would be degenerate
// (eye on the look-at point) or not finite.
void UpdateCamera(LocalView& view, const Intent& intent, double dt, const Settings& settings, const World& world,
                  Matrix4& cameraView);

// The entity the camera follows: target while it exists; once it is gone
// player's body (0..3), or else player 1's, or else entry 0; null in an
// empty world.
Entity* FollowedEntity(const World& world, EntityId target, int player = 0);
// Steps the followed entity through the list: steps times Next (positive) or
// Previous (negative) from where FollowedEntity stands.
void StepFollowedEntity(LocalView& view, const World& world, int32_t steps);

// Comma: one entity back, wrapping from 0 to the last entry.
int32_t PreviousCameraTarget(int32_t index, size_t entityCount);
// Period: one entity on, wrapping past the last entry (compared unsigned) to 0.
int32_t NextCameraTarget(int32_t index, size_t entityCount);
