// Animated platforms: kinematic entities moved along fixed paths by code, all
// driven by the world's one platformPhase. A path either turns the platform
// about an axis through a point (spin) or slides it along an axis around a
// centre (slide). Owns no entity: a motion points at the platform it moves,
// and the World keeps the motions and the phase.
#pragma once

#include <cstdint>

#include "core/matrix.h"

struct Entity;
struct World;

enum class MotionKind : int32_t {
    Spin,   // one turn per period about `axis` through `point`, in the right-handed sense
    Slide,  // point + axis x amplitude x sin(phase): along the axis and back once per period
};

struct PlatformMotion {
    Entity* entity = nullptr;  // the platform moved; not owned, lives as long as the motion
    MotionKind kind = MotionKind::Spin;
    Float3 axis = {0.0f, 1.0f, 0.0f};  // unit length
    Float3 point;                      // spin: a point on the axis; slide: the path's centre, m
    float amplitude = 0.0f;            // slide: distance from the centre to either end, m
    double phaseOffset = 0.0;          // radians added to the shared phase
};

// Advances platformPhase by dt x pi/2 (dt in seconds; a negative or non-finite
// dt counts as 0), wraps it to exactly 0 at 2 pi and places every platform of
// world.platformMotions on its path.
void AnimatePlatforms(World& world, double dt);

// The pose of motion's platform at the shared phase (row vectors, as
// SetKinematicTransform takes it). A spin turns the platform's start pose
// about the axis through the point; a slide keeps the start rotation.
Matrix4 PlatformPose(const PlatformMotion& motion, double phase);

// The rotation about the unit axis by angle (radians, right-handed), with the
// matrix toolkit's SinCos; about +y it equals RotationY bit for bit.
Matrix4 RotationAbout(Float3 axis, float angle);
